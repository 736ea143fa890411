/*
 * Builds small stones by hand or from the shared designs, changes their facet lists, and checks
 * the links, the counts and the polygons that are left. A facet goes in by two calls: append_facet
 * links and counts it, then add_facet cuts the other facets with it. Taking a facet out can leave
 * its neighbours stale, with status 1, and their polygons grow back only when rebuild_stale runs.
 * Tests that only look at links and counts skip the cutting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/recording_hooks.h"

TEST(FacetList, AppendCountsSlopedFacetsAndDropsEmptyNames)
{
    Stone stone;
    stone.tier_counter = 4;
    append_facet(stone, 1, 0, 0, "");  // vertical: girdle
    append_facet(stone, 0, 0.5, 0.8, "Star");
    EXPECT_EQ(stone.facet_count, 2);
    EXPECT_EQ(stone.sloped_count, 1);
    EXPECT_TRUE(stone.first->name.empty());
    EXPECT_EQ(stone.last->name, "Star");
    EXPECT_EQ(stone.last->tier, 4);
    EXPECT_EQ(stone.first->next, stone.last);
    EXPECT_EQ(stone.last->prev, stone.first);
}

TEST(FacetList, DeleteMovesTheEndsAndKeepsTheCounts)
{
    Stone stone;
    append_facet(stone, 1, 0, 0, nullptr);
    append_facet(stone, 0, 1, 0.5, nullptr);
    append_facet(stone, 0, -1, 0.5, nullptr);
    Facet* middle = stone.first->next;
    // add_facet was not called, so no facet has a polygon and there is nothing to grow back: the
    // neighbours can be left as they are.
    delete_facet(stone, stone.first, Neighbours::left);
    EXPECT_EQ(stone.first, middle);
    EXPECT_EQ(middle->prev, nullptr);
    EXPECT_EQ(stone.sloped_count, 2);
    delete_facet(stone, stone.last, Neighbours::left);
    EXPECT_EQ(stone.last, middle);
    EXPECT_EQ(middle->next, nullptr);
    delete_facet(stone, middle, Neighbours::marked_stale);
    EXPECT_EQ(stone.first, nullptr);
    EXPECT_EQ(stone.last, nullptr);
    EXPECT_EQ(stone.facet_count, 0);
    EXPECT_EQ(stone.sloped_count, 0);
    // A null facet must be accepted, here on a list that is already empty.
    delete_facet(stone, nullptr, Neighbours::marked_stale);
}

TEST(FacetList, DeletedFacetsNeighboursGrowBackOverTheHole)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // The plane is x + y + z = 2.5. The corner (1, 1, 1) sums to 3 and is cut off, while the
    // corners next to it sum to 1 and stay, so exactly three faces lose a tip and later turn
    // stale.
    append_facet(stone, 0.4, 0.4, 0.4, nullptr);  // chamfers one corner
    add_facet(stone, stone.last);
    delete_facet(stone, stone.last, Neighbours::marked_stale);
    int stale = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        stale += f->status == 1;
    EXPECT_EQ(stale, 3);
    rebuild_stale(stone);
    for (const Facet* f = stone.first; f; f = f->next) {
        EXPECT_EQ(f->status, 0);
        EXPECT_EQ(ring_size(*f), 4);
    }
    EXPECT_TRUE(check_stone(stone));
}

TEST(FacetList, PurgeRemovesCutOffFacetsAndRebuildsTheirNeighbours)
{
    Stone stone;
    Recording rec;
    record_into(stone, rec);
    designs::box(stone, 1, 1, 1);
    // The plane is z = 0.9, just under the top face z = 1, which loses its whole polygon but stays
    // in the list until the purge.
    append_facet(stone, 0, 0, 1 / 0.9, nullptr);  // cuts the top face off
    add_facet(stone, stone.last);
    EXPECT_EQ(stone.cutoff_count, 1);
    purge_cut_off(stone);
    EXPECT_EQ(stone.cutoff_count, 0);
    EXPECT_EQ(stone.facet_count, 6);
    // No rebuild_stale here: purge_cut_off has to leave no stale facet itself.
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_EQ(f->status, 0);
    EXPECT_EQ(stone.last->c, 1 / 0.9);
    EXPECT_TRUE(check_stone(stone));
}

TEST(FacetList, ClearStoneResetsTheTierCounterAndKeepsTheSettings)
{
    Stone stone;
    stone.symmetry = 5;
    designs::round_brilliant(stone);
    clear_stone(stone);
    EXPECT_EQ(stone.facet_count, 0);
    EXPECT_EQ(stone.sloped_count, 0);
    EXPECT_EQ(stone.tier_counter, 0);
    EXPECT_EQ(stone.first, nullptr);
    EXPECT_EQ(stone.symmetry, 5);
    // The counter is 0 again, so the first tier cut must get number 1.
    cut_tier(stone, 0, 0, 1, nullptr);
    EXPECT_EQ(stone.first->tier, 1);
}

TEST(FacetList, NegativeTierStaysCountedButIsNotClipped)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // The plane z = 0.5 would cut the box if it were clipped; the top's corners staying at z = 1
    // show that it was not.
    append_facet(stone, 0, 0, 2, nullptr);
    stone.last->tier = -1;
    add_facet(stone, stone.last);
    EXPECT_EQ(stone.facet_count, 7);
    EXPECT_EQ(ring_size(*stone.first), 4);
    EXPECT_EQ(corners(*stone.first).front().z, 1);
}

TEST(FacetList, KillTierLeavesTheStoneAsIfTheTierWasNeverCut)
{
    // The round brilliant without its stars (tier 7), cut straight.
    Stone without;
    designs::cut_through(without, -40.75, 0, 1, -0.02);
    designs::cut_through(without, 90, 0, 1, 0);
    designs::cut_through(without, 90, 4, 1, 0);
    designs::cut_through(without, -41.8, 2, 1.0196, -0.02);
    designs::cut_through(without, 34.5, 0, 1, 0.02);
    // At 34.5 degrees a run of 0.43 climbs 0.43 * 0.6873 = 0.2955, which puts the table at z =
    // 0.3155.
    designs::cut_through(without, 0, 0, 0, 0.02 + 0.43 * std::tan(designs::radians(34.5)));
    designs::cut_through(without, 40, 2, 1.0196, 0.02);

    Stone stone;
    Recording rec;
    designs::round_brilliant(stone);
    // Attached after the design is cut, so that the erases counted are those of kill_tier alone.
    record_into(stone, rec);
    const int facets = stone.facet_count;
    kill_tier(stone, 7);
    EXPECT_EQ(rec.erases, 8);
    EXPECT_EQ(stone.facet_count, facets - 8);
    EXPECT_EQ(stone.sloped_count, without.sloped_count);
    rebuild_stale(stone);
    EXPECT_TRUE(check_stone(stone));
    EXPECT_NEAR(stone_volume(stone), stone_volume(without), 1e-12);
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_NE(f->tier, 7);
    kill_tier(stone, 99);  // no such tier
    EXPECT_EQ(stone.facet_count, facets - 8);
}

TEST(FacetList, ClearingTheStoneForgetsTheFacetsACutLeftCutOff)
{
    // As when Esc stops a cut that has cut facets off and the backup is
    // restored: the next command must not warn of facets that are gone.
    Stone stone;
    designs::round_brilliant(stone);
    designs::cut_through(stone, 0, 0, 0, 0.05);  // a low table: the crown's top goes
    // Without a facet cut off here, the zero after clear_stone would prove nothing.
    ASSERT_GT(stone.cutoff_count, 0);
    clear_stone(stone);
    EXPECT_EQ(stone.cutoff_count, 0);
}

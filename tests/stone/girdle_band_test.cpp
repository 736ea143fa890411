// The girdle band's edge, |c| == GIRDLE_C, and just inside and outside it:
// which side each predicate puts a facet under each bound, and one figure of
// each bound's users that moves when the edge does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "listing/listing.h"
#include "stone/stone.h"

namespace {

Facet facet_with_c(double c)
{
    return Facet{1, 0, c, 0, 0, {}, {}, {}, nullptr, nullptr};
}

// A box 2 x 2 x 1 whose +x side leans by c, named "Side" in a tier of its own.
void box_with_leaning_side(Stone& stone, double c)
{
    const double planes[6][3] = {{0, 0, 2}, {0, 0, -2}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int i = 0; i < 5; i++) {
        append_facet(stone, planes[i][0], planes[i][1], planes[i][2], nullptr);
        if (i == 0)
            cube_section(stone, stone.last, false);
        else
            add_facet(stone, stone.last);
    }
    stone.tier_counter = 1;
    append_facet(stone, 1, 0, c, "Side");
    add_facet(stone, stone.last);
}

const ListedTier* listed_side(const std::vector<ListedTier>& tiers)
{
    for (const ListedTier& t : tiers)
        if (t.name == "Side")
            return &t;
    return nullptr;
}

}  // namespace

TEST(GirdleBand, EachBoundPutsTheEdgeOnItsOwnSide)
{
    struct Row {
        double c;
        GirdleBound bound;
        bool girdle, crown, pavilion;
    } rows[] = {
        {0.0099, GIRDLE_INCLUSIVE, true, false, false},
        {0.01, GIRDLE_INCLUSIVE, true, false, false},
        {0.0101, GIRDLE_INCLUSIVE, false, true, false},
        {-0.0099, GIRDLE_INCLUSIVE, true, false, false},
        {-0.01, GIRDLE_INCLUSIVE, true, false, false},
        {-0.0101, GIRDLE_INCLUSIVE, false, false, true},
        {0.0099, GIRDLE_EXCLUSIVE, true, false, false},
        {0.01, GIRDLE_EXCLUSIVE, false, true, false},
        {0.0101, GIRDLE_EXCLUSIVE, false, true, false},
        {-0.0099, GIRDLE_EXCLUSIVE, true, false, false},
        {-0.01, GIRDLE_EXCLUSIVE, false, false, true},
        {-0.0101, GIRDLE_EXCLUSIVE, false, false, true},
    };
    for (const Row& row : rows) {
        const Facet f = facet_with_c(row.c);
        const std::string what =
            "c " + std::to_string(row.c) + " bound " + std::to_string(row.bound);
        EXPECT_EQ(is_girdle(f, row.bound), row.girdle) << what;
        EXPECT_EQ(is_crown(f, row.bound), row.crown) << what;
        EXPECT_EQ(is_pavilion(f, row.bound), row.pavilion) << what;
    }
}

TEST(GirdleBand, TheExtentsCountTheEdgeAsGirdleAndTheListingAsCrown)
{
    // The leaning side reaches down to the bottom at z = -0.5: counted as a
    // crown facet it takes the crown's bottom there from the top's 0.5.
    struct Row {
        double c;
        double crown_bottom;
        bool listed_as_girdle;  // at 90 degrees, not at its own tilt
        int sloped;
    } rows[] = {
        {0.0099, 0.5, true, 2},
        {0.01, 0.5, false, 2},
        {0.0101, -0.5, false, 3},
    };
    for (const Row& row : rows) {
        Stone stone;
        box_with_leaning_side(stone, row.c);
        ASSERT_TRUE(has_polygon(*stone.last)) << row.c;
        EXPECT_DOUBLE_EQ(stone_extents(stone).crown_bottom, row.crown_bottom) << row.c;
        EXPECT_EQ(stone.sloped_count, row.sloped) << row.c;
        const std::vector<ListedTier> tiers = listed_tiers(stone);
        const ListedTier* side = listed_side(tiers);
        ASSERT_NE(side, nullptr) << row.c;
        EXPECT_EQ(side->angle == 90, row.listed_as_girdle) << row.c;
    }
}

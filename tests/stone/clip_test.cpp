#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"
#include "tests/support/recording_hooks.h"

namespace {

// A facet with a square polygon in the plane z = 1, corners given in ring order.
Facet* square_facet(Stone& stone)
{
    append_facet(stone, 0, 0, 1, nullptr);
    cube_section(stone, stone.last, false);
    return stone.last;
}

void expect_corners(const Facet& f, const std::vector<Vec3>& expected)
{
    std::vector<Vec3> got = inspect::corners_of(f);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-12) << "corner " << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-12) << "corner " << i;
        EXPECT_NEAR(got[i].z, expected[i].z, 1e-12) << "corner " << i;
    }
}

Facet plane(double a, double b, double c)
{
    return Facet{a, b, c, 0, 0, {}, {}, {}, nullptr, nullptr};
}

}  // namespace

TEST(CubeSection, HorizontalPlaneGivesTheSquareInItsOrder)
{
    Stone stone;
    Facet* f = square_facet(stone);
    expect_corners(*f, {{1.25, 1.25, 1}, {-1.25, 1.25, 1}, {-1.25, -1.25, 1}, {1.25, -1.25, 1}});
}

TEST(CubeSection, PlaneBeyondTheCubeIsCutOff)
{
    Stone stone;
    double far = 1 / (1.25 * std::sqrt(3.0) * 1.01) / std::sqrt(3.0);
    append_facet(stone, far, far, far, nullptr);
    cube_section(stone, stone.last, false);
    EXPECT_FALSE(has_polygon(*stone.last));
    EXPECT_EQ(stone.last->status, -1);
    EXPECT_EQ(stone.cutoff_count, 1);
}

TEST(CubeSection, TiltedPlaneIsItsSectionOfTheCube)
{
    // The largest coefficient picks the coordinate solved for (z, y, x); each
    // plane leaves the cube across that axis, so those walls must cut.
    const double planes[3][3] = {{0.3, 0.2, 0.9}, {0.7, 0.8, 0.1}, {0.9, -0.2, 0.7}};
    for (int axis = 2; axis >= 0; axis--) {
        const double* pl = planes[2 - axis];
        Stone stone;
        append_facet(stone, pl[0], pl[1], pl[2], nullptr);
        cube_section(stone, stone.last, false);
        const Facet& f = *stone.last;
        bool on_wall = false;
        for (const Vec3& p : inspect::corners_of(f)) {
            EXPECT_NEAR(f.a * p.x + f.b * p.y + f.c * p.z, 1, 1e-12) << "axis " << axis;
            EXPECT_LE(std::fabs(p.x), 1.25 + 1e-12) << "axis " << axis;
            EXPECT_LE(std::fabs(p.y), 1.25 + 1e-12) << "axis " << axis;
            EXPECT_LE(std::fabs(p.z), 1.25 + 1e-12) << "axis " << axis;
            const double solved[3] = {p.x, p.y, p.z};
            on_wall |= std::fabs(std::fabs(solved[axis]) - 1.25) < 1e-12;
        }
        EXPECT_TRUE(on_wall) << "axis " << axis;
    }
}

TEST(ClipFacet, PlaneMissingThePolygonLeavesItUntouchedAndUndrawn)
{
    Stone stone;
    Recording rec;
    record_into(stone, rec);
    Facet* f = square_facet(stone);
    Facet g = plane(0.5, 0, 0);  // x = 2, beyond every corner
    EXPECT_EQ(clip_facet(stone, f, &g, true), CLIP_UNTOUCHED);
    EXPECT_EQ(rec.erases, 0);
    EXPECT_EQ(rec.draws, 0);
    EXPECT_EQ(ring_size(*f), 4);
}

TEST(ClipFacet, CutsOffTwoCornersAndEntersAtTheLastCrossing)
{
    Stone stone;
    Facet* f = square_facet(stone);
    Facet g = plane(1, 0, 0);  // x = 1
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT);
    // Crossings go in on (1.25,-1.25)->(1.25,1.25), the ring's last edge, and
    // on the first edge; the last one inserted is the entry vertex.
    expect_corners(*f, {{1, -1.25, 1}, {1, 1.25, 1}, {-1.25, 1.25, 1}, {-1.25, -1.25, 1}});
}

TEST(ClipFacet, CornerOnThePlaneStaysAndItsCrossingMergesIntoIt)
{
    Stone stone;
    Facet* f = square_facet(stone);
    // -0.2x + y = 1 passes through (1.25, 1.25), whose successor (-1.25, 1.25)
    // is outside: the crossing on that edge is the corner itself.
    Facet g = plane(-0.2, 1, 0);
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT);
    expect_corners(*f, {{-1.25, 0.75, 1}, {-1.25, -1.25, 1}, {1.25, -1.25, 1}, {1.25, 1.25, 1}});
}

TEST(ClipFacet, PlaneThroughTwoCornersTouchesNothing)
{
    Stone stone;
    Facet* f = square_facet(stone);
    Facet g = plane(0.8, 0, 0);  // x = 1.25
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_UNTOUCHED);
    EXPECT_EQ(ring_size(*f), 4);
}

TEST(ClipFacet, CornerOutsideWithinToleranceGoesOnlyWhenTheClipHappens)
{
    Stone stone;
    Facet* f = square_facet(stone);
    // (1.25, y) is 0.4 of the tolerance outside: below it, so no clip.
    Facet within = plane(0.8 * (1 + 0.4 * INSIDE_TOLERANCE), 0, 0);
    EXPECT_EQ(clip_facet(stone, f, &within, false), CLIP_UNTOUCHED);
    EXPECT_EQ(ring_size(*f), 4);
    // (1.25, 1.25) clearly outside and (1.25, -1.25) half the tolerance
    // outside: both go.
    const double h = INSIDE_TOLERANCE / 4;
    Facet g = plane((1.25 + h) / 1.25, (0.25 - h) / 1.25, 0);
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT);
    EXPECT_EQ(ring_size(*f), 4);
    for (const Vec3& p : inspect::corners_of(*f))
        EXPECT_FALSE(p.x == 1.25 && p.y == -1.25);
}

TEST(ClipFacet, CornersCloserThanTheMergeDistanceBecomeOne)
{
    // x + y = 2.499 cuts a tiny triangle off corner (1.25, 1.25): its two
    // crossings are 0.001 from the corner and 0.002 apart, so they merge
    // where the edges on either side meet: the corner itself. Where the
    // planes across are not known, at their midpoint.
    const Facet g = plane(1 / 2.499, 1 / 2.499, 0);
    for (bool known : {true, false}) {
        Stone stone;
        Facet* f = square_facet(stone);
        if (!known)
            std::fill(f->edge_planes.begin(), f->edge_planes.end(), UNKNOWN_PLANE);
        EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT);
        ASSERT_EQ(ring_size(*f), 4);
        const double at = known ? 1.25 : 1.2495;
        bool merged = false;
        for (const Vec3& p : inspect::corners_of(*f))
            merged |= std::fabs(p.x - at) < 1e-9 && std::fabs(p.y - at) < 1e-9;
        EXPECT_TRUE(merged) << known;
    }
}

TEST(ClipFacet, ClipLeavingTwoCornersCutsTheFacetOff)
{
    Stone stone;
    Facet* f = square_facet(stone);
    // On the square z = 1 this keeps y >= 1.2499: a sliver whose corners merge in pairs.
    Facet g = plane(0, -1 / 1.2499, 2);
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT_OFF);
    EXPECT_FALSE(has_polygon(*f));
    EXPECT_EQ(f->status, -1);
    EXPECT_EQ(stone.cutoff_count, 1);
}

TEST(ClipFacet, EveryCornerOutsideCutsTheFacetOff)
{
    Stone stone;
    Facet* f = square_facet(stone);
    Facet g = plane(0, 0, 2);  // z = 0.5, below the square at z = 1
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_CUT_OFF);
    EXPECT_EQ(stone.cutoff_count, 1);
}

TEST(ClipFacet, NegativeTiersTakeNoPart)
{
    Stone stone;
    Facet* f = square_facet(stone);
    Facet g = plane(1, 0, 0);
    g.tier = -1;
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_UNTOUCHED);
    f->tier = -1;
    g.tier = 0;
    EXPECT_EQ(clip_facet(stone, f, &g, false), CLIP_UNTOUCHED);
    EXPECT_EQ(ring_size(*f), 4);
}

TEST(AddFacet, ParallelSecondFacetCutsNothing)
{
    Stone stone;
    append_facet(stone, 0, 0, 1, nullptr);
    add_facet(stone, stone.last);
    append_facet(stone, 0, 0, 0.5, nullptr);  // z = 2, outside the cube section
    EXPECT_EQ(add_facet(stone, stone.last), -2);
    EXPECT_FALSE(has_polygon(*stone.last));
}

TEST(AddFacet, NewPolygonIsClippedOnlyByTheFacetsItCut)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // Off the +x,+y,+z corner: cuts the three faces meeting there.
    append_facet(stone, 0.4, 0.4, 0.4, nullptr);
    EXPECT_EQ(add_facet(stone, stone.last), 0);
    EXPECT_EQ(ring_size(*stone.last), 3);
    for (const Facet* f = stone.first; f != stone.last; f = f->next)
        EXPECT_EQ(ring_size(*f), f->a > 0 || f->b > 0 || f->c > 0 ? 5 : 4);
    EXPECT_TRUE(check_stone(stone));
}

TEST(Interrupt, CheckedBeforeEveryClipAndLeavesThePolygonAsBefore)
{
    Stone stone;
    Recording rec;
    record_into(stone, rec);
    designs::box(stone, 1, 1, 1);
    std::vector<std::vector<Vec3>> before;
    for (const Facet* f = stone.first; f; f = f->next)
        before.push_back(inspect::corners_of(*f));
    rec.interrupt_checks = 0;
    rec.interrupt_at = 0;
    append_facet(stone, 0.4, 0.4, 0.4, nullptr);
    EXPECT_THROW(add_facet(stone, stone.last), Interrupted);
    size_t i = 0;
    for (const Facet* f = stone.first; f != stone.last; f = f->next, i++) {
        std::vector<Vec3> now = inspect::corners_of(*f);
        ASSERT_EQ(now.size(), before[i].size());
        for (size_t k = 0; k < now.size(); k++)
            EXPECT_EQ(now[k].x, before[i][k].x);
    }
}

TEST(Interrupt, EachClipOfACutAsksFirst)
{
    Stone stone;
    Recording rec;
    record_into(stone, rec);
    designs::box(stone, 1, 1, 1);
    rec.interrupt_checks = 0;
    append_facet(stone, 0, 0, 2, nullptr);  // z = 0.5 across the box
    add_facet(stone, stone.last);
    // Six clips of old facets by the new one, five the other way round (the
    // four sides and the top it cut off), and the new polygon's cube section
    // against six walls.
    EXPECT_EQ(rec.interrupt_checks, 6 + 5 + 6);
}

TEST(AddFacet, FacetWithoutPolygonStaysWithoutOne)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    append_facet(stone, 0.3, 0.3, 0.3, nullptr);  // x + y + z = 3.33 misses the box
    EXPECT_EQ(add_facet(stone, stone.last), -2);
    Facet* missed = stone.last;
    append_facet(stone, 0, 0, 1 / 0.8, nullptr);  // z = 0.8 cuts the box's top off
    add_facet(stone, stone.last);
    EXPECT_FALSE(has_polygon(*missed));
    EXPECT_NEAR(stone_volume(stone), 2 * 2 * 1.8, 1e-12);
    EXPECT_TRUE(check_stone(stone));
}

TEST(AddFacet, FacetStillOutsideComesInWhenADeletionGrowsTheStone)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    Facet* top = nullptr;
    for (Facet* f = stone.first; f; f = f->next)
        if (f->c > 0)
            top = f;
    append_facet(stone, 0, 0, 1 / 1.1, nullptr);  // z = 1.1 above the box
    add_facet(stone, stone.last);
    Facet* above = stone.last;
    append_facet(stone, 0, 0, -1 / 0.9, nullptr);  // z = -0.9 cuts the bottom
    add_facet(stone, stone.last);
    ASSERT_FALSE(has_polygon(*above));

    delete_facet(stone, top, Neighbours::marked_stale);
    rebuild_stale(stone);
    append_facet(stone, 1 / 0.95, 0, 0, nullptr);  // x = 0.95
    add_facet(stone, stone.last);
    EXPECT_EQ(ring_size(*above), 4);
    EXPECT_NEAR(stone_volume(stone), 1.95 * 2 * 2.0, 1e-12);
    EXPECT_TRUE(check_stone(stone));
}

TEST(RebuildFacet, FacetCutOffStaysCutOff)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    append_facet(stone, 0, 0, 1 / 0.8, nullptr);  // z = 0.8, cuts the top face off
    add_facet(stone, stone.last);
    Facet* top = stone.first;
    ASSERT_EQ(top->status, -1);
    stone.cutoff_count = 0;
    rebuild_facet(stone, top);
    EXPECT_FALSE(has_polygon(*top));
    EXPECT_EQ(stone.cutoff_count, 1);
}

TEST(StoneIsClosed, WhenEveryEdgeIsSharedWhateverTheSize)
{
    Stone empty;
    EXPECT_FALSE(stone_is_closed(empty));

    // x, y, z factors: the oval of the README, then the whole stone larger
    // and smaller.
    const double factors[][3] = {
        {1, 1, 1}, {1.25, 1, 1}, {3, 3, 3}, {0.2, 0.2, 0.2}, {124.0 / 100, 1, 1}};
    for (const auto& k : factors) {
        Stone brilliant;
        designs::round_brilliant(brilliant);
        ASSERT_EQ(scale_stone(brilliant, {false, true, true, true, true, k[0], k[1], k[2]}), 1);
        EXPECT_TRUE(stone_is_closed(brilliant)) << k[0] << " " << k[1] << " " << k[2];

        Stone pavilion_only;  // mains and girdle, the cube's top still on the outline
        designs::cut_through(pavilion_only, -40.75, 0, 1, -0.02);
        designs::cut_through(pavilion_only, 90, 0, 1, 0);
        ASSERT_EQ(scale_stone(pavilion_only, {false, true, true, true, true, k[0], k[1], k[2]}), 1);
        EXPECT_FALSE(stone_is_closed(pavilion_only)) << k[0];

        Stone crown_only;  // the cube's bottom on the outline
        designs::cut_through(crown_only, 90, 0, 1, 0);
        designs::cut_through(crown_only, 40, 0, 1, 0.02);
        ASSERT_EQ(scale_stone(crown_only, {false, true, true, true, true, k[0], k[1], k[2]}), 1);
        EXPECT_FALSE(stone_is_closed(crown_only)) << k[0];
    }

    Stone box;
    designs::box(box, 0.5, 0.7, 0.3);
    EXPECT_TRUE(stone_is_closed(box));

    Stone no_girdle;  // pavilion and crown meet in a sharp edge
    designs::cut_through(no_girdle, -40, 0, 1, 0);
    designs::cut_through(no_girdle, 40, 0, 1, 0);
    EXPECT_TRUE(stone_is_closed(no_girdle));
    designs::cut_through(no_girdle, 0, 0, 0, 0.5);  // a table keeps it closed
    EXPECT_TRUE(stone_is_closed(no_girdle));

    // 128 pavilion facets would meet below the cube: its bottom cuts them
    // flat in edges so short that each lies within the tolerance of a
    // neighbour's plane.
    Stone flat_culet;
    flat_culet.gear_teeth = 256;
    flat_culet.symmetry = 128;
    flat_culet.mirror = 0;
    designs::cut_through(flat_culet, 90, 0, 1, 0);
    designs::cut_through(flat_culet, 45, 0.5, std::sqrt(2.0), 0);
    designs::cut_through(flat_culet, 0, 0, 0, 1);
    EXPECT_FALSE(stone_is_closed(flat_culet));  // no pavilion yet
    designs::cut_through(flat_culet, -45, 0.5, std::sqrt(2.0), 0);
    ASSERT_EQ(flat_culet.cutoff_count, 0);
    EXPECT_FALSE(stone_is_closed(flat_culet));
    designs::cut_through(flat_culet, 0, 0, 0, -1.2);  // a flat culet of its own
    EXPECT_TRUE(stone_is_closed(flat_culet));
}

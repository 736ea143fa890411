// Each facet's polygon is the face its plane cuts from the intersection of
// all the planes: checked against qhull, which shares nothing of the clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/outline_oracle.h"

namespace {

// Tiers by tilt, azimuth and distance as cut_tier takes them.
struct Tier {
    double theta, phi, d;
};

void cut_tiers(Stone& stone, int symmetry, const std::vector<Tier>& tiers)
{
    stone.hooks.show_message = [](const char*) {};
    stone.symmetry = int16_t(symmetry);
    stone.mirror = 1;
    for (const Tier& t : tiers)
        cut_tier(stone, t.phi, t.theta, t.d, nullptr);
}

// Tiers at a few degrees and 0.044 from the centre, nearly in one plane, with
// a repeat of one of them: merged corners stand outside the neighbours'
// planes, and a new facet that cut such a corner was once bounded by that
// facet alone, leaving a stone of 105 facets with 110 times its volume.
void near_coplanar_slivers(Stone& stone)
{
    cut_tiers(stone, 8,
              {
                  {0.00040746986427870637, 3.0553528552559555, -0.043921568627451002},
                  {-0.043119899166918704, 3.0553528552559555, -0.043921568627451002},
                  {-0.045085342041675414, 3.0553528552559555, -0.043921568627451002},
                  {-0.043119899166918704, 3.0553528552559555, -0.043921568627451002},
                  {-0.043119899166918704, 3.055448730518139, 0.04392156862745078},
                  {0.043119899166918704, 3.2152727925776241, -1.5911619745174335},
                  {0.36650715851103638, 0.39270507390261061, 0.50960250247959094},
                  {0.6981396904029139, 0.20824106946202886, -0.041821927214465537},
              });
}

// A first tier beyond the block, left without polygons, then an open
// pyramid: cut again in list order, the tier's facets were once revived by
// the planes after them, and the pyramid's last facet lost its polygon.
void tier_beyond_the_block(Stone& stone)
{
    cut_tiers(stone, 4,
              {
                  {-0.28223280305195564, 0, -1.5992187380788891},
                  {-0.78538617898967544, 1.8408050339184872, -0.70711528191042961},
              });
}

// A flat open pyramid cut twice over, and two tiers that miss it: each face's
// twin in its plane has corners at both ends of its edges on the block.
void repeated_open_pyramid(Stone& stone)
{
    const Tier pyramid = {0.0061599855952739584, 3.1539126247803413, 0.0062745098039216352};
    cut_tiers(stone, 8,
              {
                  pyramid,
                  pyramid,
                  {0.0061599855952739584, 3.1539126247803413, -1.5996581979095141},
                  {0.098200237291198492, 0, -1.6000000000000001},
              });
}

void random_200(Stone& stone)
{
    designs::random_planes(stone, std::string(ORLITH_SOURCE_DIR) + "/bench/data/random-200.planes");
}

void box(Stone& stone)
{
    designs::box(stone, 1, 0.7, 0.4);
}

struct DesignCase {
    const char* name;
    std::function<void(Stone&)> design;
};

const DesignCase designs_cut[] = {
    {"round brilliant", designs::round_brilliant},
    {"first design", designs::first_design},
    {"box", box},
    {"200 random planes", random_200},
    {"near-coplanar slivers", near_coplanar_slivers},
    {"a tier beyond the block", tier_beyond_the_block},
    {"a repeated open pyramid", repeated_open_pyramid},
};

TEST(Outline, CuttingGivesEachFacetTheFaceItsPlaneCutsFromTheSolid)
{
    for (const DesignCase& c : designs_cut) {
        Stone stone;
        c.design(stone);
        EXPECT_EQ(oracle::first_stale_facet(stone), 0) << c.name;
        int facet = 0;
        EXPECT_EQ(check_outlines(stone, facet), OUTLINES_HOLD) << c.name << ", facet " << facet;
        EXPECT_TRUE(check_stone(stone)) << c.name;
    }
}

TEST(Outline, ATwinInOnePlaneDoesNotCloseAnOpenStone)
{
    Stone stone;
    repeated_open_pyramid(stone);
    EXPECT_FALSE(stone_is_closed(stone));
}

TEST(Outline, SliversNearOnePlaneLeaveTheVolumeOfTheSolid)
{
    Stone stone;
    near_coplanar_slivers(stone);
    double solid = 0;
    const std::vector<std::vector<Vec3>> faces = oracle::solid_faces(stone);
    size_t i = 0;
    for (const Facet* f = stone.first; f; f = f->next, i++)
        solid +=
            measure_polygon(faces[i]).area / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c) / 3;
    EXPECT_NEAR(stone_volume(stone), solid, 1e-4);
    EXPECT_LT(stone_volume(stone), 0.002);
}

// Scaling one side about the girdle, as X t, X b and T do, through the guard
// the commands use.
bool scale_side(Stone& stone, int top, double old_angle, double new_angle)
{
    const double f = std::tan(designs::radians(new_angle)) / std::tan(designs::radians(old_angle));
    return transform_soundly(
        stone,
        [&](Stone& s) { return scale_stone(s, {.top = top != 0, .bottom = top == 0, .kz = f}); },
        [] {});
}

TEST(Outline, ScalingOneSideRebuildsThePolygonsWhereItMeetsTheGirdle)
{
    const struct {
        const char* what;
        int top;
        double old_angle, new_angle;
    } cases[] = {
        {"crown flatter", 1, 35, 33},    {"crown much flatter", 1, 35, 20},
        {"crown steeper", 1, 35, 40},    {"pavilion steeper", 0, 41, 43},
        {"pavilion flatter", 0, 41, 38},
    };
    for (const auto& c : cases) {
        Stone stone;
        designs::first_design(stone);
        ASSERT_TRUE(scale_side(stone, c.top, c.old_angle, c.new_angle)) << c.what;
        EXPECT_EQ(oracle::first_stale_facet(stone), 0) << c.what;
        EXPECT_TRUE(stone_is_closed(stone)) << c.what;
    }
}

TEST(Outline, KillingAFacetUncoversTheFacetItHid)
{
    // x = 0.8 across the box (its face x = 1 cut off and purged, as the
    // loop does), a plane beyond it, and one beyond the box: the last two
    // cut nothing.
    Stone stone;
    designs::box(stone, 1, 1, 1);
    append_facet(stone, 1 / 0.8, 0, 0, nullptr);
    Facet* near = stone.last;
    ASSERT_EQ(add_facet(stone, near), ADD_CUT);
    append_facet(stone, 1 / 0.9, 0, 0.01, nullptr);
    Facet* hidden = stone.last;
    ASSERT_EQ(add_facet(stone, hidden), ADD_MISSED);
    append_facet(stone, 0, 1 / 1.5, 0, nullptr);
    ASSERT_EQ(add_facet(stone, stone.last), ADD_MISSED);
    purge_cut_off(stone);
    delete_facet(stone, near, Neighbours::marked_stale);
    rebuild_stale(stone);
    EXPECT_EQ(ring_size(*hidden), 4);
    // The plane beyond the box still misses it: no polygon, nothing cut off.
    EXPECT_FALSE(has_polygon(*stone.last));
    EXPECT_EQ(stone.last->status, 0);
    EXPECT_EQ(stone.cutoff_count, 0);
    EXPECT_EQ(oracle::first_stale_facet(stone), 0);
}

TEST(Outline, CheckFindsPolygonsThatNoLongerFollowThePlanes)
{
    const struct {
        const char* what;
        std::function<void(Stone&)> spoil;
        OutlineCheck found;
    } cases[] = {
        {"the crown scaled, the polygons not rebuilt",
         [](Stone& s) { scale_stone(s, {.top = true, .kz = 0.9}); }, OUTLINE_STALE},
        {"a facet's polygon given up", [](Stone& s) { free_ring(s.last); }, OUTLINE_STALE},
        {"nothing changed", [](Stone&) {}, OUTLINES_HOLD},
        {"the whole stone grown past the block",
         [](Stone& s) { scale_stone(s, uniform_scaling(1.5)); }, OUTLINES_HOLD},
    };
    for (const auto& c : cases) {
        Stone stone;
        designs::first_design(stone);
        c.spoil(stone);
        int facet = 0;
        EXPECT_EQ(check_outlines(stone, facet), c.found) << c.what;
        EXPECT_EQ(oracle::first_stale_facet(stone) == 0, c.found == OUTLINES_HOLD) << c.what;
    }
}

TEST(Outline, ASecondFacetBeyondTheFirstHasNoPolygon)
{
    // Parallel planes: z = 1 lies beyond z = 0.6, and so outside the stone,
    // while z = -1 bounds it with the first.
    for (double c : {1.0, -1.0}) {
        Stone stone;
        append_facet(stone, 0, 0, 1 / 0.6, nullptr);
        insert_facet(stone, stone.first);
        append_facet(stone, 0, 0, c, nullptr);
        EXPECT_EQ(insert_facet(stone, stone.last), ADD_MISSED) << c;
        EXPECT_EQ(has_polygon(*stone.last), c < 0) << c;
        EXPECT_EQ(stone.cutoff_count, 0) << c;
    }
}

}  // namespace

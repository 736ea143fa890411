/*
 * Feeds angles, indexes and points one at a time to cut_input and checks when they suffice to cut
 * a tier, which plane results and what a refusal leaves behind. PendingCut carries the inputs from
 * call to call, and the call that completes a set does the cutting. A plane is a*x + b*y + c*z = 1
 * and its azimuth is atan2(a, b), so azimuth 0 faces +y and 90 degrees faces +x. Planes are
 * checked by putting the given points back into that equation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/recording_hooks.h"

namespace {

// The hook captures this, so a copied or moved Bench would go on counting in the old object; each
// test builds its own in place. The three helpers pass on cut_input's result: 1 when the call cut
// a tier, 0 when it still waits or was refused.
struct Bench {
    Stone stone;
    Recording rec;
    PendingCut pending;
    int backups = 0;

    Bench()
    {
        record_into(stone, rec);
        pending.before_construction = [this] { backups++; };
    }
    int16_t angle(double a) { return cut_input(stone, pending, {.kind = CUT_ANGLE, .angle = a}); }
    int16_t index(double i) { return cut_input(stone, pending, {.kind = CUT_INDEX, .index = i}); }
    int16_t point(double x, double y, double z)
    {
        return cut_input(stone, pending, {.kind = CUT_POINT, .point = {x, y, z}});
    }
};

// Zero on the plane and -1 at the centre. It is not a distance unless the coefficients form a unit
// vector.
double plane_value(const Facet& f, double x, double y, double z)
{
    return f.a * x + f.b * y + f.c * z - 1;
}

// The remainder wraps the difference into -pi to pi, so azimuths a whole turn apart match. A
// horizontal facet has atan2(0, 0) = 0 and would match azimuth 0. The first match in list order
// wins, and null means none.
const Facet* facet_facing(const Stone& stone, double azimuth)
{
    for (const Facet* f = stone.first; f; f = f->next)
        if (std::fabs(std::remainder(std::atan2(f->a, f->b) - azimuth, 2 * M_PI)) < 1e-9)
            return f;
    return nullptr;
}

}  // namespace

TEST(CutInput, AngleAndIndexOnAnEmptyStoneCutTheFirstTier)
{
    Bench t;
    EXPECT_EQ(t.angle(41), 0);
    EXPECT_EQ(t.backups, 0);
    EXPECT_EQ(t.index(0), 1);
    // The hook ran for the second input, which completed the set, and not for the first.
    EXPECT_EQ(t.backups, 1);
    EXPECT_EQ(t.stone.facet_count, 8);
    for (const Facet* f = t.stone.first; f; f = f->next)
        EXPECT_NEAR(plane_value(*f, 0, 0, 1), 0, 1e-12);  // shallow: through the top
    EXPECT_EQ(t.pending.angle_given + t.pending.index_given + t.pending.point_count, 0);
}

TEST(CutInput, SteepFirstFacetTouchesTheGirdlePointOfItsIndex)
{
    Bench t;
    t.index(8);
    t.angle(60);
    // Index 8 of 64 teeth is 45 degrees. A 60 degree facet is set by the girdle point (sin 45, cos
    // 45, 0) instead of the top point (0, 0, 1) that the 41 degree tier goes through.
    const Facet* f = facet_facing(t.stone, M_PI / 4);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(plane_value(*f, std::sqrt(0.5), std::sqrt(0.5), 0), 0, 1e-12);
}

TEST(CutInput, AngleAndIndexWaitForAPointOnceTheStoneHasFacets)
{
    Bench t;
    t.angle(41);
    t.index(0);
    // Angle and index fix a direction but no depth. Once there are facets the depth has to come
    // from a point, so both calls return 0 and the cut happens at the point below.
    EXPECT_EQ(t.angle(42.5), 0);
    EXPECT_EQ(t.index(3), 0);
    EXPECT_EQ(t.stone.facet_count, 8);
    EXPECT_EQ(t.point(0, 0.9, 0.1), 1);
    EXPECT_EQ(t.stone.tier_counter, 2);
}

TEST(CutInput, AngleZeroIgnoresTheIndexAndCutsAHorizontalFacet)
{
    Bench t;
    t.point(0.3, 0.2, 0.5);
    t.index(5);
    t.angle(0);
    ASSERT_EQ(t.stone.facet_count, 1);
    EXPECT_EQ(t.stone.first->a, 0);
    EXPECT_EQ(t.stone.first->b, 0);
    // A horizontal plane at the point's height z = 0.5 has c = 1 / 0.5 = 2; the point's x and y
    // play no part.
    EXPECT_DOUBLE_EQ(t.stone.first->c, 2);
}

TEST(CutInput, TwoPointsAndAnIndexGiveAFacetThroughBoth)
{
    Bench t;
    // Index 8 faces azimuth 45 degrees; both points lie on such a plane.
    double phi = M_PI / 4, theta = designs::radians(40), d = 0.8;
    // The heights are solved from n . p = d: about 0.570 for p0 and 0.510 for p1. The index gives
    // the azimuth, so the two points have to yield the 40 degree slope and the distance.
    double nx = std::sin(theta) * std::sin(phi), ny = std::sin(theta) * std::cos(phi),
           nz = std::cos(theta);
    double p0[3] = {0.5, 0.3, (d - nx * 0.5 - ny * 0.3) / nz};
    double p1[3] = {0.2, 0.7, (d - nx * 0.2 - ny * 0.7) / nz};
    t.index(8);
    t.point(p0[0], p0[1], p0[2]);
    EXPECT_EQ(t.point(p1[0], p1[1], p1[2]), 1);
    const Facet* f = facet_facing(t.stone, phi);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(plane_value(*f, p0[0], p0[1], p0[2]), 0, 1e-12);
    EXPECT_NEAR(plane_value(*f, p1[0], p1[1], p1[2]), 0, 1e-12);
}

TEST(CutInput, TwoPointsAndANearlyVerticalAngleGiveAVerticalFacetThroughBoth)
{
    Bench t;
    // Symmetry 1 without mirror cuts a single facet, so stone.first is the constructed plane
    // itself and not a rotated copy.
    t.stone.symmetry = 1;
    t.stone.mirror = 0;
    t.angle(89.5);
    t.point(0.9, 0.2, 0.1);
    EXPECT_EQ(t.point(0.3, 0.9, -0.2), 1);
    const Facet* f = t.stone.first;
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->c, 0, 1e-12);
    EXPECT_NEAR(plane_value(*f, 0.9, 0.2, 0.1), 0, 1e-12);
    EXPECT_NEAR(plane_value(*f, 0.3, 0.9, -0.2), 0, 1e-12);
}

TEST(CutInput, TwoPointsAndAnAngleGiveThatAngleThroughBoth)
{
    Bench t;
    t.stone.symmetry = 1;
    t.stone.mirror = 0;
    t.angle(35);
    t.point(0.8, 0.3, 0.1);
    EXPECT_EQ(t.point(0.3, 0.8, 0.12), 1);
    const Facet* f = t.stone.first;
    EXPECT_NEAR(angle_and_index(t.stone, f->a, f->b, f->c).angle, 35, 1e-9);
    EXPECT_NEAR(plane_value(*f, 0.8, 0.3, 0.1), 0, 1e-12);
    EXPECT_NEAR(plane_value(*f, 0.3, 0.8, 0.12), 0, 1e-12);
}

TEST(CutInput, RefusalsShowTheirMessageAndForgetTheInputs)
{
    // In the swap case index 0 makes the normal (0, sin t, cos t). Both points have y = 0, so 0.3
    // cos t = -0.2 cos t, which forces t = 1.57 and a plane through the centre. In the steep case
    // the points are 0.1 apart across and 1 in height, while a 10 degree plane rises at most 0.018
    // over that distance. The three points next to the centre need coefficients of 1e13.
    struct Case {
        const char* what;
        double angle;  // NAN: not given
        double index;  // NAN: not given
        std::vector<Vec3> points;
        std::vector<std::string> messages;
    } cases[] = {
        {"same z", NAN, 3, {{0.5, 0.5, 0.2}, {0.1, 0.7, 0.205}}, {"Can't make facet: same Z"}},
        {"x = 0 after the swap",
         NAN,
         0,
         {{0.5, 0, 0.3}, {0.7, 0, -0.2}},
         {"Can't make facet: X=0", "flipped = 1, theta = 1.57"}},
        {"vertical line",
         30,
         NAN,
         {{0.5, 0.5, 0.3}, {0.5, 0.5, -0.2}},
         {"Points align vertically"}},
        {"angle zero", 0, NAN, {{0.5, 0.5, 0.3}, {0.1, 0.5, -0.2}}, {"Can't handle angle = 0"}},
        {"too steep for the angle",
         10,
         NAN,
         {{0.5, 0, 0.5}, {0.6, 0, -0.5}},
         {"Can't figure it out"}},
        {"plane through the centre",
         NAN,
         NAN,
         {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         {"Points are co-linear"}},
        {"plane next to the centre",
         NAN,
         NAN,
         {{1e-13, 0, 0}, {0, 1e-13, 0}, {0, 0, 1e-13}},
         {"Can't make facet: through center"}},
        {"flat through the centre", 0, NAN, {{0.5, 0.5, 0}}, {}},
    };
    for (const Case& c : cases) {
        // A fresh Bench per case starts the message list and the backup count empty.
        Bench t;
        if (!std::isnan(c.angle))
            t.angle(c.angle);
        if (!std::isnan(c.index))
            t.index(c.index);
        for (const Vec3& p : c.points)
            t.point(p.x, p.y, p.z);
        if (c.points.size() == 1) {  // one point and an angle wait for an index
            EXPECT_EQ(t.index(2), 0) << c.what;
            EXPECT_EQ(t.rec.messages, std::vector<std::string>{"Can't make facet: through center"});
        } else {
            EXPECT_EQ(t.rec.messages, c.messages) << c.what;
        }
        EXPECT_EQ(t.stone.facet_count, 0) << c.what;
        // The hook runs before the construction is tried, so a refusal counts as one backup too.
        EXPECT_EQ(t.backups, 1) << c.what;
        EXPECT_EQ(t.pending.point_count + t.pending.angle_given + t.pending.index_given, 0)
            << c.what;
    }
}

TEST(CutInput, DegenerateIndexConstructionNeverMakesAFacet)
{
    Bench t;
    // Both points on a line through the centre: the index plane's denominator vanishes.
    t.index(8);
    // The second point is twice the first. With n . p = d and n . 2p = d, d must be 0, which no
    // plane of the form a*x + b*y + c*z = 1 can express.
    t.point(0.2, 0.3, 0.1);
    t.point(0.4, 0.6, 0.2);
    EXPECT_EQ(t.stone.facet_count, 0);
    EXPECT_EQ(t.rec.messages, std::vector<std::string>{"Can't make facet: through center"});
}

TEST(CutInput, ResetForgetsEverything)
{
    Bench t;
    t.angle(30);
    t.point(0.1, 0.2, 0.3);
    cut_input(t.stone, t.pending, {CUT_RESET});
    EXPECT_EQ(t.pending.point_count + t.pending.angle_given + t.pending.index_given, 0);
    // Had the angle and the point survived the reset, this index would complete the set and cut a
    // tier.
    t.index(3);
    EXPECT_EQ(t.stone.facet_count, 0);
}

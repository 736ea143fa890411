// Whole-stone transforms: the rotation about a view's axis, and the guard
// that takes a transform back when it leaves planes no facet can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using inspect::corners_of;
using inspect::facets_of;
using inspect::planes_of;

// Every corner of the stone, facet by facet.
std::vector<Vec3> all_corners(const Stone& stone)
{
    std::vector<Vec3> corners;
    for (const Facet* f : facets_of(stone))
        for (Vec3 v : corners_of(*f))
            corners.push_back(v);
    return corners;
}

TEST(Transform, FactorsWhosePlanesOrTheirReturnAreUnsoundAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double factor;
        bool sound;
    } cases[] = {
        {1.5, true},  {-2, true},    {1e11, true},          {1e-11, true},
        {0, false},   {1e12, false}, {1e-12, false},        {std::tan(M_PI / 2), false},
        {inf, false}, {-inf, false}, {std::nan(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(factor_is_sound(c.factor), c.sound) << c.factor;
    EXPECT_FALSE(plane_is_sound(0, 0, 0));  // its cube section has no finite corner
    EXPECT_FALSE(plane_is_sound(1, std::nan(""), 1));
    EXPECT_FALSE(plane_is_sound(1, 1, -1e12));
}

TEST(Transform, AnUnsoundResultPutsBackPlanesCornersTiersAndOrder)
{
    Stone stone;
    designs::round_brilliant(stone);
    const auto planes = planes_of(stone);
    const auto order = facets_of(stone);
    const std::vector<Vec3> corners = all_corners(stone);
    const int16_t tier_counter = stone.tier_counter;

    // A stretch re-tiers and sorts, then one plane is left unusable.
    int backups = 0;
    const auto backup = [&backups] { backups++; };
    int result = transform_soundly(
        stone,
        [](Stone& s) {
            scale_stone(s, {true, true, false, false, false, 2, 0, 0});
            s.last->c = std::numeric_limits<double>::infinity();
            return 1;
        },
        backup);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(planes_of(stone), planes);
    EXPECT_EQ(facets_of(stone), order);
    EXPECT_EQ(stone.tier_counter, tier_counter);
    const std::vector<Vec3> after = all_corners(stone);
    ASSERT_EQ(after.size(), corners.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].x, corners[i].x);
        EXPECT_EQ(after[i].z, corners[i].z);
    }
    EXPECT_EQ(stone.first->prev, nullptr);
    EXPECT_EQ(stone.last->next, nullptr);
    EXPECT_TRUE(check_stone(stone));

    // A change that reports nothing done is put back the same way.
    EXPECT_EQ(transform_soundly(
                  stone,
                  [](Stone& s) {
                      s.first->a = 7;
                      return 0;
                  },
                  backup),
              0);
    EXPECT_EQ(planes_of(stone), planes);
    EXPECT_EQ(backups, 0);  // a refusal leaves the backup as it was
}

TEST(Transform, SoundResultKeepsTheChangeAndCountsSlopedFacetsAgain)
{
    Stone stone;
    designs::round_brilliant(stone);
    const int girdle = stone.facet_count - stone.sloped_count;
    ASSERT_EQ(girdle, 16);
    // A quarter turn about x makes the girdle facets facing +-y sloped and
    // the table vertical.
    const auto planes = planes_of(stone);
    const std::vector<const Facet*> order = facets_of(stone);
    std::vector<inspect::Plane> backed_up;
    std::vector<const Facet*> backed_up_order;
    EXPECT_EQ(transform_soundly(
                  stone,
                  [](Stone& s) {
                      rotate_stone(s, VIEW_SIDE, M_PI / 2);
                      return 1;
                  },
                  [&] {
                      backed_up = planes_of(stone);
                      backed_up_order = facets_of(stone);
                  }),
              1);
    // The backup is written of the stone as it was before the turn.
    EXPECT_EQ(backed_up, planes);
    EXPECT_EQ(backed_up_order, order);
    EXPECT_NE(planes_of(stone), planes);
    int sloped = 0;
    for (const Facet* f : facets_of(stone))
        sloped += std::fabs(f->c) > 0.01;
    EXPECT_EQ(stone.sloped_count, sloped);
    EXPECT_NE(stone.sloped_count, stone.facet_count - girdle);
}

TEST(Transform, RotationTurnsPlanesAndCornersTogether)
{
    // A point on +y turned by 45 degrees, seen in each view.
    const double r = std::sqrt(0.5);
    const struct {
        int view;
        Vec3 from, to;
    } cases[] = {
        {VIEW_TOP, {0, 1, 0}, {-r, r, 0}},
        {VIEW_BOTTOM, {0, 1, 0}, {r, r, 0}},
        {VIEW_SIDE, {0, 1, 0}, {0, r, r}},
        {VIEW_END, {1, 0, 0}, {r, 0, -r}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        Stone stone;
        designs::round_brilliant(stone);
        // A facet whose plane touches the unit sphere at the point.
        append_facet(stone, c.from.x, c.from.y, c.from.z, nullptr);
        const double volume = stone_volume(stone);
        rotate_stone(stone, c.view, M_PI / 4);
        EXPECT_NEAR(stone.last->a, c.to.x, 1e-15);
        EXPECT_NEAR(stone.last->b, c.to.y, 1e-15);
        EXPECT_NEAR(stone.last->c, c.to.z, 1e-15);
        EXPECT_TRUE(check_stone(stone, 1e-12));
        EXPECT_NEAR(stone_volume(stone), volume, 1e-12);
    }
}

TEST(Transform, EightEighthTurnsGiveTheStoneBack)
{
    Stone stone;
    designs::round_brilliant(stone);
    const std::vector<Vec3> corners = all_corners(stone);
    for (int i = 0; i < 8; i++)
        rotate_stone(stone, VIEW_END, TWO_PI / 8);
    const std::vector<Vec3> after = all_corners(stone);
    ASSERT_EQ(after.size(), corners.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_NEAR(after[i].x, corners[i].x, 1e-12);
        EXPECT_NEAR(after[i].y, corners[i].y, 1e-12);
        EXPECT_NEAR(after[i].z, corners[i].z, 1e-12);
    }
}

}  // namespace

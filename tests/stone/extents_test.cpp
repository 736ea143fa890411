/*
 * Checks the bounds measured from a stone's corners, then moves stones and checks that planes and
 * corners move together. A plane is stored as coefficients of a*x + b*y + c*z = 1, so a move has
 * to recompute them and cannot place a plane on the origin. Both translate functions return 1 when
 * done and 0 when refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stone/stone.h"
#include "tests/support/designs.h"

TEST(Extents, BoxGivesItsBoundsAndNoGirdleLimitsFromItsSides)
{
    Stone stone;
    designs::box(stone, 0.5, 0.7, 0.3);
    Extents e = stone_extents(stone);
    // The vertical sides are girdle facets; only top and bottom count.
    EXPECT_DOUBLE_EQ(e.min_x, -0.5);
    EXPECT_DOUBLE_EQ(e.max_y, 0.7);
    EXPECT_DOUBLE_EQ(e.min_z, -0.3);
    EXPECT_DOUBLE_EQ(e.max_z, 0.3);
    EXPECT_DOUBLE_EQ(e.crown_bottom, 0.3);
    EXPECT_DOUBLE_EQ(e.pavilion_top, -0.3);
    TableExtent t = table_extent(stone);
    // The table measures 1.0 by 1.4, and the extent here is the 2 * 0.7 across y.
    EXPECT_DOUBLE_EQ(t.extent, 1.4);
    EXPECT_DOUBLE_EQ(t.min_x, -0.5);
    EXPECT_DOUBLE_EQ(t.max_y, 0.7);
}

TEST(Extents, WithoutCrownOrPavilionTheLimitsStayAtTheirSentinels)
{
    Stone stone;
    cut_tier(stone, 0, designs::radians(-40), -0.8, nullptr);
    Extents e = stone_extents(stone);
    // With no crown facet the minimum keeps its starting value of 1e10. The table limits below
    // likewise stay with min above max, so extent 0 is the sign that there is no table.
    EXPECT_EQ(e.crown_bottom, 1e10);
    EXPECT_LT(e.pavilion_top, 1);
    TableExtent t = table_extent(stone);
    EXPECT_EQ(t.extent, 0);
    EXPECT_EQ(t.min_x, 1e10);
    EXPECT_EQ(t.max_y, -1e10);
}

TEST(Translate, ThereAndBackGivesTheSameStone)
{
    Stone stone;
    designs::round_brilliant(stone);
    double c = stone.first->c, z = corners(*stone.first).front().z;
    ASSERT_EQ(translate_z(stone, 0.1), 1);
    // A positive amount lowers the corners: the origin moves up by 0.1 and the stone down relative
    // to it.
    EXPECT_NEAR(corners(*stone.first).front().z, z - 0.1, 1e-15);
    EXPECT_TRUE(check_stone(stone, 1e-12));
    ASSERT_EQ(translate_z(stone, -0.1), 1);
    EXPECT_NEAR(stone.first->c, c, 1e-12);
    EXPECT_NEAR(corners(*stone.first).front().z, z, 1e-15);
    ASSERT_EQ(translate_axis(stone, 0, 0.2), 1);
    EXPECT_TRUE(check_stone(stone, 1e-12));
}

TEST(Translate, MoveOntoAPlaneChangesNothing)
{
    Stone stone;
    designs::box(stone, 1, 1, 0.5);
    double before = stone.first->c;
    EXPECT_EQ(translate_z(stone, 0.5), 0);  // the top plane would pass through the origin
    // The side at x = 1 would land on the origin in the same way, so this move is refused too.
    EXPECT_EQ(translate_axis(stone, 0, 1), 0);
    EXPECT_EQ(stone.first->c, before);
    EXPECT_EQ(corners(*stone.first).front().z, 0.5);
}

TEST(Translate, LaterCutsSeeTheMovedCorners)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    ASSERT_EQ(translate_axis(stone, 0, -0.5), 1);  // the box now spans x from -0.5 to 1.5
    append_facet(stone, 1 / 1.2, 0, 0, nullptr);   // x = 1.2 cuts it
    // The plane x = 1.2 lies beyond the old side at x = 1 and inside the new one at 1.5. Corners
    // left at their old place would make this cut miss.
    EXPECT_EQ(add_facet(stone, stone.last), 0);
    EXPECT_TRUE(check_stone(stone, 1e-12));
    EXPECT_NEAR(stone_extents(stone).max_x, 1.2, 1e-12);
}

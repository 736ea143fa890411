/*
 * Builds the sample round brilliant and holds it to known totals and to a table height worked out
 * from its crown angle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"

TEST(Design, RoundBrilliantHas57FacetsAnd16OnTheGirdle)
{
    Stone stone;
    designs::round_brilliant(stone);
    EXPECT_EQ(stone.cutoff_count, 0);
    EXPECT_EQ(stone.facet_count, 73);
    EXPECT_EQ(stone.sloped_count, 57);
    int without_polygon = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        without_polygon += !has_polygon(*f);
    EXPECT_EQ(without_polygon, 0);
    EXPECT_TRUE(check_stone(stone, 1e-9));
}

TEST(Design, RoundBrilliantTopsOutAtItsTable)
{
    Stone stone;
    designs::round_brilliant(stone);
    // The crown rises 0.43 * tan(34.5) above 0.02, which puts the table at about 0.316.
    double table = 0.02 + 0.43 * std::tan(designs::radians(34.5));
    EXPECT_NEAR(stone_extents(stone).max_z, table, 1e-12);
    EXPECT_GT(table_extent(stone).extent, 1.0);
}

/*
 * Compares the conversions between plane coefficients and cutter's figures with values worked out
 * by hand: azimuth to gear index, normal to signed angle and index, facet to status text. The
 * volume test runs the other way, turning known solids into angles and distances for cut_tier and
 * measuring the result. A default Stone has 64 teeth with index 0 at azimuth 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "listing/listing.h"
#include "tests/support/designs.h"
#include "tests/support/recording_hooks.h"

TEST(IndexOfAzimuth, TeethFromTheBottomIndexRoundTheGear)
{
    // The index is turns times teeth plus the bottom index, wrapped into the gear: 64 / 4 + 60 =
    // 76 gives 12, and -64 / 4 = -16 gives 48. At 359.999 degrees the raw value 63.9998 snaps to
    // 0, and a gear without teeth gives 0.
    struct Case {
        int teeth, bottom;
        double degrees, index;
    } cases[] = {{64, 0, 90, 16},  {64, 3, 90, 19},  {64, 0, 359.999, 0},
                 {64, 0, 0, 0},    {-64, 0, 90, 48}, {96, 0, 45, 12},
                 {64, 0, 180, 32}, {64, 60, 90, 12}, {0, 0, 90, 0}};
    for (const Case& c : cases) {
        Stone stone;
        stone.gear_teeth = c.teeth;
        stone.bottom_index = c.bottom;
        EXPECT_NEAR(index_of_azimuth(stone, designs::radians(c.degrees)), c.index, 1e-9)
            << c.teeth << " " << c.bottom << " " << c.degrees;
    }
}

TEST(AngleAndIndex, CrownPositivePavilionNegativeTableWithoutIndex)
{
    Stone stone;
    double s = std::sin(designs::radians(41)), c = std::cos(designs::radians(41));
    AngleIndex crown = angle_and_index(stone, 0, s, c);
    EXPECT_NEAR(crown.angle, 41, 1e-12);
    EXPECT_NEAR(crown.index, 0, 1e-12);
    // The sign of c alone separates crown from pavilion; the angle is measured from horizontal, so
    // c = 0 below gives 90.
    AngleIndex pavilion = angle_and_index(stone, 0, s, -c);
    EXPECT_NEAR(pavilion.angle, -41, 1e-12);
    AngleIndex east = angle_and_index(stone, s, 0, c);
    EXPECT_NEAR(east.index, 16, 1e-12);
    // A horizontal facet has no azimuth, so the index is the NO_INDEX marker and not a tooth.
    EXPECT_EQ(angle_and_index(stone, 0, 0, -3).index, NO_INDEX);
    EXPECT_NEAR(angle_and_index(stone, 1, 0, 0).angle, 90, 1e-12);
}

TEST(FacetLabel, ShowsAngleAndIndexAndRoundsTheIndex)
{
    struct Case {
        double index;
        int rounded;
        const char* status;
    } cases[] = {{12.5, 13, "a40.00,i12.5"}, {12.4, 12, "a40.00,i12.4"}, {0, 0, "a40.00,i0.0"}};
    for (const Case& c : cases) {
        Stone stone;
        Recording rec;
        record_into(stone, rec);
        double phi = c.index * 2 * M_PI / 64, t = designs::radians(40);
        // The initializer is positional, so reordering Facet's fields would change what these
        // values mean. The status shows one decimal, while the return value rounds to a whole
        // tooth, with 12.5 going up to 13.
        Facet f{std::sin(t) * std::sin(phi),
                std::sin(t) * std::cos(phi),
                std::cos(t),
                0,
                0,
                {},
                {},
                {},
                nullptr,
                nullptr};
        EXPECT_EQ(facet_label(stone, f), c.rounded);
        ASSERT_EQ(rec.statuses.size(), 1u);
        EXPECT_EQ(rec.statuses[0], c.status);
    }
    Stone stone;
    Recording rec;
    record_into(stone, rec);
    Facet table{0, 0, 2, 0, 0, {}, {}, {}, nullptr, nullptr};
    EXPECT_EQ(facet_label(stone, table), 0);
    EXPECT_EQ(rec.statuses.at(0), "Table");
}

TEST(Volume, ClosedFormSolids)
{
    Stone box;
    designs::box(box, 0.5, 0.7, 0.3);
    EXPECT_NEAR(stone_volume(box), 8 * 0.5 * 0.7 * 0.3, 1e-12);

    // A square bipyramid: four crown and four pavilion planes through the
    // girdle corners (+-1, 0, 0), (0, +-1, 0) and apexes (0, 0, +-h).
    Stone bipyramid;
    bipyramid.symmetry = 4;
    double h = 0.8;
    for (double sign : {1.0, -1.0}) {
        // The plane x + y + z/h = 1 and its copies round the axis.
        double n = std::sqrt(2 + 1 / (h * h));
        // For h = 0.8, n is about 1.887, theta about 48.5 degrees and the distance 1 / n about
        // 0.530. A pavilion tier takes both angle and distance negative: the signs cancel in a and
        // b and leave c negative.
        double theta = std::acos(1 / h / n);
        cut_tier(bipyramid, M_PI / 4, sign * theta, sign / n, nullptr);
    }
    EXPECT_EQ(bipyramid.facet_count, 8);
    // The girdle square has diagonals of 2 and so area 2; each pyramid holds 2h / 3, about 1.067
    // for both.
    EXPECT_NEAR(stone_volume(bipyramid), 2 * (2.0 * h / 3), 1e-12);
    EXPECT_TRUE(check_stone(bipyramid));
}

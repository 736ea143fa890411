/*
 * Calls cut_tier directly with azimuth, angle and distance and checks the facets it appends: their
 * order, how they snap to gear teeth, which one keeps the name, and what happens when a tier is
 * refused or removes nothing. Symmetry sets the number of rotation steps and mirror adds a
 * reflection at each, so a default stone, with symmetry 8 and mirror on, gets up to 16 facets.
 * Facets are read in list order, which is the order of cutting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/recording_hooks.h"

namespace {

// Azimuths come out from 0 up to 360. The small tolerance keeps a facet at 0 from showing as
// nearly 360 through rounding.
std::vector<double> azimuths_in_degrees(const Stone& stone)
{
    std::vector<double> out;
    for (const Facet* f = stone.first; f; f = f->next) {
        double phi = std::atan2(f->a, f->b) * 180 / M_PI;
        out.push_back(phi < -1e-9 ? phi + 360 : phi);
    }
    return out;
}

std::vector<int> teeth(const Stone& stone)
{
    std::vector<int> out;
    for (const Facet* f = stone.first; f; f = f->next)
        out.push_back(
            static_cast<int>(std::lround(angle_and_index(stone, f->a, f->b, f->c).index)));
    return out;
}

void cut_crown(Stone& stone, double azimuth_degrees, const char* name = nullptr)
{
    cut_tier(stone, designs::radians(azimuth_degrees), designs::radians(40), 0.9, name);
}

}  // namespace

TEST(CutTier, MirrorImageGivesEachReflectionBeforeItsCopy)
{
    Stone stone;
    cut_crown(stone, 10);
    std::vector<double> got = azimuths_in_degrees(stone);
    // Steps are 45 degrees: -10 and 10, then 35 and 55, and so on. The order matters to anything
    // that reads a tier by position.
    std::vector<double> want = {350, 10,  35,  55,  80,  100, 125, 145,
                                170, 190, 215, 235, 260, 280, 305, 325};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    EXPECT_EQ(stone.tier_counter, 1);
}

TEST(CutTier, AzimuthOnAMirrorLineGivesOneFacetPerStep)
{
    // Mirror lines lie every half step, 22.5 degrees. There the reflection lands on a rotated
    // copy, as -22.5 does on 22.5 - 45, and cutting both would double each facet.
    for (double azimuth : {0.0, 22.5, 45.0}) {
        Stone stone;
        cut_crown(stone, azimuth);
        EXPECT_EQ(stone.facet_count, 8) << azimuth;
    }
}

TEST(CutTier, HorizontalFacetIsCutOnceAtAzimuthZero)
{
    Stone stone;
    stone.symmetry = 5;
    // The azimuth of 1.0 is dropped because rotating a horizontal plane gives the same plane, so
    // symmetry 5 still yields one facet.
    cut_tier(stone, 1.0, 0, 0.5, "Table");
    ASSERT_EQ(stone.facet_count, 1);
    EXPECT_EQ(stone.first->a, 0);
    EXPECT_EQ(stone.first->b, 0);
    EXPECT_DOUBLE_EQ(stone.first->c, 2);
    EXPECT_EQ(stone.first->name, "Table");
}

TEST(CutTier, GearNotDivisibleBySymmetrySnapsCopiesToTeeth)
{
    struct Case {
        int mirror;
        double index;
        std::vector<int> teeth;
    } cases[] = {
        {0, 0, {0, 11, 21, 32, 43, 53}},
        // Copies above 180 degrees snap from their mirror side: pairs i, 64 - i.
        {1, 3, {61, 3, 8, 14, 18, 24, 29, 35, 40, 46, 50, 56}},
    };
    for (const Case& c : cases) {
        Stone stone;
        stone.symmetry = 6;
        stone.mirror = c.mirror;
        cut_crown(stone, c.index * 360 / 64);
        EXPECT_EQ(teeth(stone), c.teeth) << "mirror " << c.mirror;
    }
}

TEST(CutTier, MirroredSnappedTeethComeInPairs)
{
    Stone stone;
    stone.symmetry = 6;
    cut_crown(stone, 3 * 360.0 / 64);
    std::vector<int> got = teeth(stone);
    for (int t : got)
        EXPECT_NE(std::find(got.begin(), got.end(), (64 - t) % 64), got.end()) << t;
}

TEST(CutTier, NegativeGearNotDivisibleBySymmetryCompletes)
{
    Stone stone;
    stone.gear_teeth = -64;
    stone.symmetry = 6;
    stone.mirror = 0;
    // On a gear of -64 this azimuth is tooth 5. The indexes run backwards but still wrap to values
    // from 0 up.
    cut_tier(stone, 2 * M_PI * 5 / -64.0, designs::radians(40), 0.9, nullptr);
    EXPECT_EQ(stone.facet_count, 6);
    for (int t : teeth(stone))
        EXPECT_GE(t, 0);
}

TEST(CutTier, OnlyTheUnrotatedCopyCarriesTheName)
{
    Stone stone;
    cut_crown(stone, 10, "Kite");
    int named = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        named += !f->name.empty();
    EXPECT_EQ(named, 1);
    // The reflection at 350 degrees comes first in the list, so the facet at the requested 10
    // degrees is the second.
    EXPECT_EQ(stone.first->next->name, "Kite");
}

// The name belongs to the exact azimuth asked for, and after snapping no facet lies there.
// Symmetry 6 matters, since it does not divide 64.
TEST(CutTier, CopyMovedByTheGearLosesTheName)
{
    Stone stone;
    stone.symmetry = 6;
    stone.mirror = 0;
    cut_crown(stone, 0.3 * 360 / 64, "Off");  // index 0.3 snaps to tooth 0
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_TRUE(f->name.empty());
}

TEST(CutTier, EveryCallOpensATierEvenWhenNothingSurvives)
{
    Stone stone;
    designs::round_brilliant(stone);
    int16_t tiers = stone.tier_counter;
    int16_t facets = stone.facet_count;
    stone.symmetry = 0 + 1;
    cut_tier(stone, 0, 0, 5, nullptr);  // a table far above the stone cuts nothing
    EXPECT_EQ(stone.tier_counter, tiers + 1);
    EXPECT_EQ(stone.facet_count, facets + 1);
    // The facet stays in the list without a polygon, so code walking the list has to expect facets
    // that have no corners.
    EXPECT_FALSE(has_polygon(*stone.last));
}

TEST(CutTier, AzimuthOfManyTurnsCutsLikeItsRemainder)
{
    Stone huge, plain;
    // Near 6.28e15 neighbouring doubles are 1 apart, so a step of 0.785 cannot be added accurately
    // unless the azimuth is reduced first. std::fmod is exact, which is why the comparison below
    // can ask for equality.
    cut_tier(huge, 2 * M_PI * 1e15 + 0.3, designs::radians(40), 0.9, nullptr);
    cut_tier(plain, std::fmod(2 * M_PI * 1e15 + 0.3, 2 * M_PI), designs::radians(40), 0.9, nullptr);
    ASSERT_EQ(huge.facet_count, plain.facet_count);
    EXPECT_EQ(huge.first->a, plain.first->a);
}

TEST(CutTier, TierTooLargeToCountIsRefusedUntouched)
{
    struct Case {
        int16_t symmetry, tier_counter;
        const char* message;
    } cases[] = {
        {20000, 0, "Too many facets"},
        {8, INT16_MAX, "Too many tiers"},  // no number left for the tier
    };
    for (const Case& c : cases) {
        Stone stone;
        Recording rec;
        record_into(stone, rec);
        stone.symmetry = c.symmetry;
        stone.tier_counter = c.tier_counter;
        EXPECT_EQ(cut_tier(stone, 0.1, designs::radians(40), 0.9, nullptr), -1) << c.message;
        EXPECT_EQ(rec.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(stone.facet_count, 0);
        EXPECT_EQ(stone.tier_counter, c.tier_counter);
    }
}

TEST(CutTier, PlaneNoNumbersCanHoldIsRefusedUntouched)
{
    // In the second case c is about -1e308, still finite, so testing the coefficients for infinity
    // would not catch it. Dividing by an infinite distance gives zeros, which describe no plane.
    struct Case {
        double phi, theta, d;
    } cases[] = {
        {0, 0.5, 0},                             // through the centre
        {0, designs::radians(-41), -0.75e-308},  // coefficients overflow the corners
        {0, designs::radians(-41), -1e-155},     // coefficients beyond 1e12
        {0, 0.5, INFINITY},                      // a plane of zeros
        {INFINITY, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        Stone stone;
        designs::round_brilliant(stone);
        int16_t facets = stone.facet_count, tiers = stone.tier_counter;
        Recording rec;
        record_into(stone, rec);
        // A refusal returns -1 and comes before anything is appended, so the finished brilliant
        // keeps its facet and tier counts.
        EXPECT_EQ(cut_tier(stone, c.phi, c.theta, c.d, nullptr), -1);
        EXPECT_EQ(rec.messages, std::vector<std::string>{"Can't make facet: through center"});
        EXPECT_EQ(stone.facet_count, facets);
        EXPECT_EQ(stone.tier_counter, tiers);
    }
}

TEST(OnMirrorLine, WithinAHundredthOfAHalfStep)
{
    // phi / h has to lie within 0.01 of a whole number: 1.004 / 0.5 = 2.008 passes and 0.25 / 0.5
    // = 0.5 does not. A half step of 0 has no mirror lines.
    struct Case {
        double phi, h;
        int yes;
    } cases[] = {{0, 0.5, 1},    {0.5, 0.5, 1}, {1.004, 0.5, 1}, {0.996, 0.5, 1},
                 {0.25, 0.5, 0}, {1.0, 0, 0},   {-0.5, 0.5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(on_mirror_line(c.phi, c.h), c.yes) << c.phi << " " << c.h;
}

TEST(CutTier, TierThatOnlyTouchesTheStoneLeavesItAsItWas)
{
    // A shallower tier through the apex of a crown cuts nothing; its copies
    // must not take polygons bounded only by their own later copies.
    Stone stone;
    PendingCut pending;
    cut_input(stone, pending, {.kind = CUT_ANGLE, .angle = 41});
    cut_input(stone, pending, {.kind = CUT_INDEX, .index = 0});
    double volume = stone_volume(stone);
    cut_input(stone, pending, {.kind = CUT_ANGLE, .angle = 30});
    cut_input(stone, pending, {.kind = CUT_INDEX, .index = 3});
    cut_input(stone, pending, {.kind = CUT_POINT, .point = {0, 0, 1}});
    // The first tier has 8 facets because index 0 is on a mirror line. Index 3 is not, as the
    // lines are 4 teeth apart, so the second tier adds 16.
    EXPECT_EQ(stone.facet_count, 24);
    EXPECT_EQ(stone.cutoff_count, 0);
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_TRUE(f->tier != 2 || !has_polygon(*f));
    EXPECT_NEAR(stone_volume(stone), volume, 1e-12);
}

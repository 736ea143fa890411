/*
 * Scales, stretches, turns over, sorts and re-tiers stones and checks planes, corners, extents and
 * volumes against what geometry predicts. Most tests cut the same design afresh, often twice, and
 * compare the changed stone with the untouched one facet by facet; that works only while the
 * operation keeps the list order. A plane is a*x + b*y + c*z = 1, so stretching an axis multiplies
 * the corners' coordinate and divides the plane's coefficient. The later tests turn to tier
 * numbers and order within a tier, which re-tiering and sorting may change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using inspect::corners_of;
using inspect::facets_of;

// The edge 0.01 itself counts as girdle, as under GIRDLE_INCLUSIVE, and so does a rounding residue
// such as 1e-17.
bool is_girdle(const Facet& f)
{
    return std::fabs(f.c) <= 0.01;
}

// The tilt from the horizontal: 0 for a table, growing without limit as c nears 0, so girdle
// facets must be kept out.
double tangent_of_angle(const Facet& f)
{
    return std::hypot(f.a, f.b) / std::fabs(f.c);
}

}  // namespace

TEST(Scale, WholeStoneByTwoDoublesCornersAndHalvesPlanes)
{
    Stone before, after;
    designs::round_brilliant(before);
    designs::round_brilliant(after);
    scale_stone(after, uniform_scaling(2));
    auto b = facets_of(before), a = facets_of(after);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        // A plane a*x = 1 whose corners move from x to 2x still holds them only if a is halved.
        EXPECT_DOUBLE_EQ(a[i]->a, b[i]->a / 2);
        EXPECT_DOUBLE_EQ(a[i]->b, b[i]->b / 2);
        EXPECT_DOUBLE_EQ(a[i]->c, b[i]->c / 2);
        AngleIndex ab = angle_and_index(before, b[i]->a, b[i]->b, b[i]->c);
        AngleIndex aa = angle_and_index(after, a[i]->a, a[i]->b, a[i]->c);
        EXPECT_NEAR(aa.angle, ab.angle, 1e-12);
        EXPECT_NEAR(aa.index, ab.index, 1e-9);
        auto cb = corners_of(*b[i]), ca = corners_of(*a[i]);
        ASSERT_EQ(ca.size(), cb.size());
        for (size_t k = 0; k < ca.size(); k++) {
            EXPECT_DOUBLE_EQ(ca[k].x, 2 * cb[k].x);
            EXPECT_DOUBLE_EQ(ca[k].z, 2 * cb[k].z);
        }
    }
    // Volume grows with the cube of the factor, 2 * 2 * 2 = 8.
    EXPECT_NEAR(stone_volume(after), 8 * stone_volume(before), 1e-12);
}

// Crown only and pavilion only: the other side and the girdle stay, the
// girdle edge of the scaled side keeps its height, angles change as tangents.
TEST(Scale, OneSideScalesAboutItsGirdleEdge)
{
    struct Case {
        bool top, bottom;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top ? "crown" : "pavilion");
        const double k = 1.3;
        Stone before, after;
        designs::round_brilliant(before);
        designs::round_brilliant(after);
        // The rounding residue in c of the girdle facets on the scaled side:
        // the rule c >= 0 / c <= 0 alone would stretch them.
        for (Stone* s : {&before, &after})
            for (Facet* f = s->first; f; f = f->next)
                if (is_girdle(*f))
                    f->c = c.top ? 1e-17 : -1e-17;
        // The values go by position: the fourth and fifth flags choose crown and pavilion, and the
        // last number is the factor along z.
        scale_stone(after, {false, false, false, c.top, c.bottom, 1, 1, k});
        EXPECT_TRUE(check_stone(after, 1e-9));
        Extents eb = stone_extents(before), ea = stone_extents(after);
        if (c.top)
            EXPECT_NEAR(ea.crown_bottom, eb.crown_bottom, 1e-12);
        else
            EXPECT_NEAR(ea.pavilion_top, eb.pavilion_top, 1e-12);

        auto b = facets_of(before), a = facets_of(after);
        for (size_t i = 0; i < a.size(); i++) {
            // The girdle is ruled out first, because the residue set above gives its facets the
            // sign of the scaled side.
            bool scaled = !is_girdle(*b[i]) && (b[i]->c > 0) == (c.top == 1);
            auto cb = corners_of(*b[i]), ca = corners_of(*a[i]);
            ASSERT_EQ(ca.size(), cb.size());
            if (!scaled) {
                EXPECT_DOUBLE_EQ(a[i]->c, b[i]->c);
                for (size_t n = 0; n < ca.size(); n++)
                    EXPECT_NEAR(ca[n].z, cb[n].z, 1e-12) << "facet " << i;
            } else if (std::hypot(b[i]->a, b[i]->b) > 1e-9) {
                // Moving the stone along z multiplies a, b and c by one common factor, which
                // cancels in the ratio; the stretch then divides c by k. With k = 1.3 a facet at
                // 34.5 degrees goes from a tangent of 0.687 to 0.893, about 41.8 degrees, not 1.3
                // times the angle.
                EXPECT_NEAR(tangent_of_angle(*a[i]), k * tangent_of_angle(*b[i]), 1e-9);
            }
        }
    }
}

TEST(Scale, VolumeIsAffineInTheCrownFactor)
{
    double volume[3];
    for (int i = 0; i < 3; i++) {
        Stone stone;
        designs::round_brilliant(stone);
        scale_stone(stone, {false, false, false, true, false, 1, 1, 1.0 + i});
        volume[i] = stone_volume(stone);
    }
    // The factors are 1, 2 and 3. Only the part above the crown's edge stretches, so each step
    // adds the same amount, the volume of the unscaled crown.
    EXPECT_NEAR(volume[2] - volume[1], volume[1] - volume[0], 1e-12);
    EXPECT_GT(volume[1], volume[0]);
}

TEST(Scale, FactorsNoPlaneOrCornerCanHoldAreRefused)
{
    struct Case {
        bool sx, top, bottom;
        double kx, kz;
    } cases[] = {
        {1, 0, 0, 0, 1},      {0, 1, 0, 1, 0},     // zero factors
        {1, 0, 0, 1e-13, 1},  {0, 1, 1, 1, 1e13},  // planes or corners beyond 1e12
        {0, 0, 1, 1, 1e-300},
    };
    for (const Case& c : cases) {
        // One of the two factors is 1 in each case, so the product is the factor under test.
        SCOPED_TRACE(c.kx * c.kz);
        Stone stone;
        designs::round_brilliant(stone);
        // Taken before the call, since a refused scaling must leave both the planes and the
        // corners where they were.
        double a = stone.first->a, c_first = stone.first->c, z = corners(*stone.first).front().z;
        EXPECT_EQ(scale_stone(stone, {false, c.sx, false, c.top, c.bottom, c.kx, 1, c.kz}), 0);
        // A one-sided scaling moves the stone to its girdle edge and back.
        EXPECT_NEAR(stone.first->a, a, 1e-12);
        EXPECT_NEAR(stone.first->c, c_first, 1e-12);
        EXPECT_NEAR(corners(*stone.first).front().z, z, 1e-12);
    }
}

TEST(Scale, TurningOverMirrorsXAndZ)
{
    Stone stone;
    designs::round_brilliant(stone);
    Extents before = stone_extents(stone);
    double volume = stone_volume(stone);
    // Negating both x and z is a half turn about the y axis, not a reflection, so the solid keeps
    // its volume and check_stone still holds. Crown and pavilion change places, which is why each
    // extent is compared with the negative of its opposite.
    scale_stone(stone, {false, true, false, true, true, -1, 1, -1});
    Extents after = stone_extents(stone);
    EXPECT_TRUE(check_stone(stone, 1e-9));
    EXPECT_NEAR(after.max_z, -before.min_z, 1e-12);
    EXPECT_NEAR(after.crown_bottom, -before.pavilion_top, 1e-12);
    EXPECT_NEAR(stone_volume(stone), volume, 1e-12);
}

TEST(Scale, StretchRetiersByAngleAndDistanceAndSorts)
{
    Stone stone;
    designs::round_brilliant(stone);
    std::vector<std::string> statuses;
    stone.hooks.show_status = [&](const char* text) { statuses.emplace_back(text); };
    scale_stone(stone, {true, true, false, false, false, 1.3, 1, 1});
    EXPECT_EQ(statuses, (std::vector<std::string>{"Re-tier...", "Done"}));
    EXPECT_TRUE(check_stone(stone, 1e-9));

    // Tiers count up from 1 in list order, each holds equal c and reach, and
    // within a tier the listed indexes rise.
    int tier = 0;
    const Facet* first_of_tier = nullptr;
    double last_index = -1;
    std::map<int, int> sizes;
    for (const Facet* f = stone.first; f; f = f->next) {
        sizes[f->tier]++;
        if (f->tier != tier) {
            // Steps of exactly one rule out gaps in the numbers and a tier that is split into two
            // runs of the list.
            EXPECT_EQ(f->tier, tier + 1);
            tier = f->tier;
            first_of_tier = f;
            last_index = -1;
        }
        // Compared with the tier's first facet rather than the one before, so small differences
        // cannot add up along a tier.
        EXPECT_NEAR(f->c, first_of_tier->c, 0.0005);
        EXPECT_NEAR(std::hypot(f->a, f->b), std::hypot(first_of_tier->a, first_of_tier->b), 0.0005);
        double index = listed_index(stone, *f);
        EXPECT_GE(index, last_index);
        last_index = index;
    }
    // A stretch along x keeps equal reach for azimuths phi, -phi, pi - phi and
    // pi + phi: each 8-fold tier splits into groups of 4, 2 (on the axes) and 1 (table).
    EXPECT_EQ(stone.tier_counter, tier);
    // The tiers at index 0 (pavilion, girdle, crown) split into 3 groups each, the girdle tier at
    // index 4 into 2, the two tiers of 16 facets into 4 each, the stars into 2, and the table
    // stays 1: 9 + 2 + 8 + 2 + 1 = 22.
    EXPECT_EQ(tier, 22);
    for (auto [t, n] : sizes)
        EXPECT_TRUE(n == 1 || n == 2 || n == 4) << "tier " << t << " has " << n;
}

TEST(Scale, SortOrdersEachTierByListedIndexAndKeepsTiers)
{
    Stone stone;
    stone.symmetry = 4;
    designs::cut_through(stone, -40, 5, 1, 0);  // mirrored: -phi, phi, -phi + step, ...
    designs::cut_through(stone, 40, 3, 1, 0);
    // Keyed by address, so this also shows that sorting relinks the same facets: an unknown
    // address would read as tier 0.
    std::map<const Facet*, int> tiers;
    for (const Facet* f = stone.first; f; f = f->next)
        tiers[f] = f->tier;
    sort_facets(stone);
    std::vector<double> listed;
    for (const Facet* f = stone.first; f; f = f->next) {
        EXPECT_EQ(f->tier, tiers[f]);
        if (f->c < 0)
            listed.push_back(listed_index(stone, *f));
    }
    // Four-fold symmetry on 64 indexes steps by 16, and the mirrored pair lies at 16n + 5 and 16n
    // - 5: 5, then 16 - 5 = 11, 16 + 5 = 21, up to 64 - 5 = 59.
    EXPECT_EQ(listed, (std::vector<double>{5, 11, 21, 27, 37, 43, 53, 59}));
    EXPECT_EQ(stone.first->prev, nullptr);
    EXPECT_EQ(stone.last->next, nullptr);
    EXPECT_EQ(facets_of(stone).size(), 16u);
}

TEST(Scale, MiscountedFacetsAreReportedAndRepaired)
{
    struct Case {
        void (*operation)(Stone&);
        const char* message;
    } cases[] = {{retier, "Facets miscounted"}, {sort_facets, "facets miscounted"}};
    for (const Case& c : cases) {
        Stone stone;
        designs::round_brilliant(stone);
        std::vector<std::string> messages;
        stone.hooks.show_message = [&](const char* text) { messages.emplace_back(text); };
        // A count three short of the design's 73 facets; each operation must notice, say so once
        // and put the true number back.
        stone.facet_count = 70;
        c.operation(stone);
        EXPECT_EQ(messages, (std::vector<std::string>{c.message}));
        EXPECT_EQ(stone.facet_count, 73);
    }
}

TEST(Scale, RetierMergesTiersOfEqualAngleAndDistance)
{
    Stone stone;
    designs::round_brilliant(stone);
    retier(stone);
    // The two girdle tiers (indexes 0 and 4, same distance) become one.
    EXPECT_EQ(stone.tier_counter, 7);
    // The design has eight tiers, so with one merged the numbers must close up and run from 1 at
    // the front of the list to 7 at its end.
    EXPECT_EQ(stone.first->tier, 1);
    EXPECT_EQ(stone.last->tier, 7);
}

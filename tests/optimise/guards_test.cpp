// The rails a candidate keeps, and the score of one that fails them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "optimise/optimise.h"
#include "tests/support/designs.h"

namespace {

// Eight pavilion mains at the angle to a girdle of radius 1 under a table
// 0.3 high, in quartz (critical angle 40.49 degrees).
void octagon(Stone& stone, double pavilion)
{
    stone.time_lapse = 0;
    designs::cut_through(stone, pavilion, 0, 1, 0, "P");
    designs::cut_through(stone, 90, 0, 1, 0);
    designs::cut_through(stone, 90, 4, 1, 0);
    designs::cut_through(stone, 0, 0, 0, 0.3);
}

void plan_octagon(double pavilion, Stone& stone, RecutPlan& plan)
{
    octagon(stone, pavilion);
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
}

int pavilion_tier(const RecutPlan& plan)
{
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == "P")
            return static_cast<int>(t);
    return -1;
}

const RailReading* find_rail(const std::vector<RailReading>& readings, int rail,
                             const std::string& what)
{
    for (const RailReading& r : readings)
        if (r.rail == rail && r.what == what)
            return &r;
    return nullptr;
}

// A tier at least its margin above the critical angle keeps that much; one
// closer keeps its own angle; one below it has no floor.
TEST(Guards, APavilionTierKeepsTheLesserOfItsAngleAndTheMargin)
{
    const double critical = std::asin(1 / 1.54) * 180 / M_PI;
    struct Row {
        double start, margin;
        bool floored;
        double least;
    } rows[] = {
        {-43, 0.5, true, critical + 0.5},
        {-40.8, 0.5, true, 40.8},
        {-43, 3, true, 43},
        {-40, 0.5, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        Stone stone;
        RecutPlan plan;
        plan_octagon(row.start, stone, plan);
        const Guards guards = start_guards(stone, plan, 1.54, row.margin, {});
        ASSERT_EQ(guards.floors.size(), row.floored ? 1u : 0u);
        if (row.floored) {
            EXPECT_EQ(guards.floors[0].label, "P");
            EXPECT_NEAR(guards.floors[0].least, row.least, 1e-12);
        }
    }
}

// The start keeps every rail; each rail pushed past refuses the cut by how
// far it is outside, and the others stay kept.
TEST(Guards, EachRailRefusesByHowFarItFails)
{
    Stone stone;
    RecutPlan plan;
    plan_octagon(-43, stone, plan);
    const int p = pavilion_tier(plan);
    double pw;
    ASSERT_TRUE(held_proportion(stone, "pw", pw));
    EXPECT_NEAR(pw, std::tan(designs::radians(43)) / 2, 1e-9);  // width 2, depth tan 43
    struct Row {
        const char* name;
        double pavilion;    // the cut's pavilion angle
        double hold;        // pw held within this much of the start's
        double area_scale;  // the start's areas as if this much larger
        int rail;
        std::string what;
        double excess;
    } rows[] = {
        {"below the critical margin", -40.7, 1, 1, RAIL_CRITICAL, "P",
         std::asin(1 / 1.54) * 180 / M_PI + 0.5 - 40.7},
        {"deeper than the hold", -44, 0.01, 1, RAIL_HOLD, "pw",
         std::tan(designs::radians(44)) / 2 - (pw + 0.01)},
        {"a facet gone small", -43, 1, 200, RAIL_AREA, "", LEAST_AREA_SHARE - 1.0 / 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Guards guards =
            start_guards(stone, plan, 1.54, 0.5, {{"pw", pw - row.hold, pw + row.hold}});
        EXPECT_EQ(rails_failure(read_rails(guards, stone)), 0);
        for (double& area : guards.start_areas)
            area *= row.area_scale;
        std::vector<double> angles = start_angles(plan);
        angles[p] = row.pavilion;
        Stone cut;
        RecutReport report;
        ASSERT_EQ(recut(plan, angles, cut, report), RECUT_DONE) << report.message;
        const std::vector<RailReading> readings = read_rails(guards, cut);
        const RailReading* failed = find_rail(readings, row.rail, row.what);
        ASSERT_NE(failed, nullptr);
        EXPECT_NEAR(failed->excess, row.excess, 1e-6);
        EXPECT_TRUE(failed->touches);
        EXPECT_NEAR(rails_failure(readings), row.excess, 1e-6);
    }
}

// A start outside its hold: the refused score still rises towards the hold,
// so the search climbs into it.
TEST(Guards, TheSearchClimbsIntoAHoldTheStartFails)
{
    Stone stone;
    RecutPlan plan;
    plan_octagon(-41, stone, plan);
    const double low = std::tan(designs::radians(43.5)) / 2,
                 high = std::tan(designs::radians(44)) / 2;
    Search search;
    search.tiers = {pavilion_tier(plan)};
    search.merit = {{"iso", 1}};
    search.tilts = {0};
    search.size = search.candidate_size = 32;
    search.evaluations = 60;
    search.starts = 1;
    search.guards = start_guards(stone, plan, 1.54, 0.5, {{"pw", low, high}});
    EXPECT_LT(refused_merit(search, 0.2), refused_merit(search, 0.1));
    EXPECT_LT(refused_merit(search, 0.1), nothing_scored(search));
    SearchResult result;
    search_angles(plan, search, result);
    EXPECT_GT(result.start.failure, 0);
    ASSERT_FALSE(result.found.empty());
    const double angle = -result.found[0].angles[search.tiers[0]];
    EXPECT_GE(angle, 43.5 - 0.01);
    EXPECT_LE(angle, 44 + 0.01);
    EXPECT_EQ(result.found[0].failure, 0);
}

}  // namespace

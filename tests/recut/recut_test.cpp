// Meets and re-cuts with new tier angles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "files/files.h"
#include "recut/recut.h"
#include "tests/support/designs.h"

namespace {

const std::string EXAMPLES = std::string(ORLITH_SOURCE_DIR) + "/examples/";

void read_design(Stone& stone, const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(in) << path;
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    purge_cut_off(stone);
}

void plan_design(Stone& stone, RecutPlan& plan, const std::string& path)
{
    read_design(stone, path);
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
}

int tier_named(const RecutPlan& plan, const std::string& name)
{
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == name)
            return static_cast<int>(t);
    ADD_FAILURE() << "no tier " << name;
    return 0;
}

int with_tier(const Stone& stone, const std::vector<Meet>& meets, int16_t tier)
{
    std::vector<int16_t> tiers;
    for (const Facet* f = stone.first; f; f = f->next)
        tiers.push_back(f->tier);
    int count = 0;
    for (const Meet& meet : meets) {
        bool has = false;
        for (int f : meet.facets)
            has = has || tiers[f] == tier;
        count += has;
    }
    return count;
}

TEST(Meets, TheRoundBrilliantsCuletGirdleCornersAndTableCorners)
{
    Stone stone;
    read_design(stone, EXAMPLES + "round-brilliant.txt");
    std::vector<Meet> meets = stone_meets(stone);
    ASSERT_EQ(meets.size(), 57u);
    int culets = 0;
    for (const Meet& meet : meets)
        culets += meet.facets.size() == 8 && std::hypot(meet.point.x, meet.point.y) < 1e-12;
    EXPECT_EQ(culets, 1);
    EXPECT_EQ(with_tier(stone, meets, 2), 32);  // the girdle's corners, above and below
    EXPECT_EQ(with_tier(stone, meets, 5), 8);   // the table's
    for (const Meet& meet : meets)
        EXPECT_LE(meet.gap, MEET_GAP);
}

// A pyramid's apex is the meet of its four sides; one side moved out by d
// leaves each of the four planes d/4 from their least-squares point, however
// steep the sides. Beyond the meets' bound the corner still counts.
TEST(Meets, LargestGapIsTheFarthestPlaneFromTheLeastSquaresPoint)
{
    for (double moved : {0.0, 1e-7, 1e-2}) {
        SCOPED_TRACE(moved);
        Stone stone;
        read_design(stone, std::string(ORLITH_SOURCE_DIR) + "/tests/tool/fixtures/pyramid.txt");
        Facet& side = *stone.first->next;
        const double h = 1 / std::sqrt(side.a * side.a + side.b * side.b + side.c * side.c);
        side.a *= h / (h + moved);
        side.b *= h / (h + moved);
        side.c *= h / (h + moved);
        EXPECT_NEAR(largest_meet_gap(stone), moved / 4 / stone_width(stone), 1e-15);
        EXPECT_EQ(stone_meets(stone).size(), moved / 4 / stone_width(stone) <= MEET_GAP ? 1u : 0u);
    }
}

// A tier moved out opens the meets it shared: they come apart into corners
// of three facets, which the stone's own corners no longer show as meets,
// yet their gap at the design's meets is what the tier moved.
TEST(Meets, TheDesignsMeetsShowTheGapOfMeetsThatCameApart)
{
    Stone stone, moved;
    RecutPlan plan;
    plan_design(stone, plan, EXAMPLES + "round-brilliant.txt");
    FILE* in = std::fopen((EXAMPLES + "round-brilliant.txt").c_str(), "r");
    ASSERT_TRUE(in);
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(in);
    const std::string p2 = "a -42.00 i 2.00 G 1.0000";
    ASSERT_NE(text.find(p2), std::string::npos);
    text.replace(text.find(p2), p2.size(), "a -42.00 i 2.00 G 1.0100");
    moved.time_lapse = 0;
    moved.hooks = silent_hooks();
    ASSERT_EQ(read_text_project_text(moved, text), 0);
    purge_cut_off(moved);
    EXPECT_LE(design_meets_gap(plan, start_angles(plan), stone), MEET_GAP);
    EXPECT_GT(design_meets_gap(plan, start_angles(plan), moved), GRID_GAP);
}

const char* const DESIGNS[] = {"round-brilliant.txt", "square-step.txt", "four-way-stop.txt",
                               "srb-classic.txt", "srb-highlight-breaks.txt"};

std::string design_path(const std::string& name)
{
    return EXAMPLES + name;
}

// The plan's angles with one tier's changed.
std::vector<double> with_angle(const RecutPlan& plan, const char* tier, double angle)
{
    std::vector<double> angles = start_angles(plan);
    angles[tier_named(plan, tier)] = angle;
    return angles;
}

// The meets within 1e-6 of the width, and all of them.
std::pair<int, size_t> meets_of(const Stone& stone)
{
    std::vector<Meet> meets = stone_meets(stone);
    int tight = 0;
    for (const Meet& meet : meets)
        tight += meet.gap <= 1e-6;
    return {tight, meets.size()};
}

// A design cut at angles off every grid, as the optimiser leaves them: the
// meets counted afresh on what each format holds of it are the cut's.
TEST(Recut, EveryFormatHoldsTheMeetsOfTheCut)
{
    const struct {
        const char* design;
        const char* tier;
        double angle;
    } cases[] = {
        {"round-brilliant.txt", "C1", 33.5137},    {"srb-classic.txt", "cm", 41.3217},
        {"four-way-stop.txt", "C1", 61.2345},      {"square-step.txt", "C2", 40.4321},
        {"srb-highlight-breaks.txt", "s", 17.321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.design);
        Stone stone, cut;
        RecutPlan plan;
        plan_design(stone, plan, design_path(c.design));
        const std::vector<double> angles = with_angle(plan, c.tier, c.angle);
        RecutReport report;
        ASSERT_EQ(recut(plan, angles, cut, report, EXACT_GAP), RECUT_DONE) << report.message;
        const std::pair<int, size_t> want = meets_of(cut);

        std::string text;
        ASSERT_TRUE(text_project_text(cut, text));
        Stone from_text, from_bin, from_gdp3da;
        from_text.time_lapse = 0;
        ASSERT_EQ(read_text_project_text(from_text, text), 0);
        EXPECT_EQ(meets_of(from_text), want);

        from_bin.hooks = silent_hooks();
        ASSERT_EQ(restore_project_bytes(from_bin, project_bytes(cut)), PROJECT_RESTORED);
        EXPECT_EQ(meets_of(from_bin), want);

        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        write_gdp3da(cut, out);
        std::fclose(out);
        FILE* in = fmemopen(buffer, size, "r");
        from_gdp3da.hooks = silent_hooks();
        from_gdp3da.hooks.show_message = [](const char*) {};
        read_gdp3da(from_gdp3da, in);
        std::fclose(in);
        std::free(buffer);
        EXPECT_EQ(meets_of(from_gdp3da), want);
    }
}

TEST(Recut, AtTheStartAnglesGivesBackTheSamePlanes)
{
    for (const char* name : DESIGNS) {
        SCOPED_TRACE(name);
        Stone stone, out;
        RecutPlan plan;
        plan_design(stone, plan, design_path(name));
        RecutReport report;
        ASSERT_EQ(recut(plan, start_angles(plan), out, report), RECUT_DONE) << report.message;
        EXPECT_LT(report.largest_gap, 1e-15);
        ASSERT_EQ(out.facet_count, stone.facet_count);
        for (const Facet *f = stone.first, *g = out.first; f; f = f->next, g = g->next) {
            EXPECT_NEAR(f->a, g->a, 1e-9);
            EXPECT_NEAR(f->b, g->b, 1e-9);
            EXPECT_NEAR(f->c, g->c, 1e-9);
        }
    }
}

// Each case changes the named tiers by the given degrees; the meets are found
// afresh on the result and must be the design's, each no wider than it was by
// more than 1e-6 of the width.
TEST(Recut, KeepsEveryMeetAndTheGirdle)
{
    const struct {
        const char* design;
        std::vector<std::pair<const char*, double>> changes;
    } cases[] = {
        {"round-brilliant.txt", {{"P1", 1}}},
        {"round-brilliant.txt", {{"P2", -1}}},
        {"round-brilliant.txt", {{"C1", 2}}},
        {"round-brilliant.txt", {{"C1", -2}}},
        {"round-brilliant.txt", {{"P1", 1}, {"C1", -2}}},
        {"square-step.txt", {{"P1", 1}}},
        {"square-step.txt", {{"P1", -1}}},
        {"square-step.txt", {{"C2", 2}}},
        {"square-step.txt", {{"C1", -2}, {"P2", 1}}},
        {"four-way-stop.txt", {{"P1", -1}}},
        {"four-way-stop.txt", {{"C1", 2}}},
        {"four-way-stop.txt", {{"C1", -2}}},
        {"four-way-stop.txt", {{"P1", -1}, {"C3", 1}}},
        {"srb-classic.txt", {{"pm", 1}}},
        {"srb-classic.txt", {{"pm", -1}}},
        {"srb-classic.txt", {{"cm", 2}}},
        {"srb-classic.txt", {{"cm", -2}}},
        {"srb-classic.txt", {{"pm", 1}, {"cm", -2}}},
        {"srb-highlight-breaks.txt", {{"s", 2}}},
        {"srb-highlight-breaks.txt", {{"s", -2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.design) + " " + c.changes[0].first);
        Stone stone, out;
        RecutPlan plan;
        plan_design(stone, plan, design_path(c.design));
        std::vector<double> angles = start_angles(plan);
        for (const auto& [name, degrees] : c.changes)
            angles[tier_named(plan, name)] += degrees;
        RecutReport report;
        ASSERT_EQ(recut(plan, angles, out, report), RECUT_DONE) << report.message;
        EXPECT_LE(report.largest_gap, 1e-6);
        std::vector<Meet> before = stone_meets(stone), after = stone_meets(out);
        auto by_facets = [](const Meet& p, const Meet& q) { return p.facets < q.facets; };
        std::sort(before.begin(), before.end(), by_facets);
        std::sort(after.begin(), after.end(), by_facets);
        ASSERT_EQ(after.size(), before.size());
        for (size_t m = 0; m < before.size(); m++) {
            EXPECT_EQ(after[m].facets, before[m].facets);
            EXPECT_LE(after[m].gap, before[m].gap + 1e-6);
        }
        for (size_t t = 0; t < plan.tiers.size(); t++)
            EXPECT_TRUE(!plan.tiers[t].kept || report.distances[t] == plan.tiers[t].distance);
    }
}

TEST(Recut, RefusesWithItsReason)
{
    const struct {
        const char* design;
        const char* tier;
        double angle;
        int result;
        const char* message;
    } cases[] = {
        {"round-brilliant.txt", "C1", 90, RECUT_BAD_ANGLE, "Bad angle for tier C1"},
        {"round-brilliant.txt", "P1", -89.95, RECUT_BAD_ANGLE, "Bad angle for tier P1"},
        {"round-brilliant.txt", "C1", -34.5, RECUT_BAD_ANGLE, "Bad angle for tier C1"},
        {"round-brilliant.txt", "P2", 42, RECUT_BAD_ANGLE, "Bad angle for tier P2"},
        {"round-brilliant.txt", "T", 5, RECUT_BAD_ANGLE, "Bad angle for tier T"},
        {"round-brilliant.txt", "C2", 0, RECUT_BAD_ANGLE, "Bad angle for tier C2"},
        {"round-brilliant.txt", "C2", NAN, RECUT_BAD_ANGLE, "Bad angle for tier C2"},
        // The stars as steep as the crown mains: the table goes.
        {"round-brilliant.txt", "C2", 34, RECUT_VANISHES, "Tier T vanishes at these angles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.design) + " " + c.tier);
        Stone stone, out;
        RecutPlan plan;
        plan_design(stone, plan, design_path(c.design));
        const std::vector<double> angles = with_angle(plan, c.tier, c.angle);
        RecutReport report;
        EXPECT_EQ(recut(plan, angles, out, report), c.result);
        EXPECT_EQ(report.message, c.message);
    }
}

// A square girdle over a pavilion of two tiers, four facets each at indexes
// 4 and 12 of a 64 gear, 4-fold without mirror image: each girdle corner is
// a meet of two girdle facets with one facet of each tier, and the culet is
// the meet of all eight. With the girdle kept, the two distances have two
// conditions, both tiers through each corner at one height and to one culet,
// while moving the pavilion up or down keeps both: one distance is left to
// meet two conditions. Equal angles meet both, as the tiers are then each
// other's mirror image about the corners; one tier turned on its own cannot.
// Meets a re-cut leaves open within the grid's bound are taken only while
// each is still one corner of the stone; these are the highlight breaks'
// meets, fixed by the mains and breaks, with every other tier pinned.
TEST(Recut, MeetsLeftOpenMustStayCornersOfTheStone)
{
    const struct {
        const char* tier;
        double angle;
        int result;
    } cases[] = {
        {"pm", -42.05, RECUT_DONE},  // open by 6e-5, every meet one corner
        {"pm", -41, RECUT_GAP},      // open by 4e-4, the meets come apart
        {"cm", 32.3, RECUT_GAP},
    };
    Stone stone;
    RecutPlan plan;
    plan_design(stone, plan, design_path("srb-highlight-breaks.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const int set = tier_named(plan, c.tier);
        const std::vector<double> angles = with_angle(plan, c.tier, c.angle);
        std::vector<int> pinned;
        for (int t = 0; t < static_cast<int>(plan.tiers.size()); t++)
            if (t != set)
                pinned.push_back(t);
        Stone out;
        RecutReport report;
        EXPECT_EQ(recut(plan, angles, out, report, GRID_GAP, pinned), c.result) << report.message;
        EXPECT_GT(report.largest_gap, EXACT_GAP);
        EXPECT_LT(report.largest_gap, GRID_GAP);
        if (c.result == RECUT_DONE) {
            EXPECT_EQ(stone_meets(out, GRID_GAP).size(), plan.meets.size());
        }
    }
}

// Where distances alone cannot keep the meets, the tiers cut to them follow
// on the changed side of the girdle, and nothing on the other side moves;
// the file written keeps every meet the design had.
TEST(Recut, TiersCutToTheMeetsFollow)
{
    const struct {
        const char* design;
        const char* tier;
        double angle;
        std::vector<std::string> followers;
    } cases[] = {
        {"round-brilliant.txt", "P1", -41.5, {"P2"}},
        {"srb-highlight-breaks.txt", "pm", -41, {"pb", "ph"}},
        {"srb-highlight-breaks.txt", "cm", 33, {"cb", "ch", "s"}},
        {"four-way-stop.txt", "P1", -42, {"P3", "P5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.design) + " " + c.tier);
        Stone stone, out;
        RecutPlan plan;
        plan_design(stone, plan, design_path(c.design));
        const int set = tier_named(plan, c.tier);
        const std::vector<double> angles = with_angle(plan, c.tier, c.angle);
        RecutReport report;
        ASSERT_EQ(recut(plan, angles, out, report, EXACT_GAP), RECUT_DONE) << report.message;
        std::vector<std::string> followers;
        for (size_t t = 0; t < plan.tiers.size(); t++) {
            const RecutTier& tier = plan.tiers[t];
            if (report.roles[t] == ROLE_FOLLOWS)
                followers.push_back(tier.name);
            if (tier.side != plan.tiers[set].side) {
                EXPECT_EQ(report.angles[t], tier.angle) << tier.name;
                EXPECT_NEAR(report.distances[t], tier.distance, 1e-12) << tier.name;
            }
        }
        EXPECT_EQ(followers, c.followers);
        EXPECT_EQ(report.angles[set], c.angle);
        std::string text;
        ASSERT_TRUE(text_project_text(out, text));
        Stone written;
        written.time_lapse = 0;
        ASSERT_EQ(read_text_project_text(written, text), 0);
        EXPECT_EQ(stone_meets(written, 1e-6).size(), stone_meets(stone, 1e-6).size());
        EXPECT_EQ(stone_meets(written).size(), plan.meets.size());
    }
}

TEST(Recut, RefusesWhereTheMeetsOverDetermineTheDistances)
{
    Stone stone;
    stone.time_lapse = 0;
    stone.symmetry = 4;
    stone.mirror = 0;
    const double corner =
        std::sqrt(2.0) * std::cos(M_PI / 8);  // a corner seen along either tier's azimuth
    designs::cut_through(stone, 90, 0, 1, 0, "G");
    designs::cut_through(stone, -41, 4, corner, -0.02, "P");
    designs::cut_through(stone, -41, 12, corner, -0.02, "Q");
    designs::cut_through(stone, 35, 0, 1, 0.02, "K");
    designs::cut_through(stone, 0, 0, 0, 0.4, "T");
    RecutPlan plan;
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
    int below = 0, culet = 0;
    for (const Meet& meet : plan.meets) {
        below += meet.facets.size() == 4 && meet.point.z < 0;
        culet += meet.facets.size() == 8;
    }
    EXPECT_EQ(below, 4);
    EXPECT_EQ(culet, 1);
    std::vector<double> angles = start_angles(plan);
    Stone out;
    RecutReport report;
    angles[tier_named(plan, "P")] = angles[tier_named(plan, "Q")] = -42;
    EXPECT_EQ(recut(plan, angles, out, report), RECUT_DONE) << report.message;
    angles[tier_named(plan, "Q")] = -41;  // kept there: Q may not follow
    EXPECT_EQ(recut(plan, angles, out, report, MEET_GAP, {tier_named(plan, "Q")}), RECUT_GAP);
    EXPECT_GT(report.largest_gap, MEET_GAP);
    EXPECT_EQ(report.message, "Meets cannot be kept: gap 0.0036 at tier P");
}

}  // namespace

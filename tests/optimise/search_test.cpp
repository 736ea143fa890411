// The search for better tier angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "files/files.h"
#include "optimise/optimise.h"
#include "tests/support/designs.h"

namespace {

// Eight pavilion mains at 41 degrees to a girdle of radius 1 and 0.3 high
// under a table, in quartz.
void octagon(Stone& stone)
{
    stone.time_lapse = 0;
    // Only this tier is given a name, and pavilion_search finds its tier by that name.
    designs::cut_through(stone, -41, 0, 1, 0, "P");
    designs::cut_through(stone, 90, 0, 1, 0);
    designs::cut_through(stone, 90, 4, 1, 0);
    designs::cut_through(stone, 0, 0, 0, 0.3);
}

void plan_octagon(Stone& stone, RecutPlan& plan)
{
    octagon(stone);
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
}

// Gives a search over the tier named P alone, scored by one merit term at one tilt. A plan with no
// tier of that name leaves search.tiers empty, so the caller has to check the size or fill in the
// tiers itself.
Search pavilion_search(const RecutPlan& plan)
{
    Search search;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == "P")
            search.tiers.push_back(static_cast<int>(t));
    search.merit = {{"iso", 1}};
    search.tilts = {0};
    // The scan takes its figures at search.size; with both sizes equal, its merits and those of
    // the search can be compared.
    search.size = search.candidate_size = 64;
    search.evaluations = 120;
    search.starts = 4;
    return search;
}

TEST(Search, FindsTheBestPavilionAngleOfABruteForceScan)
{
    Stone stone;
    RecutPlan plan;
    plan_octagon(stone, plan);
    Search search = pavilion_search(plan);
    ASSERT_EQ(search.tiers.size(), 1u);
    const int p = search.tiers[0];
    double best = -1;
    for (int k = 0; k <= 200; k++) {
        std::vector<double> angles = start_angles(plan);
        angles[p] = -46 + 0.05 * k;
        Stone cut;
        RecutReport report;
        if (recut(plan, angles, cut, report) == RECUT_DONE)
            best = std::fmax(best, merit_of(search, tilt_figures(cut, search, search.size)));
    }
    ASSERT_GT(best, 0);
    for (uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        search.seed = seed;
        SearchResult result;
        search_angles(plan, search, result);
        ASSERT_FALSE(result.found.empty());
        EXPECT_GT(result.found[0].merit, best - 0.1);
        EXPECT_LE(result.evaluations, search.evaluations);
    }
}

// A failed ASSERT here returns from this helper only; the calling test goes on with whatever stone
// and plan then hold.
void read_example(const char* name, Stone& stone, RecutPlan& plan)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/" + name;
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(in);
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
}

// A small search of every sloped tier of the classic brilliant.
Search small_search(const RecutPlan& plan)
{
    Search search;
    search.tiers = searchable_tiers(plan);
    search.tilts = {0, 20};
    search.size = search.candidate_size = 32;
    search.evaluations = 48;
    search.starts = 3;
    return search;
}

// The leading tiers of the classic brilliant, then its followers searched too.
Search leading_search(const RecutPlan& plan)
{
    Search search = small_search(plan);
    search.tiers = leading_tiers(plan);
    search.followers_searched = true;
    search.tilts = {0};
    search.size = search.candidate_size = 16;
    search.evaluations = 30;
    return search;
}

TEST(Search, TheSameSeedGivesTheSameAnglesOnOneThreadAndOnAll)
{
    Stone stone;
    RecutPlan plan;
    read_example("srb-classic.txt", stone, plan);
    for (const Search& search : {small_search(plan), leading_search(plan)}) {
        SCOPED_TRACE(search.followers_searched);
        SearchResult one, all;
        Search on = search;
        on.face_up.threads = 1;
        search_angles(plan, on, one);
        on.face_up.threads = 0;
        search_angles(plan, on, all);
        ASSERT_EQ(one.found.size(), all.found.size());
        for (size_t k = 0; k < one.found.size(); k++) {
            EXPECT_EQ(one.found[k].angles, all.found[k].angles);
            EXPECT_EQ(one.found[k].merit, all.found[k].merit);
        }
        EXPECT_EQ(one.evaluations, all.evaluations);
    }
}

// The classic's pavilion mains keep their angle as the lower girdles lead
// (the distances alone keep the meets); the second phase moves them off
// where they follow, and the candidate is cut as found.
TEST(Search, TheSecondPhaseMovesAFollowerOffWhereItFollows)
{
    Stone stone;
    RecutPlan plan;
    read_example("srb-classic.txt", stone, plan);
    Search search = leading_search(plan);
    int pm = -1;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == "pm")
            pm = static_cast<int>(t);
    SearchResult result;
    search_angles(plan, search, result);
    EXPECT_EQ(result.evaluations, search.evaluations);
    ASSERT_FALSE(result.found.empty());
    const Candidate& best = result.found[0];
    EXPECT_EQ(best.roles[pm], ROLE_SET);
    EXPECT_NE(best.cut[pm], plan.tiers[pm].angle);
    EXPECT_LE(best.largest_gap, candidate_gap_allowed(search));
    EXPECT_GT(best.merit, result.start.merit);
}

// A highlight is cut to the meets of the mains and the breaks: it has no
// angle of its own, and the second phase leaves it following.
TEST(Search, AFollowerWithNoAngleOfItsOwnKeepsFollowing)
{
    Stone stone;
    RecutPlan plan;
    read_example("srb-highlight-breaks.txt", stone, plan);
    Search search = leading_search(plan);
    SearchResult result;
    search_angles(plan, search, result);
    ASSERT_FALSE(result.found.empty());
    for (size_t t = 0; t < plan.tiers.size(); t++) {
        if (plan.tiers[t].name != "ph" && plan.tiers[t].name != "ch")
            continue;
        for (const Candidate& c : result.found)
            EXPECT_NE(c.roles[t], ROLE_SET) << plan.tiers[t].name;
    }
}

TEST(Search, EveryCandidateKeepsEachTierAndItsRange)
{
    Stone stone;
    RecutPlan plan;
    read_example("srb-classic.txt", stone, plan);
    Search search = small_search(plan);
    search.range = 3;
    search.guards = start_guards(stone, plan, stone.refractive_index, DEFAULT_CRITICAL_MARGIN, {});
    SearchResult result;
    search_angles(plan, search, result);
    ASSERT_GE(result.found.size(), 2u);
    std::vector<std::vector<double>> held;  // per candidate: the held proportions
    for (const Candidate& c : result.found) {
        for (size_t t = 0; t < plan.tiers.size(); t++)
            EXPECT_LE(std::fabs(c.angles[t] - plan.tiers[t].angle), search.range);
        Stone cut;
        RecutReport report;
        ASSERT_EQ(recut(plan, c.angles, cut, report), RECUT_DONE);
        std::vector<bool> has(plan.tiers.size());
        for (const Facet* f = cut.first; f; f = f->next)
            if (has_polygon(*f))
                has[f->tier - 1] = true;
        for (size_t t = 0; t < has.size(); t++)
            EXPECT_TRUE(has[t]) << tier_label(plan.tiers[t]);
        EXPECT_EQ(rails_failure(read_rails(search.guards, cut)), 0);
        held.push_back({});
        for (const Hold& hold : search.guards.holds) {
            held.back().push_back(0);
            EXPECT_TRUE(held_proportion(cut, hold.key, held.back().back()));
        }
    }
    // Each differs from every better one by a degree in some tier or by a
    // fiftieth of the width in a held proportion.
    for (size_t k = 1; k < result.found.size(); k++)
        for (size_t j = 0; j < k; j++) {
            double most = 0, most_held = 0;
            for (int t : search.tiers)
                most = std::fmax(most,
                                 std::fabs(result.found[k].angles[t] - result.found[j].angles[t]));
            for (size_t h = 0; h < held[k].size(); h++)
                most_held = std::fmax(most_held, std::fabs(held[k][h] - held[j][h]));
            EXPECT_TRUE(most >= CANDIDATE_APART || most_held >= HELD_APART)
                << most << " " << most_held;
        }
}

// A range too narrow for a first step makes the library refuse: the search
// ends with the reason, on every thread, and the design as it was.
TEST(Search, ALibraryRefusalEndsTheSearchWithItsReason)
{
    Stone stone;
    RecutPlan plan;
    read_example("srb-classic.txt", stone, plan);
    Search search = small_search(plan);
    search.range = 1e-16;
    SearchResult result;
    search_angles(plan, search, result);
    EXPECT_NE(result.failure, "");
    EXPECT_EQ(result.start.angles, start_angles(plan));
    EXPECT_GT(result.start.merit, 0);
}

// The round brilliant's pavilion mains vanish under the lower girdles from
// 42 degrees on, within the range; with a merit that is never above zero, a
// refused design must still score below every real one.
TEST(Search, ARefusedDesignScoresBelowEveryDesignWithANegativeMerit)
{
    Stone stone;
    RecutPlan plan;
    read_example("round-brilliant.txt", stone, plan);
    Search search = pavilion_search(plan);
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == "P1")
            search.tiers = {static_cast<int>(t)};
    // The weight of -1 turns more windowing into a lower merit. If a refused design scored 0 it
    // would beat the real ones.
    search.merit = {{"windowing", -1}};
    search.size = search.candidate_size = 32;
    search.evaluations = 40;
    search.starts = 2;
    SearchResult result;
    search_angles(plan, search, result);
    ASSERT_FALSE(result.found.empty());
    EXPECT_GT(result.found[0].merit, nothing_scored(search));
    Stone cut;
    RecutReport report;
    // The winner is cut once more, to show that its angles are ones recut accepts.
    EXPECT_EQ(recut(plan, result.found[0].angles, cut, report), RECUT_DONE) << report.message;
}

// On each side of the girdle the first tier leads; the tiers it meets, and
// those they meet, are cut to those meets and follow.
TEST(Search, TheLeadingTiersAreTheFirstOfEachSide)
{
    const struct {
        const char* design;
        std::vector<std::string> leading;
    } rows[] = {
        {"srb-classic.txt", {"pb", "cb"}},
        {"srb-highlight-breaks.txt", {"pm", "cm"}},
        {"four-way-stop.txt", {"P1", "C1"}},
        {"round-brilliant.txt", {"P1", "C1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.design);
        Stone stone;
        RecutPlan plan;
        read_example(row.design, stone, plan);
        std::vector<std::string> leading;
        for (int t : leading_tiers(plan))
            leading.push_back(tier_label(plan.tiers[t]));
        EXPECT_EQ(leading, row.leading);
    }
}

// A pavilion tier's floor above the critical angle bounds its search: of a
// range that reaches 4 degrees past the floor no candidate is refused for it.
// The floor is no bound of its range.
TEST(Search, APavilionTierIsSearchedNoFlatterThanItsFloor)
{
    Stone stone;
    RecutPlan plan;
    plan_octagon(stone, plan);
    Search search = pavilion_search(plan);
    search.guards = start_guards(stone, plan, 1.54, DEFAULT_CRITICAL_MARGIN, {});
    ASSERT_EQ(search.guards.floors.size(), 1u);
    const double floor = search.guards.floors[0].least;  // 40.49 + 0.5
    SearchResult result;
    search_angles(plan, search, result);
    EXPECT_EQ(result.refused, 0);
    ASSERT_FALSE(result.found.empty());
    for (const Candidate& c : result.found)
        EXPECT_GE(-c.angles[search.tiers[0]], floor);
    // On its floor a tier is not on a bound of its range: a wider range
    // would find nothing there.
    const struct {
        double angle;
        bool on_bound;
    } rows[] = {{-floor, false}, {-43, false}, {-46, true}};
    for (const auto& row : rows) {
        std::vector<double> angles = start_angles(plan);
        angles[search.tiers[0]] = row.angle;
        EXPECT_EQ(tiers_on_bound(plan, search, angles).size(), row.on_bound ? 1u : 0u) << row.angle;
    }
}

// A hold on the pavilion's depth leaves the mains a degree of their range:
// the search narrows its bounds to it first, and spends little on
// candidates beyond.
TEST(Search, TheBoundsNarrowToWhatTheRailsKeep)
{
    Stone stone;
    RecutPlan plan;
    plan_octagon(stone, plan);
    Search search = pavilion_search(plan);
    const double depth = std::tan(41 * M_PI / 180) / 2;  // of the width
    search.guards = start_guards(stone, plan, 1.54, DEFAULT_CRITICAL_MARGIN,
                                 {{"pw", depth * 0.98, depth * 1.02}});
    SearchResult result;
    search_angles(plan, search, result);
    EXPECT_EQ(result.evaluations, search.evaluations);
    EXPECT_LT(result.refused, search.evaluations / 10) << result.refused;  // 21 unnarrowed
    ASSERT_FALSE(result.found.empty());
    EXPECT_EQ(result.found[0].failure, 0);
}

}  // namespace

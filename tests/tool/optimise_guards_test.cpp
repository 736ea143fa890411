// orlith-tool optimise: the head it judges under, the figures beside its
// merit's own, and the rails it keeps.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

const std::string CLASSIC = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";
const std::string QUICK = " --evaluations 24 --starts 2 --size 32 --tilt 0,20";

// The best's figures beside the merit's are those optics gives for the
// design written, at tilts 35 and 40 under the search's head, and head-less.
TEST_F(Tool, OptimiseJudgesUnderAHeadAndBesideIt)
{
    const std::string out = in_dir("best.txt");
    Result run = tool("optimise " + CLASSIC + " " + out + QUICK);
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    EXPECT_EQ(j["head_deg"], 10.0);
    EXPECT_EQ(j["critical_margin"], 0.5);
    const json& beside = j["best"]["beside"];
    struct Row {
        const char* key;
        const char* optics;
        double head;
    } rows[] = {{"tilts_35_40", " --tilt 35,40 --head 10", 10}, {"no_head", " --tilt 0,20", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(beside[row.key]["head_deg"], row.head);
        Result optics = tool("optics " + out + row.optics);
        ASSERT_EQ(optics.status, 0) << optics.err;
        const json expected = json::parse(optics.out)["tilts"];
        const json& tilts = beside[row.key]["figures"]["tilts"];
        ASSERT_EQ(tilts.size(), 2u);
        for (size_t i = 0; i < 2; i++)
            for (const char* figure : {"tilt", "iso", "cos", "see_through"})
                EXPECT_DOUBLE_EQ(tilts[i][figure].get<double>(), expected[i][figure].get<double>())
                    << figure;
    }
    EXPECT_TRUE(j["start"]["beside"].contains("no_head"));
}

// Each rail is named with its bounds, and the best keeps it.
TEST_F(Tool, OptimiseNamesEachRailAndTheBestKeepsIt)
{
    const char* GIVEN = " --critical-margin 3 --hold tw=0.5:0.52 --hold pw=0.46:0.47";
    struct Row {
        const char* options;
        const char* rail;
        const char* what;  // the tier or the key
        double low, high;  // as given, or as the start sets them
    } rows[] = {
        {"", "critical_margin", "pm", 41, 90},  // 40.49 + 0.5 up to the 0.01 grid
        {"", "hold", "tw", 0.516383 * 0.85, 0.516383 * 1.15},
        {"", "facet_area", "", 0.01, 0},
        {GIVEN, "critical_margin", "pm", 43, 90},
        {GIVEN, "critical_margin", "pb", 43.5, 90},
        {GIVEN, "hold", "tw", 0.5, 0.52},
        {GIVEN, "hold", "pw", 0.46, 0.47},
        {GIVEN, "hold", "cw", 0.217726 * 0.85, 0.217726 * 1.15},
    };
    std::map<std::string, json> runs;  // by the options: rows that share them share a run
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.options) + " " + row.what);
        if (!runs.count(row.options)) {
            Result run =
                tool("optimise " + CLASSIC + " " + in_dir("best.txt") + QUICK + row.options);
            ASSERT_EQ(run.status, 0) << run.err;
            runs[row.options] = json::parse(run.out);
        }
        const json& j = runs[row.options];
        const json* found = nullptr;
        for (const json& rail : j["guards"])
            if (rail["rail"] == row.rail && rail.value("tier", rail.value("key", "")) == row.what)
                found = &rail;
        ASSERT_NE(found, nullptr) << j["guards"];
        const json& rail = *found;
        EXPECT_NEAR(rail["low"].get<double>(), row.low, 1e-6);
        EXPECT_GE(rail["best"].get<double>(), row.low - 1e-6);
        if (row.high > 0) {
            EXPECT_NEAR(rail["high"].get<double>(), row.high, 1e-6);
        }
        // Every rail kept; see_through on the candidate's frames within the
        // tenth of a point its angles on the grid may add.
        int see_through = 0;
        for (const json& each : j["guards"]) {
            SCOPED_TRACE(each.dump());
            see_through += each["rail"] == "see_through";
            if (!each["low"].is_null()) {
                EXPECT_GE(each["best"].get<double>(), each["low"].get<double>() - 1e-9);
            }
            if (!each["high"].is_null()) {
                EXPECT_LE(each["best"].get<double>(), each["high"].get<double>() + 0.1);
            }
        }
        EXPECT_EQ(see_through, 2);  // one per searched tilt
    }
}

TEST_F(Tool, OptimiseRefusesRailsItCannotKeep)
{
    struct Row {
        const char* options;
        const char* message;
    } rows[] = {
        {"--head 91", "--head takes degrees from 0 to 90"},
        {"--critical-margin -1", "--critical-margin takes degrees from 0 to 30"},
        {"--hold tw", "--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= LOW <= HIGH, "
                      "not tw"},
        {"--hold tw=0.5", "--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= LOW <= "
                          "HIGH, not tw=0.5"},
        {"--hold lw=0:1", "--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= LOW <= "
                          "HIGH, not lw=0:1"},
        {"--hold tw=:0.5", "--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= LOW <= "
                           "HIGH, not tw=:0.5"},
        {"--hold tw=0.6:0.5", "--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= LOW "
                              "<= HIGH, not tw=0.6:0.5"},
        {"--hold tw=0:1 --hold cw=0:1,tw=0:2", "--hold holds tw twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        const std::string out = in_dir("best.txt");
        Result run = tool("optimise " + CLASSIC + " " + out + QUICK + " " + row.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  std::string("orlith-tool: ") + row.message);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace

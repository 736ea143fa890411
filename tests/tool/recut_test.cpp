// orlith-tool recut as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

const std::string SOURCE = ORLITH_SOURCE_DIR;
const std::string BRILLIANT = SOURCE + "/examples/round-brilliant.txt";
const std::string HIGHLIGHTS = SOURCE + "/examples/srb-highlight-breaks.txt";
const std::string CLASSIC = SOURCE + "/examples/srb-classic.txt";

TEST_F(Tool, RecutWritesTheDesignAndPrintsWhatChanged)
{
    std::string out = in_dir("out.txt");
    Result run = tool("recut " + BRILLIANT + " " + out + " --set C1=33.5,3=-42.5");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    ASSERT_EQ(j["tiers"].size(), 7u);
    json c1 = j["tiers"][3];
    EXPECT_EQ(c1["tier"], 4);
    EXPECT_EQ(c1["name"], "C1");
    EXPECT_EQ(c1["angle_before"], 34.5);
    EXPECT_EQ(c1["angle"], 33.5);
    EXPECT_NE(c1["distance"], c1["distance_before"]);
    EXPECT_EQ(j["tiers"][2]["angle"], -42.5);
    EXPECT_EQ(j["tiers"][1]["distance"], j["tiers"][1]["distance_before"]);  // the girdle
    for (const char* key : {"figures_before", "figures"})
        for (const char* figure : {"tilt", "iso", "cos", "windowing", "head_shadow"})
            EXPECT_TRUE(j[key].contains(figure)) << key << " " << figure;
    json written = info(out);
    EXPECT_EQ(written["facet_count"], 73);
    EXPECT_DOUBLE_EQ(j["largest_gap"].get<double>(), written["largest_meet_gap"].get<double>());
    EXPECT_NEAR(written["facets"][40]["angle"].get<double>(), 33.5, 1e-9);
}

// --set given again adds its tiers: each one named is set.
TEST_F(Tool, RecutSetGivenTwiceSetsBoth)
{
    Result run =
        tool("recut " + BRILLIANT + " " + in_dir("out.txt") + " --set C1=33 --set P1=-40.5");
    ASSERT_EQ(run.status, 0) << run.err;
    int set = 0;
    const json j = json::parse(run.out);
    for (const json& tier : j["tiers"]) {
        if (tier["name"] == "C1" || tier["name"] == "P1") {
            EXPECT_EQ(tier["angle"], tier["name"] == "C1" ? 33 : -40.5);
            set++;
        }
    }
    EXPECT_EQ(set, 2);
}

TEST_F(Tool, RecutRefusals)
{
    const struct {
        std::string set;
        int status;
        std::string err;
    } cases[] = {
        {"C1=95", 1, "Bad angle for tier C1\n"},
        {"C2=34", 1, "Tier T vanishes at these angles\n"},
        {"X9=30", 2,
         "orlith-tool: no tier X9 in the design; its tiers: 1 P1, 2 G, 3 P2, 4 C1, 5 T, 6 C2, 7 "
         "C3\n"},
        {"99=30", 2,
         "orlith-tool: no tier 99 in the design; its tiers: 1 P1, 2 G, 3 P2, 4 C1, 5 T, 6 C2, 7 "
         "C3\n"},
        {"C1", 2, "orlith-tool: --set takes TIER=ANGLE[,TIER=ANGLE...], not C1\n"},
        {"C1=abc", 2, "orlith-tool: --set takes TIER=ANGLE[,TIER=ANGLE...], not C1=abc\n"},
        {"C1=30,", 2, "orlith-tool: --set takes TIER=ANGLE[,TIER=ANGLE...], not \n"},
        {"C1=30,4=31", 2, "orlith-tool: --set gives tier 4 twice\n"},
        {"C1=30 --step -0.01", 2, "orlith-tool: --step takes degrees: 0, or from 0.001 to 5\n"},
        {"C1=30 --step 1e-320", 2, "orlith-tool: --step takes degrees: 0, or from 0.001 to 5\n"},
        {"C1=30 --step 5.5", 2, "orlith-tool: --step takes degrees: 0, or from 0.001 to 5\n"},
        {"C1=30 --set C1=31", 2, "orlith-tool: --set gives tier C1 twice\n"},
    };
    std::string before = read_file(BRILLIANT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Result run = tool("recut " + BRILLIANT + " " + in_dir("out.txt") + " --set " + c.set);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(in_dir("out.txt")));
    }
    EXPECT_EQ(read_file(BRILLIANT), before);
}

// With --step 0 the angle stays as set and every format's file keeps the
// meets of the design (its own gap is 8e-8 of the width); on a grid the
// angle ends on it. The gap printed is the one measured on the file.
TEST_F(Tool, RecutExactlyOrOnTheAngleGridInEveryFormat)
{
    const struct {
        const char* step;
        const char* to;
        double angle;
    } cases[] = {
        {"0", "text", 41.3217}, {"0", "bin", 41.3217},  {"0", "gdp3da", 41.3217},
        {"0.1", "text", 41.3},  {"0.01", "bin", 41.32}, {"0.25", "gdp3da", 41.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.to);
        const std::string out = in_dir(std::string("out.") + c.to);
        Result run = tool("recut " + CLASSIC + " " + out + " --set cm=41.3217 --to " + c.to +
                          " --step " + c.step + " --width-mm 6.5");
        ASSERT_EQ(run.status, 0) << run.err;
        json j = json::parse(run.out);
        EXPECT_EQ(j["tiers"][4]["name"], "cm");
        EXPECT_EQ(j["tiers"][4]["angle"], c.angle);
        json written = info(out);
        const double gap = written["largest_meet_gap"].get<double>();
        // Measured at the design's meets, which are all corners here: the
        // same as the file's own, but for rounding.
        EXPECT_NEAR(j["largest_gap"].get<double>(), gap, 1e-15);
        EXPECT_NEAR(j["largest_gap_mm"].get<double>(), gap * 6.5, 1e-14);
        EXPECT_LT(gap, 1e-6);
        int at_angle = 0;
        for (const json& facet : written["facets"])
            at_angle += std::fabs(facet["angle"].get<double>() - c.angle) < 1e-6;
        EXPECT_EQ(at_angle, 8);
    }
}

// The first move a cutter makes: the tiers cut to the changed tier's meets
// follow it, on the grid, and the other side of the girdle stays.
TEST_F(Tool, RecutTiersCutToMeetsFollow)
{
    const std::string out = in_dir("out.txt");
    Result run = tool("recut " + HIGHLIGHTS + " " + out + " --set pm=-41");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    std::string roles;
    for (const json& tier : j["tiers"]) {
        roles += tier["name"].get<std::string>() + ":" + tier["role"].get<std::string>() + " ";
        double hundredths = tier["angle"].get<double>() * 100;
        EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6) << tier["name"];
        if (tier["role"] == "kept") {
            EXPECT_EQ(tier["angle"], tier["angle_before"]) << tier["name"];
        }
        if (tier["angle_before"].get<double>() > 0) {  // the crown and the girdle
            EXPECT_EQ(tier["distance"], tier["distance_before"]) << tier["name"];
        }
    }
    EXPECT_EQ(roles, "g:kept g:kept pm:set pb:follows ph:follows cm:kept cb:kept ch:kept s:kept "
                     "t:kept ");
    EXPECT_DOUBLE_EQ(j["largest_gap"].get<double>(), info(out)["largest_meet_gap"].get<double>());
    EXPECT_LT(j["largest_gap"].get<double>(), 2e-5);  // the design's own is 1.1e-5
}

TEST_F(Tool, RecutNamesSharedByTiersAndMeetsThatCannotBeKept)
{
    Result run = tool("recut " + HIGHLIGHTS + " " + in_dir("out.txt") + " --set g=89");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "orlith-tool: Tier name g is not unique: use its number (1, 2)\n");
    // The breaks and highlights are cut to the mains' meets: pinned, they
    // cannot follow, and the refusal says so.
    run = tool("recut " + HIGHLIGHTS + " " + in_dir("out.txt") + " --set pm=-43 --pin pb");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Meets cannot be kept: gap 0.00153 at tier pm (0.0153 mm on a 10 mm "
                       "stone): pinned, pb would follow\n");
    EXPECT_FALSE(std::filesystem::exists(in_dir("out.txt")));
    run = tool("recut " + HIGHLIGHTS + " " + in_dir("out.txt") + " --set pm=-43 --pin zz");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, 37), "orlith-tool: no tier zz in the design");
    // By number the girdle tier is found; the other girdle then keeps up.
    run = tool("recut " + HIGHLIGHTS + " " + in_dir("out.txt") + " --set s=17");
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace

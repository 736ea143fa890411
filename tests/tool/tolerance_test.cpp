// orlith-tool tolerance as a user runs it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

const std::string CLASSIC = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";
// Few samples on small frames.
const std::string QUICK = " --samples 12 --size 32";

// Pavilion mains, girdle and crown mains at one index each, under a table:
// each meet is held by whole tiers, so no tier's error alone opens one.
const char* const OCTAGON = "g 96 0\ny 8 y\nI 1.54\n"
                            "a -41.00 i 0.00 Z -1.0 n pm\na 90.00 i 0.00 G 1.0 n g\n"
                            "a 40.00 i 0.00 Z 1.0 n cm\na 0.00 i 0.00 Z 0.45 n t\n";

TEST_F(Tool, ToleranceWithoutErrorsGivesTheDesignEveryTime)
{
    Result run = tool("tolerance " + CLASSIC + QUICK + " --angle-error 0 --tilt 0,20");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    ASSERT_EQ(j["tilts"].size(), 2u);
    for (const json& tilt : j["tilts"])
        for (const char* figure : {"iso", "cos", "windowing", "see_through"}) {
            SCOPED_TRACE(figure);
            const json& f = tilt[figure];
            const double design = f["design"].get<double>();
            EXPECT_NEAR(f["mean"].get<double>(), design, 1e-9);
            EXPECT_NEAR(f["sd"].get<double>(), 0, 1e-9);
            EXPECT_NEAR(f["p5"].get<double>(), design, 1e-9);
            EXPECT_NEAR(f["p95"].get<double>(), design, 1e-9);
        }
    const json& gap = j["largest_gap_mm"];
    EXPECT_LT(gap["design"].get<double>(), 1e-5);
    EXPECT_DOUBLE_EQ(gap["mean"].get<double>(), gap["design"].get<double>());
    EXPECT_DOUBLE_EQ(gap["p95"].get<double>(), gap["design"].get<double>());
}

// The same seed gives the same figures; another seed others.
TEST_F(Tool, ToleranceIsTheSameForTheSameSeed)
{
    Result first = tool("tolerance " + CLASSIC + QUICK + " --seed 5 --index-error 0.2");
    Result again = tool("tolerance " + CLASSIC + QUICK + " --seed 5 --index-error 0.2");
    Result other = tool("tolerance " + CLASSIC + QUICK + " --seed 6 --index-error 0.2");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(json::parse(first.out)["tilts"][0]["iso"]["mean"],
              json::parse(other.out)["tilts"][0]["iso"]["mean"]);
}

// Where whole tiers hold each meet, a tier's error opens none but still moves
// the light; on the classic the pavilion mains open their meet with the
// breaks and the girdle, most of all its tiers.
TEST_F(Tool, ToleranceNamesTheTiersThatOpenMeets)
{
    std::string octagon = in_dir("octagon.txt");
    write_file(octagon, OCTAGON);
    Result run = tool("tolerance " + octagon + QUICK);
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    ASSERT_EQ(j["tiers"].size(), 3u);  // the table has no angle to set wrong
    for (const json& tier : j["tiers"]) {
        SCOPED_TRACE(tier["name"].get<std::string>());
        EXPECT_EQ(tier["gap_mm"], 0);
        EXPECT_TRUE(tier["meet"].is_null());
    }
    EXPECT_NE(j["tiers"][0]["figures"]["iso"], 0);

    run = tool("tolerance " + CLASSIC + QUICK);
    ASSERT_EQ(run.status, 0) << run.err;
    j = json::parse(run.out);
    const json& first = j["tiers"][0];
    EXPECT_EQ(first["name"], "pm");
    EXPECT_GT(first["gap_mm"].get<double>(), 0.001);
    std::set<std::string> meet;
    for (const json& facet : first["meet"])
        meet.insert(facet["tier"].get<std::string>());
    EXPECT_EQ(meet, (std::set<std::string>{"pb", "g", "pm"}));
    for (size_t i = 1; i < j["tiers"].size(); i++)
        EXPECT_LE(j["tiers"][i]["gap_mm"], j["tiers"][i - 1]["gap_mm"]);
    EXPECT_GT(j["largest_gap_mm"]["p95"].get<double>(), j["largest_gap_mm"]["mean"].get<double>());
}

TEST_F(Tool, ToleranceRefusals)
{
    const struct {
        std::string options;
        std::string err;
    } cases[] = {
        {"--angle-error -0.1", "orlith-tool: --angle-error takes degrees from 0 to 5\n"},
        {"--index-error 6", "orlith-tool: --index-error takes teeth from 0 to 5\n"},
        {"--depth-error x", "orlith-tool: --depth-error takes millimetres from 0 to 1\n"},
        {"--samples 0", "orlith-tool: --samples takes a whole number from 1 to 100000\n"},
        {"--samples 2.5", "orlith-tool: --samples takes a whole number from 1 to 100000\n"},
        {"--seed -1", "orlith-tool: --seed takes a whole number from 0 to 10^15\n"},
        {"--tilt 95", "orlith-tool: --tilt takes A,B,... or A:B:S with S > 0, at most 1000 "
                      "tilts, each within +-89\n"},
        {"--width-mm 0", "orlith-tool: --width-mm must be between 0.01 and 1000\n"},
    };
    for (const auto& c : cases) {
        Result run = tool("tolerance " + CLASSIC + " " + c.options);
        EXPECT_EQ(run.status, 2) << c.options;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.options;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace

// recut and optimise moving a design to another material with --ri.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

const std::string CLASSIC = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";

// Each command with the work it does besides --ri; a quick search.
const struct {
    const char* name;
    std::string rest;
} COMMANDS[] = {
    {"recut", " --set cm=41"},
    {"optimise", " --evaluations 2 --starts 1 --size 16 --tilt 0 --tiers cm --head 0"},
};

// OUT carries the new R.I., and the figures are of the new material: the
// design before the work in it as well as after.
TEST_F(Tool, RiMovesTheDesignToAnotherMaterial)
{
    for (const auto& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        const std::string out = in_dir("out.txt");
        Result run = tool(std::string(c.name) + " " + CLASSIC + " " + out + c.rest + " --ri 1.76");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(info(out)["refractive_index"], 1.76);
        json j = json::parse(run.out);
        EXPECT_EQ(j["ri"], 1.76);
        const std::string before =
            c.name == std::string("recut") ? "/figures_before/iso" : "/start/figures/tilts/0/iso";
        Result in_corundum = tool("optics " + CLASSIC + " --ri 1.76");
        EXPECT_EQ(j[json::json_pointer(before)], json::parse(in_corundum.out)["tilts"][0]["iso"]);
        std::filesystem::remove(out);
    }
}

TEST_F(Tool, RiOutsideOneToTenIsAUsageError)
{
    for (const auto& c : COMMANDS)
        for (const char* ri : {"0.99", "10.5", "abc", "nan"}) {
            SCOPED_TRACE(std::string(c.name) + " " + ri);
            const std::string out = in_dir("out.txt");
            Result run =
                tool(std::string(c.name) + " " + CLASSIC + " " + out + c.rest + " --ri " + ri);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.substr(0, 45), "orlith-tool: --ri takes a number from 1 to 10");
            EXPECT_FALSE(std::filesystem::exists(out));
        }
}

}  // namespace

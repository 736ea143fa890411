// The bench window's caption against orlith-tool optics with the same
// settings.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "tests/support/designs.h"
#include "tests/support/program_run.h"

namespace {

// The figures of orlith-tool optics for the design file with the options.
nlohmann::json tool_figures(const TempDir& dir, const std::string& design,
                            const std::string& options)
{
    const std::string out = dir.file("optics.json");
    // The quotes keep a path with spaces as one word for the shell, while the options stay outside
    // them so that they split into separate arguments.
    const std::string command =
        "'" ORLITH_TOOL "' optics '" + design + "' " + options + " > '" + out + "'";
    // A function that returns a value cannot use ASSERT_EQ, so after a failed command the code
    // still goes on to the parse.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // With exceptions off, bad JSON parses to a discarded value, and it is the lookup of "tilts"
    // in it that throws and fails the test.
    return nlohmann::json::parse(read_file(out), nullptr, false)["tilts"][0];
}

TEST(Bench, TheCaptionGivesTheToolsFiguresForTheSettings)
{
    TempDir dir;
    Stone stone;
    designs::round_brilliant(stone);
    const std::string design = dir.file("brilliant.orl");
    // The tool is a separate process and reads the stone from this file, while the caption comes
    // from the stone in memory.
    ASSERT_EQ(save_project(stone, design), 0);
    struct Row {
        BenchSettings bench;
        const char* options;  // the same for orlith-tool optics
        const char* settings_line;
        const char* light_line;
    };
    // The light has no counterpart in the options: ISO and COS are compared in every row,
    // whichever light is set. The degree sign is the single byte B0.
    const Row rows[] = {
        {{}, "", "tilt 0\xB0  head 0\xB0", "pavilion dark, ISO light"},
        {{BENCH_COS, false, 20, 0},
         "--tilt 20",
         "tilt 20\xB0  head 0\xB0",
         "pavilion dark, COS light"},
        {{BENCH_BANDS, true, 45, 15},
         "--tilt 45 --head 15 --pavilion lit",
         "tilt 45\xB0  head 15\xB0",
         "pavilion lit, contrast bands"},
    };
    for (const Row& r : rows) {
        ViewStone s = view_stone(stone);
        s.bench = r.bench;
        std::vector<std::string> lines;
        ASSERT_EQ(view_lines(s, 0, lines, nullptr), 1);
        ASSERT_EQ(lines.size(), 4u) << r.options;
        double iso = -1, cos = -1;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "ISO %lf%%   COS %lf%%", &iso, &cos), 2)
            << lines[0];
        const nlohmann::json tool = tool_figures(dir, design, r.options);
        // Both sides must be percentages: 85.0 in the caption passes against 85.04, but not
        // against 0.85.
        EXPECT_NEAR(iso, tool["iso"].get<double>(), 0.1) << r.options;
        EXPECT_NEAR(cos, tool["cos"].get<double>(), 0.1) << r.options;
        double see_through = -1;
        ASSERT_EQ(std::sscanf(lines[1].c_str(), "see_through %lf%%", &see_through), 1) << lines[1];
        EXPECT_NEAR(see_through, tool["see_through"].get<double>(), 0.1) << r.options;
        EXPECT_EQ(lines[2], r.settings_line);
        EXPECT_EQ(lines[3], r.light_line);
    }
}

}  // namespace

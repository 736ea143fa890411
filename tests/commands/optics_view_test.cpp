// The face-up view's picture written when build/orlith ends (--optics-snap),
// against orlith-tool render of the backup the program leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/commands.h"
#include "tests/support/program_run.h"

namespace {

// A crown tier into the brilliant (its cut-off warning passed with a blank),
// and the quit that the unsaved change makes a question.
constexpr const char* CUT_TIER =
    "a30{Enter}i2{Enter}q0{Enter}0.9{Enter}0.1{Enter}y{Enter} {snap cut.txt}";
constexpr const char* QUIT = "Qy{Enter}";

const std::string BRILLIANT = ORLITH_SOURCE_DIR "/examples/round-brilliant.txt";

// Runs the program on the round brilliant example with --optics-snap view.png.
ProgramRun run_with_snap(const TempDir& dir, const std::string& keys)
{
    return run_orlith(dir, keys, "--optics-snap view.png " + BRILLIANT);
}

std::string tool_render(const TempDir& dir, const std::string& design, const std::string& png)
{
    const std::string command =
        "cd '" + dir.path.string() + "' && '" ORLITH_TOOL "' render " + design + " " + png;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_file(dir.file(png));
}

TEST(OpticsSnap, IsTheToolsRenderOfTheBackupTheExitLeaves)
{
    struct Case {
        const char* name;
        std::string keys;
    };
    const Case cases[] = {
        {"a tier cut last", std::string(CUT_TIER) + QUIT},
        {"a command that changed nothing last", std::string(CUT_TIER) + "t" + QUIT},
    };
    std::string first;
    for (const Case& c : cases) {
        TempDir dir;
        const ProgramRun run = run_with_snap(dir, c.keys);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.errors;
        EXPECT_NE(read_file(dir.file("cut.txt")).find("cut: 81 facets"), std::string::npos)
            << c.name;
        const std::string view = read_file(dir.file("view.png"));
        ASSERT_FALSE(view.empty()) << c.name;
        EXPECT_TRUE(view == tool_render(dir, "ORLITH.BAK", "tool.png")) << c.name;
        EXPECT_FALSE(view == tool_render(dir, BRILLIANT, "before.png"))
            << c.name << ": the cut is not in the view";
        if (first.empty())
            first = view;
        EXPECT_TRUE(view == first) << c.name;
    }
}

TEST(OpticsSnap, IsWrittenWhenTheScriptRunsOut)
{
    TempDir quit, ran_out;
    ASSERT_EQ(run_with_snap(quit, std::string(CUT_TIER) + QUIT).status, 0);
    const ProgramRun run = run_with_snap(ran_out, CUT_TIER);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(read_file(ran_out.file("view.png")) == read_file(quit.file("view.png")));
}

TEST(OpticsSnap, NoPictureLeavesTheFileAndSaysWhy)
{
    struct Case {
        std::string arguments;
        const char* keys;
        const char* error;
        int status;  // a refused stone is no failure; a file that cannot be written is
    };
    const Case cases[] = {
        // A new design, empty, with its notice to pass.
        {"--optics-snap view.png", "xQ", "Stone is not closed: optics needs a crown and a pavilion",
         0},
        {"--optics-snap missing/view.png " + BRILLIANT, "Q", "orlith: cannot write ", 4},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("view.png"), "an earlier picture");
        const ProgramRun run = run_orlith(dir, c.keys, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
        EXPECT_EQ(read_file(dir.file("view.png")), "an earlier picture");
    }
}

// A link another user planted in a shared sticky folder, pointing at a file
// of the user's yet to be made: refused as such, nothing made.
TEST(OpticsSnap, ThroughALinkAnotherUserPlantedIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to chown it";
    TempDir dir;
    const std::string shared = dir.file("shared"), victim = dir.file("victim.png");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/view.png";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
    const ProgramRun run = run_orlith(dir, "Q", "--optics-snap shared/view.png " + BRILLIANT);
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.errors.find("view.png is a link owned by another user"), std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(victim));
}

TEST(OpticsSnap, WrongOptionsAreRefusedBeforeTheStart)
{
    const char* const wrong[] = {"--optics", "--bench", "--optics-snap view.bmp", "--optics-snap"};
    for (const char* arguments : wrong) {
        TempDir dir;
        const ProgramRun run = run_orlith(dir, "Q", arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.errors.find("orlith: "), std::string::npos) << arguments;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ORLITH.BAK"))) << arguments;
    }
}

}  // namespace

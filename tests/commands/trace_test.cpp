// The w command in the loop, and the screen dump keys end to end through
// build/orlith with the printer port as --printer gives it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "tests/support/designs.h"
#include "tests/support/program_run.h"

namespace {

// Takes one w per turn from the queued www and copies the raster after it, so screens[0] and
// screens[2] show the first and third trace. Their equality alone would also hold if w drew
// nothing, which is why the first two screens must differ.
TEST(TraceCommand, EveryOtherTraceLeavesTheScreenAsItWas)
{
    TempDir dir;
    start_headless(dir, "www");
    auto p = std::make_unique<Program>();
    designs::round_brilliant(p->stone);
    p->loop.backup_path = dir.file("ORLITH.BAK");
    connect_program(*p);
    redraw(p->stone, 1);
    screen_move_to(250, 100);  // in TOP, over the crown
    std::vector<std::vector<uint8_t>> screens;
    for (int i = 0; i < 3; i++) {
        // A false turn leaves the test here, so screens has its three entries when they are
        // indexed below.
        ASSERT_TRUE(command_turn(*p));
        screens.push_back(raster.pixels);
    }
    EXPECT_NE(screens[0], screens[1]);
    EXPECT_EQ(screens[0], screens[2]);
    EXPECT_EQ(p->stone.saved, 1);  // the design is untouched
}

// The round brilliant saved in dir as brilliant.orl.
void save_brilliant(const TempDir& dir)
{
    Stone stone;
    designs::round_brilliant(stone);
    // ASSERT_EQ returns from this helper only. The calling test goes on to its run, already marked
    // as failed.
    ASSERT_EQ(save_project(stone, dir.file("brilliant.orl")), 0);
}

TEST(DumpKeys, FunctionKeyTenAndBarDumpToThePrinterAndToAFileAlike)
{
    TempDir dir;
    save_brilliant(dir);
    // F10 and | open the same dump command; h then sends to the printer port and H asks for a file
    // name. Each snapshot is taken while the message waits, and the {Enter} after it is the any
    // key.
    const ProgramRun run = run_orlith(
        dir, "{F10}h{Enter}{snap port.txt}{Enter}|H{Enter}dump.pcl{Enter}{snap file.txt}{Enter}Q",
        "--printer port.prn brilliant.orl");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(snapshot_prompt(dir, "port.txt"), field_line("prompt", "Dump done <any key>"));
    EXPECT_EQ(snapshot_prompt(dir, "file.txt"), field_line("prompt", "Dump done <any key>"));
    const std::string port = read_file(dir.file("port.prn")),
                      file = read_file(dir.file("dump.pcl"));
    // Prints only false on a mismatch, where EXPECT_EQ would print both binary dumps.
    EXPECT_TRUE(port == file);
    EXPECT_EQ(port.substr(0, 7), "\033*p128X");
    EXPECT_EQ(port.substr(port.size() - 5), "\033*rB\n");  // one byte 10 at the end
}

TEST(DumpKeys, FailedOrDeclinedDumpSaysSoAndLeavesFilesAndDesignAlone)
{
    struct Case {
        const char* keys;
        const char* printer;
        const char* prompt;  // shown after the dump, before the next key
    };
    // The first case answers n to replacing the existing dump.pcl and gets no message, so no
    // {Enter} follows its snapshot. The others fail on a missing directory or on a printer command
    // that exits with 3.
    const Case cases[] = {
        {"|H{Enter}dump.pcl{Enter}n{Enter}{snap after.txt}Q", "port.prn", ""},
        {"|H{Enter}no/dump.pcl{Enter}{snap after.txt}{Enter}Q", "port.prn",
         "Can't open output file <any key>"},
        {"|h{Enter}{snap after.txt}{Enter}Q", "'|exit 3'", "Printer error <any key>"},
        {"|h{Enter}{snap after.txt}{Enter}Q", "no/port.prn", "Cannot open lpt1 <any key>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        save_brilliant(dir);
        write_file(dir.file("dump.pcl"), "an older dump");
        const ProgramRun run =
            run_orlith(dir, c.keys, std::string("--printer ") + c.printer + " brilliant.orl");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(snapshot_prompt(dir, "after.txt"), field_line("prompt", c.prompt));
        EXPECT_EQ(read_file(dir.file("dump.pcl")), "an older dump");
        // The first two cases name port.prn as printer but dump with H, so the port must not even
        // be created.
        EXPECT_FALSE(std::filesystem::exists(dir.file("port.prn")));
        EXPECT_EQ(read_file(dir.file("ORLITH.BAK")), read_file(dir.file("brilliant.orl")));
    }
}

}  // namespace

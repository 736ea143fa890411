// The command loop in process on the headless host: the quit question, zoom,
// the warning after facets were cut off, and recovery from Esc in a long cut.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "tests/support/designs.h"
#include "tests/support/headless_session.h"
#include "tests/support/inspect.h"

namespace {

// A program on the headless host with the round brilliant cut (with silent
// hooks, so the script's keys are left for the test) and the backup in dir.
std::unique_ptr<Program> brilliant_program(const TempDir& dir, const std::string& keys)
{
    start_headless(dir, keys);
    auto p = std::make_unique<Program>();
    designs::round_brilliant(p->stone);
    p->loop.backup_path = dir.file("ORLITH.BAK");
    connect_program(*p);
    redraw(p->stone, 1);
    return p;
}

using inspect::Plane;
using inspect::planes_of;

TEST(Loop, QuitAsksOnlyWhenFacetsAreUnsaved)
{
    TempDir dir;
    auto p = brilliant_program(dir, "Q{snap " + dir.file("question.txt") +
                                        "}n{Enter}{Esc}{Esc}Qyes{Enter}QQ");
    p->stone.saved = 0;
    EXPECT_TRUE(command_turn(*p));   // "n"
    EXPECT_TRUE(command_turn(*p));   // Esc, then Esc at the question
    EXPECT_FALSE(command_turn(*p));  // "yes"
    const std::string question = read_file(dir.file("question.txt"));
    EXPECT_NE(question.find(field_line("status", "Q")), std::string::npos);
    EXPECT_NE(question.find(field_line("prompt", "Not saved. Quit anyway (y for yes)?")),
              std::string::npos);

    p->stone.saved = 1;
    EXPECT_FALSE(command_turn(*p));
    p->stone.saved = 0;
    clear_stone(p->stone);
    EXPECT_FALSE(command_turn(*p));
}

TEST(Loop, ZoomEnlargesTheViewUnderTheCursorAndKeepsItsModelPoint)
{
    TempDir dir;
    auto p = brilliant_program(dir, "zz");
    const ModelPoint before = screen_to_model(520, 100);  // in SIDE
    ASSERT_EQ(before.view, VIEW_SIDE);
    screen_move_to(520, 100);

    EXPECT_TRUE(command_turn(*p));
    EXPECT_EQ(display.zoomed, 1);
    EXPECT_EQ(display.zoom_view, VIEW_SIDE);
    ModelPoint after = screen_to_model(display.pen_x, display.pen_y);
    EXPECT_NEAR(after.point.y, before.point.y, 1e-9);
    EXPECT_NEAR(after.point.z, before.point.z, 1e-9);

    EXPECT_TRUE(command_turn(*p));
    EXPECT_EQ(display.zoomed, 0);
    after = screen_to_model(display.pen_x, display.pen_y);
    EXPECT_EQ(after.view, VIEW_SIDE);
    EXPECT_NEAR(after.point.y, before.point.y, 1e-9);
    EXPECT_NEAR(after.point.z, before.point.z, 1e-9);
}

TEST(Loop, FacetsCutOffAreReportedAfterTheyWereRemoved)
{
    struct Case {
        double table_height;  // a new horizontal facet at this z
        int facets_left;      // more or fewer than before
        const char* warning;
    };
    const Case cases[] = {
        {0.31, 0, "Warning: 1 facet cut off!"},      // takes the old table's place
        {0.01, -32, "Warning: 33 facets cut off!"},  // the whole crown
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The snapshot is released late so that only the message's wait for a key takes it.
        auto p = brilliant_program(dir, "{wait 100000}{snap " + dir.file("warning.txt") + "}x");
        const int facets = p->stone.facet_count;
        cut_tier(p->stone, 0, 0, c.table_height, nullptr);
        post_command_steps(*p, 'a');
        EXPECT_EQ(p->stone.facet_count, facets + c.facets_left);
        EXPECT_EQ(p->stone.cutoff_count, 0);
        EXPECT_NE(read_file(dir.file("warning.txt"))
                      .find(field_line("prompt", std::string(c.warning) + " <any key>")),
                  std::string::npos)
            << c.warning;
    }
}

TEST(Loop, EscDuringALongCutRestoresTheBackup)
{
    TempDir dir;
    auto p = brilliant_program(dir, "{wait 30}{Esc}");
    const std::vector<Plane> before = planes_of(p->stone);
    save_backup(*p);
    // A change in progress keeps the backup from before it; recovery ends the
    // change and closes the file a command had open.
    p->loop.change_in_progress = 1;
    p->loop.open_file.reset(std::fopen(dir.file("listing.txt").c_str(), "w"));

    cut_input(p->stone, p->pending, {.kind = CUT_ANGLE, .angle = 30});
    cut_input(p->stone, p->pending, {.kind = CUT_INDEX, .index = 2});
    EXPECT_THROW(cut_input(p->stone, p->pending, {.kind = CUT_POINT, .point = {0.5, 0.5, 0.25}}),
                 Interrupted);
    EXPECT_NE(planes_of(p->stone), before);  // the cut was under way
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "Interrupted")), std::string::npos);

    recover(*p);
    EXPECT_EQ(planes_of(p->stone), before);
    EXPECT_EQ(p->loop.change_in_progress, 0);
    EXPECT_EQ(p->loop.open_file, nullptr);
    EXPECT_EQ(p->pending.point_count, 0);
    EXPECT_FALSE(p->pending.angle_given);
}

TEST(Loop, EveryCutWritesTheBackupFirst)
{
    TempDir dir;
    auto p = brilliant_program(dir, "");
    p->stone.saved = 1;
    const int facets = p->stone.facet_count;
    cut_input(p->stone, p->pending, {.kind = CUT_ANGLE, .angle = 30});
    cut_input(p->stone, p->pending, {.kind = CUT_INDEX, .index = 2});
    cut_input(p->stone, p->pending, {.kind = CUT_POINT, .point = {0.5, 0.5, 0.25}});
    EXPECT_EQ(p->stone.saved, 0);
    Stone backup;
    restore_project(backup, p->loop.backup_path);
    EXPECT_EQ(backup.facet_count, facets);
    EXPECT_GT(p->stone.facet_count, facets);
}

TEST(Loop, UndoAndRecoveryUseTheCopyInMemoryWhereTheBackupCannotBeWritten)
{
    TempDir dir;
    auto p = brilliant_program(dir, "{snap " + dir.file("message.txt") + "}xx");
    // A directory in the backup's place: no write can replace it, and no
    // read can restore from it.
    p->loop.backup_path = dir.file("folder");
    std::filesystem::create_directory(p->loop.backup_path);
    const std::vector<Plane> before = planes_of(p->stone);
    for (void (*restore)(Program&) : {+[](Program& q) { undo_command(q, 'u'); }, recover}) {
        cut_input(p->stone, p->pending, {.kind = CUT_ANGLE, .angle = 30});
        cut_input(p->stone, p->pending, {.kind = CUT_INDEX, .index = 2});
        cut_input(p->stone, p->pending, {.kind = CUT_POINT, .point = {0.5, 0.5, 0.25}});
        ASSERT_NE(planes_of(p->stone), before);
        restore(*p);
        EXPECT_EQ(planes_of(p->stone), before);
    }
    // The prompt line shows as much of it as fits.
    EXPECT_NE(read_file(dir.file("message.txt"))
                  .find("prompt: Backup file not written: undo uses the copy in memory"),
              std::string::npos);
}

}  // namespace

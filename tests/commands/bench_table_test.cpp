// The bench's tier table and the re-cut its Enter asks for, in process: the
// same planes as orlith-tool recut with the same --set, one step of the
// history, and a refusal that leaves the design and the history as they were.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/commands.h"
#include "tests/support/command_session.h"
#include "tests/support/designs.h"

namespace {

void read_example(Stone& stone, const char* name)
{
    FILE* in = std::fopen((std::string(ORLITH_SOURCE_DIR "/examples/") + name).c_str(), "r");
    ASSERT_TRUE(in) << name;
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    purge_cut_off(stone);
}

// The number of the tier the table calls label.
int16_t tier_named(const Stone& stone, const std::string& label)
{
    for (const BenchTier& t : bench_table(stone, "").tiers)
        if (t.label == label)
            return t.tier;
    ADD_FAILURE() << "no tier " << label << " in the table";
    return 0;
}

// The design that orlith-tool recut writes for the design file with --set.
void tool_recut(const TempDir& dir, const std::string& design, const std::string& set, Stone& out)
{
    const std::string cut = dir.file("tool.orl");
    const std::string command = "'" ORLITH_TOOL "' recut '" + design + "' '" + cut +
                                "' --to bin --set " + set + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    out.hooks = silent_hooks();
    ASSERT_EQ(restore_project(out, cut), 0);
}

void expect_same_planes(const Stone& a, const Stone& b)
{
    ASSERT_EQ(a.facet_count, b.facet_count);
    int i = 0;
    for (const Facet *f = a.first, *g = b.first; f && g; f = f->next, g = g->next, i++) {
        EXPECT_EQ(f->tier, g->tier) << "facet " << i;
        EXPECT_NEAR(f->a, g->a, 1e-12 * std::fabs(g->a) + 1e-12) << "facet " << i;
        EXPECT_NEAR(f->b, g->b, 1e-12 * std::fabs(g->b) + 1e-12) << "facet " << i;
        EXPECT_NEAR(f->c, g->c, 1e-12 * std::fabs(g->c) + 1e-12) << "facet " << i;
    }
}

TEST(BenchTable, ListsEachTierWithItsNumberAngleCountAndIndexes)
{
    Stone stone;
    read_example(stone, "round-brilliant.txt");
    const BenchTable table = bench_table(stone, "a note");
    ASSERT_EQ(table.tiers.size(), 7u);
    EXPECT_EQ(table.tiers[0].label, "P1");
    EXPECT_EQ(table.tiers[0].text, " 1 P1      -41.00   8  64-8-16-24-32-40-48-56");
    EXPECT_EQ(table.tiers[1].text.substr(0, 21), " 2 G        90.00  16");
    EXPECT_EQ(table.tiers[4].text, " 5 T         0.00   1  Table");
    EXPECT_EQ(table.proportions, "T/W = 0.594  C/W = 0.139  P/W = 0.435");
    EXPECT_EQ(table.note, "a note");
}

// The table's Enter on a tier cut to the others' meets: the followers move
// as the tool moves them, the design is one step further in the history,
// and Ctrl+Z gives the design back.
TEST(BenchTable, ReCutsAsTheToolDoesInOneStep)
{
    struct Row {
        const char* design;
        const char* tier;
        const char* answer;  // typed in the table
        const char* set;     // the same for orlith-tool recut
        const char* note;
    };
    const Row rows[] = {
        {"round-brilliant.txt", "P1", "-41.5", "P1=-41.5", "Tier P1 at -41.50; follow: P2 -"},
        // No sign: the tier's own side of the girdle.
        {"round-brilliant.txt", "P1", "41.5", "P1=-41.5", "Tier P1 at -41.50; follow: P2 -"},
        {"srb-highlight-breaks.txt", "cm", "33", "cm=33", "Tier cm at 33.00; follow: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.design) + " " + r.tier + " " + r.answer);
        CommandSession session([&](Stone& s) { read_example(s, r.design); });
        Program& p = *session.program;
        const std::string design = session.dir.file("design.orl");
        ASSERT_EQ(save_project(p.stone, design), 0);
        const std::string before = project_bytes(p.stone);
        const size_t states = p.loop.history.states.size();

        ASSERT_EQ(bench_recut(p, tier_named(p.stone, r.tier), r.answer), BENCH_RECUT_DONE)
            << p.loop.bench_note;
        EXPECT_EQ(p.loop.bench_note.rfind(r.note, 0), 0u) << p.loop.bench_note;
        Stone tool;
        tool_recut(session.dir, design, r.set, tool);
        expect_same_planes(p.stone, tool);
        EXPECT_EQ(p.loop.history.states.size(), states + 1);
        EXPECT_EQ(p.stone.saved, 0);

        history_command(p, KEY_CTRL_Z);
        EXPECT_TRUE(project_bytes(p.stone) == before) << "the design changed";
    }
}

TEST(BenchTable, ARefusalLeavesTheDesignAndTheHistoryAsTheyWere)
{
    struct Row {
        const char* tier;
        const char* answer;
        const char* note;  // its start
    };
    const Row rows[] = {
        {"P1", "-60", "Tier P1 vanishes at these angles"},
        {"C1", "50", "Tier T vanishes at these angles"},
        {"P1", "+41", "Bad angle for tier P1"},  // a pavilion tier above the girdle
        {"C1", "abc", "Bad angle for tier C1"},
        {"C1", "95", "Bad angle for tier C1"},
    };
    CommandSession session([](Stone& s) { read_example(s, "round-brilliant.txt"); });
    Program& p = *session.program;
    save_backup(p);  // a history with a step in it
    const std::string before = project_bytes(p.stone);
    const std::deque<std::string> states = p.loop.history.states;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.tier) + " " + r.answer);
        EXPECT_EQ(bench_recut(p, tier_named(p.stone, r.tier), r.answer), BENCH_REFUSED);
        EXPECT_EQ(p.loop.bench_note.rfind(r.note, 0), 0u) << p.loop.bench_note;
        EXPECT_TRUE(project_bytes(p.stone) == before) << "the design changed";
        EXPECT_TRUE(p.loop.history.states == states) << "the history changed";
    }
    // Nothing typed asks nothing, and says nothing new.
    p.loop.bench_note = "kept";
    EXPECT_EQ(bench_recut(p, tier_named(p.stone, "P1"), ""), BENCH_NO_ANSWER);
    EXPECT_EQ(p.loop.bench_note, "kept");
    EXPECT_TRUE(project_bytes(p.stone) == before) << "the design changed";
}

TEST(BenchTable, AnOpenStoneIsRefusedWithTheViewsReason)
{
    CommandSession session([](Stone& s) {
        designs::cut_through(s, -41, 0, 1, -0.02, "Main");  // a pavilion and no crown
        designs::cut_through(s, 90, 0, 1, 0, "Girdle");
    });
    Program& p = *session.program;
    const BenchTable table = bench_table(p.stone, "");
    ASSERT_FALSE(table.tiers.empty());
    EXPECT_EQ(bench_recut(p, table.tiers[0].tier, "30"), BENCH_REFUSED);
    EXPECT_EQ(p.loop.bench_note, NOT_CLOSED_TEXT);
}

}  // namespace

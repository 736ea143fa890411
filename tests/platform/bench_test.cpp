// The bench window's keys, the settings they leave and the tier table they
// steer.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"

namespace {

constexpr int UP = EXTENDED + SCAN_UP, DOWN = EXTENDED + SCAN_DOWN;

// "T12" for tier 12.
std::string tier_label(int tier)
{
    std::string label = "T";
    return label.append(std::to_string(tier));
}

TEST(Bench, KeysChooseTheLightThePavilionTheTiltAndTheHead)
{
    struct Row {
        std::vector<int> keys;
        BenchSettings expected;  // light, pavilion lit, tilt, head
        bool last_changed;       // the last key changed the settings
    };
    const Row rows[] = {
        {{'c'}, {BENCH_COS, false, 0, 0}, true},
        {{'c', 'a'}, {BENCH_BANDS, false, 0, 0}, true},
        {{'a', 'i'}, {BENCH_ISO, false, 0, 0}, true},
        {{'i'}, {BENCH_ISO, false, 0, 0}, false},
        {{'p'}, {BENCH_ISO, true, 0, 0}, true},
        {{'p', 'p'}, {BENCH_ISO, false, 0, 0}, true},
        {{UP, UP, DOWN}, {BENCH_ISO, false, 5, 0}, true},
        {{DOWN}, {BENCH_ISO, false, 0, 0}, false},  // no lower than 0
        {std::vector<int>(9, UP), {BENCH_ISO, false, 45, 0}, true},
        {std::vector<int>(10, UP), {BENCH_ISO, false, 45, 0}, false},  // no higher than 45
        {{'h'}, {BENCH_ISO, false, 0, 10}, true},
        {{'h', 'h'}, {BENCH_ISO, false, 0, 15}, true},
        {{'h', 'h', 'h'}, {BENCH_ISO, false, 0, 0}, true},
        {{'x'}, {BENCH_ISO, false, 0, 0}, false},
        {{'Q'}, {BENCH_ISO, false, 0, 0}, false},  // the design window's keys do nothing here
    };
    for (const Row& r : rows) {
        BenchSettings s;
        bool changed = false;
        for (int key : r.keys)
            changed = apply_bench_key(s, key);
        SCOPED_TRACE(testing::Message()
                     << "after " << r.keys.size() << " keys, the first " << r.keys[0]);
        EXPECT_EQ(s.light, r.expected.light);
        EXPECT_EQ(s.pavilion_lit, r.expected.pavilion_lit);
        EXPECT_EQ(s.tilt_deg, r.expected.tilt_deg);
        EXPECT_EQ(s.head_deg, r.expected.head_deg);
        EXPECT_EQ(changed, r.last_changed);
    }
}

// Tab gives Up and Down to the table; Enter asks for the selected tier's
// angle, which the question's keys type until Enter answers or Esc forgets.
TEST(Bench, TheTablesKeysSelectATierAndAskForItsAngle)
{
    constexpr int TAB = KEY_TAB, ENTER = KEY_ENTER, ESC = KEY_ESC, BKSP = KEY_BKSP;
    struct Row {
        std::vector<int> keys;
        BenchTableKey last;  // what the last key did
        bool on_table, asking;
        int selected;
        const char* answer;
    };
    const Row rows[] = {
        {{UP}, TABLE_KEY_NOT_TAKEN, false, false, 0, ""},  // the tilt's
        {{ENTER}, TABLE_KEY_NOT_TAKEN, false, false, 0, ""},
        {{TAB}, TABLE_KEY_TAKEN, true, false, 0, ""},
        {{TAB, TAB}, TABLE_KEY_TAKEN, false, false, 0, ""},
        {{TAB, DOWN, DOWN}, TABLE_KEY_TAKEN, true, false, 2, ""},
        {{TAB, DOWN, DOWN, DOWN, DOWN}, TABLE_KEY_TAKEN, true, false, 2, ""},  // three rows
        {{TAB, DOWN, UP, UP}, TABLE_KEY_TAKEN, true, false, 0, ""},
        {{TAB, 'c'}, TABLE_KEY_NOT_TAKEN, true, false, 0, ""},  // the light's
        {{TAB, DOWN, ENTER}, TABLE_KEY_TAKEN, true, true, 1, ""},
        {{TAB, ENTER, '-', '4', '1', '.', '5', 'x', UP}, TABLE_KEY_TAKEN, true, true, 0, "-41.5"},
        {{TAB, ENTER, '4', '2', BKSP, '1'}, TABLE_KEY_TAKEN, true, true, 0, "41"},
        {{TAB, ENTER, '4', ENTER}, TABLE_KEY_ANSWERED, true, false, 0, "4"},
        {{TAB, ENTER, '4', ESC}, TABLE_KEY_TAKEN, true, false, 0, "4"},
        {{TAB, ESC}, TABLE_KEY_NOT_TAKEN, true, false, 0, ""},  // the window's: focus back
    };
    for (const Row& r : rows) {
        BenchTableKeys k;
        BenchTableKey last = TABLE_KEY_NOT_TAKEN;
        for (int key : r.keys)
            last = apply_table_key(k, key, 3);
        SCOPED_TRACE(testing::Message() << r.keys.size() << " keys, the last " << r.keys.back());
        EXPECT_EQ(last, r.last);
        EXPECT_EQ(k.on_table, r.on_table);
        EXPECT_EQ(k.asking, r.asking);
        EXPECT_EQ(k.selected, r.selected);
        EXPECT_EQ(k.answer, r.answer);
    }
    BenchTableKeys empty;
    apply_table_key(empty, KEY_TAB, 0);
    EXPECT_EQ(apply_table_key(empty, KEY_ENTER, 0), TABLE_KEY_NOT_TAKEN) << "no tier to ask of";
}

// The rows round the selected one, marked while the keys are the table's,
// and the question in place of the note while it is asked.
TEST(Bench, TheTableShowsTheRowsRoundTheSelectionAndTheQuestion)
{
    BenchTable table;
    table.heading = "heading";
    for (int t = 1; t <= 25; t++)
        table.tiers.push_back({int16_t(t), tier_label(t), "row " + std::to_string(t)});
    table.proportions = "T/W";
    table.note = "the note";
    BenchTableKeys k;
    std::vector<std::string> lines = bench_table_lines(table, k);
    ASSERT_EQ(lines.size(), size_t(BENCH_TABLE_ROWS + 4));
    EXPECT_EQ(lines[0], "Up/Down the tilt, Tab the tier table");
    EXPECT_EQ(lines[1], "  heading");
    EXPECT_EQ(lines[2], "  row 1");
    EXPECT_EQ(lines[BENCH_TABLE_ROWS + 1], "  row 10");
    EXPECT_EQ(lines[BENCH_TABLE_ROWS + 2], "T/W");
    EXPECT_EQ(lines.back(), "the note");

    k = {true, 19, true, "33"};
    lines = bench_table_lines(table, k);
    EXPECT_EQ(lines[0], "Up/Down a tier, Enter its angle, Tab the tilt");
    EXPECT_EQ(lines[2], "  row " + std::to_string(20 - BENCH_TABLE_ROWS / 2));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> row 20"), lines.end());
    EXPECT_EQ(lines.back(), "New angle for tier T20? 33");

    k.selected = 24;  // the last rows fill the window
    lines = bench_table_lines(table, k);
    EXPECT_EQ(lines[BENCH_TABLE_ROWS + 1], "> row 25");
    EXPECT_EQ(lines[2], "  row " + std::to_string(26 - BENCH_TABLE_ROWS));
}

// Enter's answer becomes the request for the program, announced once and
// again after a key while it waits; a question of a tier the design lost
// is forgotten, so that no other tier is re-cut.
TEST(Bench, TheAnswerIsARequestForTheTierAskedOf)
{
    BenchTable table;
    for (int16_t t : {1, 2, 3})
        table.tiers.push_back({t, tier_label(t), ""});
    bench_show_table(table);
    for (int key : {KEY_TAB, DOWN, KEY_ENTER, int('4'), int('1'), KEY_ENTER})
        EXPECT_TRUE(bench_key(key)) << key;
    EXPECT_TRUE(bench_announcement_due(false));
    EXPECT_FALSE(bench_announcement_due(false)) << "announced once";
    EXPECT_TRUE(bench_announcement_due(true)) << "again after a key while it waits";
    const BenchRequest request = take_bench_request();
    EXPECT_TRUE(request.waiting);
    EXPECT_EQ(request.tier, 2);
    EXPECT_EQ(request.answer, "41");
    EXPECT_FALSE(take_bench_request().waiting);
    EXPECT_FALSE(bench_announcement_due(true)) << "nothing waits";

    bench_key(KEY_ENTER);  // asks of T2 again
    table.tiers.erase(table.tiers.begin() + 1);
    bench_show_table(table);
    EXPECT_EQ(bench_table_shown().back(), "") << "the question forgotten";
    EXPECT_FALSE(bench_key('5')) << "typed into no question";
    EXPECT_TRUE(bench_key(KEY_ENTER));
    EXPECT_EQ(bench_table_shown().back(), "New angle for tier T3? ");
    EXPECT_TRUE(bench_key(KEY_ESC));
    EXPECT_FALSE(take_bench_request().waiting);
    EXPECT_FALSE(bench_key(KEY_ESC)) << "Esc is the window's again";
}

}  // namespace

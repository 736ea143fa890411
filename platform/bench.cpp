// ---- bench.cpp: what the bench window's keys chose, and its tier table --------

#include <algorithm>
#include <mutex>

#include "platform/host.h"

namespace {

constexpr int TILT_STEP_DEG = 5;
constexpr int TILT_MOST_DEG = 45;  // past it the crown hides most of the pavilion
constexpr int HEAD_CYCLE_DEG[] = {0, 10, 15};

std::mutex lock;  // guards settings: the worker reads them while the window's keys change them
BenchSettings settings;
void (*listener)() = nullptr;

int next_head(int head)
{
    const int n = int(std::size(HEAD_CYCLE_DEG));
    for (int i = 0; i < n; i++)
        if (HEAD_CYCLE_DEG[i] == head)
            return HEAD_CYCLE_DEG[(i + 1) % n];
    return HEAD_CYCLE_DEG[0];
}

}  // namespace

bool apply_bench_key(BenchSettings& s, int key)
{
    const BenchSettings before = s;
    switch (key) {
    case 'i':
        s.light = BENCH_ISO;
        break;
    case 'c':
        s.light = BENCH_COS;
        break;
    case 'a':
        s.light = BENCH_BANDS;
        break;
    case 'p':
        s.pavilion_lit = !s.pavilion_lit;
        break;
    case 'h':
        s.head_deg = next_head(s.head_deg);
        break;
    case EXTENDED + SCAN_UP:
        s.tilt_deg = std::min(s.tilt_deg + TILT_STEP_DEG, TILT_MOST_DEG);
        break;
    case EXTENDED + SCAN_DOWN:
        s.tilt_deg = std::max(s.tilt_deg - TILT_STEP_DEG, 0);
        break;
    default:
        break;
    }
    return s.light != before.light || s.pavilion_lit != before.pavilion_lit ||
           s.head_deg != before.head_deg || s.tilt_deg != before.tilt_deg;
}

BenchSettings bench_settings()
{
    std::lock_guard<std::mutex> guard(lock);
    return settings;
}

void set_bench_listener(void (*changed)())
{
    listener = changed;
}

// ---- the tier table ----------------------------------------------------------

namespace {

// The table and its keys, on the program's thread alone.
struct TableState {
    BenchTable table;
    BenchTableKeys keys;
    BenchRequest request;
    bool announced = true;  // the request's key was put among the typed ones
};
TableState table_state;

// Longest answer: more digits than an angle has.
constexpr size_t MOST_ANSWER = 12;

// The table's content or keys changed: the window shows it at its next present.
void table_changed()
{
    std::lock_guard<std::mutex> guard(view_hand_over.lock);
    view_hand_over.changed = true;
}

bool answer_character(int key)
{
    return (key >= '0' && key <= '9') || key == '.' || key == '-' || key == '+';
}

}  // namespace

BenchTableKey apply_table_key(BenchTableKeys& k, int key, int rows)
{
    if (k.asking) {
        if (key == KEY_ENTER) {
            k.asking = false;
            return TABLE_KEY_ANSWERED;
        }
        if (key == KEY_ESC)
            k.asking = false;
        else if (key == KEY_BKSP && !k.answer.empty())
            k.answer.pop_back();
        else if (answer_character(key) && k.answer.size() < MOST_ANSWER)
            k.answer += char(key);
        return TABLE_KEY_TAKEN;  // the question takes every key while it is asked
    }
    if (key == KEY_TAB) {
        k.on_table = !k.on_table;
        return TABLE_KEY_TAKEN;
    }
    if (!k.on_table)
        return TABLE_KEY_NOT_TAKEN;
    k.selected = std::clamp(k.selected, 0, std::max(rows - 1, 0));
    if (key == EXTENDED + SCAN_UP)
        k.selected = std::max(k.selected - 1, 0);
    else if (key == EXTENDED + SCAN_DOWN)
        k.selected = std::min(k.selected + 1, std::max(rows - 1, 0));
    else if (key == KEY_ENTER && rows > 0) {
        k.asking = true;
        k.answer.clear();
    } else
        return TABLE_KEY_NOT_TAKEN;
    return TABLE_KEY_TAKEN;
}

std::vector<std::string> bench_table_lines(const BenchTable& table, const BenchTableKeys& k)
{
    const int rows = int(table.tiers.size());
    const int selected = std::clamp(k.selected, 0, std::max(rows - 1, 0));
    // The rows shown: a window of BENCH_TABLE_ROWS that holds the selected one.
    const int first =
        std::clamp(selected - BENCH_TABLE_ROWS / 2, 0, std::max(rows - BENCH_TABLE_ROWS, 0));
    std::vector<std::string> lines = {k.on_table ? "Up/Down a tier, Enter its angle, Tab the tilt"
                                                 : "Up/Down the tilt, Tab the tier table",
                                      "  " + table.heading};
    for (int r = first; r < std::min(rows, first + BENCH_TABLE_ROWS); r++)
        lines.push_back((k.on_table && r == selected ? "> " : "  ") + table.tiers[r].text);
    lines.push_back(table.proportions);
    if (k.asking && selected < rows)
        lines.push_back("New angle for tier " + table.tiers[selected].label + "? " + k.answer);
    else
        lines.push_back(table.note);
    return lines;
}

void bench_show_table(const BenchTable& table)
{
    TableState& t = table_state;
    // A new table of other tiers keeps the selection on the same tier.
    int16_t tier = 0;
    if (t.keys.selected >= 0 && t.keys.selected < int(t.table.tiers.size()))
        tier = t.table.tiers[t.keys.selected].tier;
    t.table = table;
    bool kept = false;
    for (size_t r = 0; r < table.tiers.size(); r++)
        if (table.tiers[r].tier == tier) {
            t.keys.selected = int(r);
            kept = true;
        }
    // The question was of a tier the design no longer has.
    if (!kept)
        t.keys.asking = false;
    table_changed();
}

std::vector<std::string> bench_table_shown()
{
    return bench_table_lines(table_state.table, table_state.keys);
}

BenchRequest take_bench_request()
{
    BenchRequest request = table_state.request;
    table_state.request = {};
    return request;
}

bool bench_announcement_due(bool key_typed)
{
    TableState& t = table_state;
    const bool due = t.request.waiting && (!t.announced || key_typed);
    t.announced = true;
    return due;
}

bool bench_key(int key)
{
    TableState& t = table_state;
    const BenchTableKey table_key = apply_table_key(t.keys, key, int(t.table.tiers.size()));
    if (table_key == TABLE_KEY_ANSWERED && t.keys.selected < int(t.table.tiers.size())) {
        t.request = {true, t.table.tiers[t.keys.selected].tier, t.keys.answer};
        t.announced = false;
    }
    if (table_key != TABLE_KEY_NOT_TAKEN) {
        table_changed();
        return true;
    }
    BenchSettings next = bench_settings();
    if (!apply_bench_key(next, key))
        return false;
    {
        std::lock_guard<std::mutex> guard(lock);
        settings = next;
    }
    if (listener)
        listener();
    return true;
}

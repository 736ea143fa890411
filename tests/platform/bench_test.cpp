// The bench window's keys and the settings they leave.

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

constexpr int UP = EXTENDED + SCAN_UP, DOWN = EXTENDED + SCAN_DOWN;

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

}  // namespace

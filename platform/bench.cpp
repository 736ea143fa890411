// ---- bench.cpp: what the bench window's keys chose ---------------------------

#include <algorithm>
#include <mutex>

#include "platform/platform.h"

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

void bench_key(int key)
{
    BenchSettings next = bench_settings();
    if (!apply_bench_key(next, key))
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        settings = next;
    }
    if (listener)
        listener();
}

void set_bench_listener(void (*changed)())
{
    listener = changed;
}

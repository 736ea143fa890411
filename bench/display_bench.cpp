// The screen keeps up with the cutter: a full redraw of the round brilliant
// and a tier cut drawn as it happens each take well under a displayed frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "files/files.h"

namespace {

void read_brilliant(Stone& stone)
{
    const std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt";
    std::FILE* stream = std::fopen(path.c_str(), "r");
    const int16_t time_lapse = stone.time_lapse;
    stone.time_lapse = 0;
    if (stream) {
        read_text_project(stone, stream);
        std::fclose(stream);
    }
    stone.time_lapse = time_lapse;
}

void enter_graphics()
{
    screen = ScreenGeometry{};
    display = Display{};
    start_graphics("v");
}

void BM_RedrawBrilliant(benchmark::State& state)
{
    enter_graphics();
    Stone stone;
    read_brilliant(stone);
    for (auto _ : state)
        redraw(stone, 1);
    if (stone.facet_count < 57)
        state.SkipWithError("the round brilliant example was not read");
}
BENCHMARK(BM_RedrawBrilliant)->Unit(benchmark::kMicrosecond);

// A new crown tier of 16 facets cut into the brilliant with time-lapse on:
// every changed outline is erased and drawn while the tier is cut.
void BM_TierCutTimeLapse(benchmark::State& state)
{
    enter_graphics();
    Stone stone;
    stone.hooks = display_hooks(stone);
    const double phi = 2 * 2 * M_PI / 64, theta = 30 * M_PI / 180;
    for (auto _ : state) {
        state.PauseTiming();
        clear_stone(stone);
        read_brilliant(stone);
        redraw(stone, 1);
        state.ResumeTiming();
        cut_tier(stone, phi, theta, 0.5, nullptr);
    }
    if (stone.facet_count < 57)
        state.SkipWithError("the round brilliant example was not read");
}
BENCHMARK(BM_TierCutTimeLapse)->Unit(benchmark::kMicrosecond);

}  // namespace

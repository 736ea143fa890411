// One re-cut with a new main angle, on one core: the classic round
// brilliant's crown (the least-squares distances and the stone cut anew),
// and the highlight breaks' pavilion and crown, whose breaks, highlights
// and stars follow (their angles solved as well).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "files/files.h"
#include "recut/recut.h"

namespace {

void recut_main(benchmark::State& state, const char* design, const char* tier, double change)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/" + design;
    Stone stone;
    stone.time_lapse = 0;
    if (FILE* in = std::fopen(path.c_str(), "r")) {
        read_text_project(stone, in);
        std::fclose(in);
    }
    RecutPlan plan;
    std::string message;
    if (plan_recut(stone, plan, message) != RECUT_DONE) {
        state.SkipWithError(message.c_str());
        return;
    }
    int main = -1;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == tier)
            main = static_cast<int>(t);
    std::vector<double> angles = start_angles(plan);
    Stone out;
    RecutReport report;
    int k = 0;
    for (auto _ : state) {
        angles[main] = plan.tiers[main].angle + (k++ % 2 ? change : -change);
        benchmark::DoNotOptimize(recut(plan, angles, out, report, EXACT_GAP));
    }
    if (report.result != RECUT_DONE)
        state.SkipWithError(report.message.c_str());
}
BENCHMARK_CAPTURE(recut_main, classic_brilliant_crown, "srb-classic.txt", "cm", 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(recut_main, highlight_breaks_pavilion, "srb-highlight-breaks.txt", "pm", 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(recut_main, highlight_breaks_crown, "srb-highlight-breaks.txt", "cm", 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

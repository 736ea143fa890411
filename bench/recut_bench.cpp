// One re-cut of the classic round brilliant with a new crown main angle:
// the least-squares distances and the stone cut anew, on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "files/files.h"
#include "optimise/optimise.h"

namespace {

void BM_recut_classic_brilliant(benchmark::State& state)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";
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
        if (plan.tiers[t].name == "cm")
            main = static_cast<int>(t);
    std::vector<double> angles = start_angles(plan);
    Stone out;
    RecutReport report;
    int k = 0;
    for (auto _ : state) {
        angles[main] = plan.tiers[main].angle + (k++ % 2 ? 1 : -1);
        benchmark::DoNotOptimize(recut(plan, angles, out, report));
    }
    if (report.result != RECUT_DONE)
        state.SkipWithError(report.message.c_str());
}
BENCHMARK(BM_recut_classic_brilliant)->Unit(benchmark::kMicrosecond);

}  // namespace

// The design cut again with a machine's errors: the classic brilliant, 200
// samples at four tilts and 256 pixels (the tool's defaults with --tilt
// 0:30:10), on every core; and one machine cut alone, on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>

#include "files/files.h"
#include "optimise/optimise.h"

namespace {

bool plan_classic(Stone& stone, RecutPlan& plan)
{
    const std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in)
        return false;
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    std::string message;
    return plan_recut(stone, plan, message) == RECUT_DONE;
}

void BM_tolerance_run(benchmark::State& state)
{
    Stone stone;
    RecutPlan plan;
    if (!plan_classic(stone, plan)) {
        state.SkipWithError("no design");
        return;
    }
    ToleranceRun run;
    run.tilts = {0, 10, 20, 30};
    run.face_up.refractive_index = stone.refractive_index;
    for (auto _ : state) {
        ToleranceResult result;
        tolerance_samples(plan, run, result);
        benchmark::DoNotOptimize(result.gaps.data());
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_tolerance_run)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_machine_cut(benchmark::State& state)
{
    Stone stone, cut;
    RecutPlan plan;
    if (!plan_classic(stone, plan)) {
        state.SkipWithError("no design");
        return;
    }
    const std::vector<TierError> errors = sample_errors(plan, MachineErrors(), 1, 0);
    for (auto _ : state) {
        MachineCut report;
        benchmark::DoNotOptimize(machine_cut(plan, errors, cut, report));
    }
}
BENCHMARK(BM_machine_cut)->Unit(benchmark::kMicrosecond);

}  // namespace

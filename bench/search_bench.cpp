// The search for better tier angles: one evaluation (a re-cut, its rails
// and four 128-pixel frames) on one core, 800 evaluations on every core, and the
// calibration designs searched with the defaults, each local method beside
// the others: start and best merit, tilt-mean ISO and COS, angles as cut
// (the followers' too), seconds, and the share of the evaluations refused.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "files/files.h"
#include "optimise/optimise.h"

namespace {

bool plan_example(const char* name, Stone& stone, RecutPlan& plan)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/" + name;
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in)
        return false;
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    std::string message;
    return plan_recut(stone, plan, message) == RECUT_DONE;
}

// The defaults of orlith-tool optimise: the leading tiers, the others
// following and then searched too, and its rails.
Search default_search(const Stone& stone, const RecutPlan& plan)
{
    Search search;
    search.face_up.refractive_index = stone.refractive_index;
    search.tiers = leading_tiers(plan);
    search.followers_searched = true;
    search.guards = start_guards(stone, plan, stone.refractive_index, DEFAULT_CRITICAL_MARGIN, {});
    search.guards.see_through_slack = 0;
    return search;
}

// One evaluation of the classic brilliant, a crown main 1 degree off, on one
// core; the argument is the frames' size.
void BM_evaluation(benchmark::State& state)
{
    Stone stone, cut;
    RecutPlan plan;
    if (!plan_example("srb-classic.txt", stone, plan)) {
        state.SkipWithError("no design");
        return;
    }
    Search search = default_search(stone, plan);
    search.face_up.threads = 1;
    const int size = static_cast<int>(state.range(0));
    std::vector<double> angles = start_angles(plan);
    angles[search.tiers[3]] += 1;
    const TiltFigures start = tilt_figures(stone, search, size);
    for (auto _ : state) {
        RecutReport report;
        recut(plan, angles, cut, report);
        benchmark::DoNotOptimize(rails_failure(read_rails(search.guards, cut)));
        const TiltFigures figures = tilt_figures(cut, search, size);
        benchmark::DoNotOptimize(see_through_excess(search.guards, start, figures));
        benchmark::DoNotOptimize(merit_of(search, figures));
    }
    state.counters["evaluations_per_s_per_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_evaluation)
    ->ArgName("size")
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// CPU seconds the process has used, on every thread.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// 800 evaluations of the classic brilliant on the given number of threads
// (0: every core), with the share of those cores' time the search kept busy.
void BM_search_threads(benchmark::State& state)
{
    Stone stone;
    RecutPlan plan;
    if (!plan_example("srb-classic.txt", stone, plan)) {
        state.SkipWithError("no design");
        return;
    }
    Search search = default_search(stone, plan);
    search.face_up.threads = static_cast<int>(state.range(0));
    const int cores = search.face_up.threads > 0
                          ? search.face_up.threads
                          : static_cast<int>(std::thread::hardware_concurrency());
    SearchResult result;
    const auto begun = std::chrono::steady_clock::now();
    const double cpu_begun = cpu_seconds();
    for (auto _ : state)
        search_angles(plan, search, result);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.counters["cores"] = cores;
    state.counters["evaluations"] = result.evaluations;
    state.counters["seconds"] = wall / state.iterations();
    state.counters["cpu_use_percent"] = 100 * (cpu_seconds() - cpu_begun) / (wall * cores);
}
BENCHMARK(BM_search_threads)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The search with the defaults on every core; the argument is the method.
void BM_search(benchmark::State& state, const char* design)
{
    Stone stone;
    RecutPlan plan;
    if (!plan_example(design, stone, plan)) {
        state.SkipWithError("no design");
        return;
    }
    Search search = default_search(stone, plan);
    search.method = static_cast<int>(state.range(0));
    SearchResult result;
    auto begun = std::chrono::steady_clock::now();
    for (auto _ : state)
        search_angles(plan, search, result);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["evaluations"] = result.evaluations;
    state.counters["refused_share"] =
        result.evaluations > 0 ? static_cast<double>(result.refused) / result.evaluations : 0;
    state.counters["seconds"] = seconds / state.iterations();
    state.counters["start_merit"] = result.start.merit;
    state.counters["start_iso"] = result.start.figures.mean.iso;
    state.counters["start_cos"] = result.start.figures.mean.cos;
    if (result.found.empty())
        return;
    const Candidate& best = result.found[0];
    state.counters["best_merit"] = best.merit;
    state.counters["best_iso"] = best.figures.mean.iso;
    state.counters["best_cos"] = best.figures.mean.cos;
    state.counters["best_gap"] = best.largest_gap;
    std::string angles;
    for (int t : searchable_tiers(plan))
        angles += formatted(" %s %.2f", tier_label(plan.tiers[t]).c_str(), best.cut[t]);
    state.SetLabel(angles);
}
BENCHMARK_CAPTURE(BM_search, srb_classic, "srb-classic.txt")
    ->DenseRange(METHOD_SUBPLEX, METHOD_NELDER_MEAD)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_search, srb_highlight_breaks, "srb-highlight-breaks.txt")
    ->DenseRange(METHOD_SUBPLEX, METHOD_NELDER_MEAD)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_search, four_way_stop, "four-way-stop.txt")
    ->DenseRange(METHOD_SUBPLEX, METHOD_NELDER_MEAD)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

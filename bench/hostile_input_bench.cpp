// Hostile inputs that must cost little: a huge file whose format is told
// from its start, and a tiny file that asks for many copies of its tiers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "files/files.h"

namespace {

// The peak resident memory of the process so far, in KiB.
double peak_memory_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// Telling the format of a 3 GB sparse file: the 64 KiB looked at, not the file.
void BM_DetectFormatOfA3GBFile(benchmark::State& state)
{
    std::string path = "/tmp/orlith-bench-sparse-" + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || ftruncate(fileno(file), 3LL << 30) != 0) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    std::fclose(file);
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(detect_format(in));
        std::fclose(in);
    }
    unlink(path.c_str());
    state.counters["peak_kib"] = peak_memory_kib();
}
BENCHMARK(BM_DetectFormatOfA3GBFile)->Unit(benchmark::kMicrosecond);

// Three tiers of 720 copies each that mostly miss the stone, 63 bytes of
// text: a copy without polygon must not be clipped afresh at every later
// insertion.
void BM_ThreeTiersAtSymmetry360(benchmark::State& state)
{
    static const char text[] =
        "y 360 y\na -41 i 0.003 Z -1\na 90 i 0.003 G 1\na 30 i 0.003 Z 0.4\n";
    for (auto _ : state) {
        Stone stone;
        stone.time_lapse = 0;
        FILE* in = fmemopen(const_cast<char*>(text), sizeof text - 1, "r");
        read_text_project(stone, in);
        std::fclose(in);
        benchmark::DoNotOptimize(stone.first);
    }
}
BENCHMARK(BM_ThreeTiersAtSymmetry360)->Unit(benchmark::kMillisecond);

}  // namespace

// Saving and restoring the round brilliant example: the backup file is
// written before every cut and read back by every undo.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "files/files.h"

namespace {

void read_example(Stone& stone)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt";
    FILE* stream = std::fopen(path.c_str(), "r");
    stone.time_lapse = 0;
    read_text_project(stone, stream);
    std::fclose(stream);
}

void BM_SaveRestoreBrilliant(benchmark::State& state)
{
    Stone stone;
    read_example(stone);
    std::string path = "/tmp/orlith-bench-" + std::to_string(getpid()) + ".bin";
    Stone restored;
    for (auto _ : state) {
        save_project(stone, path);
        restore_project(restored, path);
        benchmark::DoNotOptimize(restored.first);
    }
    unlink(path.c_str());
    if (restored.facet_count != stone.facet_count)
        state.SkipWithError("the restored brilliant differs");
}
BENCHMARK(BM_SaveRestoreBrilliant)->Unit(benchmark::kMicrosecond);

}  // namespace

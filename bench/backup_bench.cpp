// The backup written before every cut, on the disk of the folder the
// benchmark runs in: the whole write as the program makes it, and the sync
// of the folder after the rename on its own, which is what a power cut needs
// to find the new name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "files/files.h"

namespace {

// A folder of its own under the current one, removed at the end.
struct BenchFolder {
    std::string path;
    BenchFolder()
    {
        char pattern[] = "orlith-bench-XXXXXX";
        path = mkdtemp(pattern) ? std::filesystem::absolute(pattern).string() : "";
    }
    ~BenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

std::string brilliant_bytes()
{
    Stone stone;
    const std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt";
    FILE* stream = std::fopen(path.c_str(), "r");
    stone.time_lapse = 0;
    read_text_project(stone, stream);
    std::fclose(stream);
    return project_bytes(stone);
}

void BM_BackupBeforeACut(benchmark::State& state)
{
    BenchFolder folder;
    const std::string bytes = brilliant_bytes();
    const std::string path = folder.path + "/ORLITH.BAK";
    BackupLock lock;
    std::string why;
    if (folder.path.empty() || claim_backup(path, "", lock, why) != CLAIM_TAKEN) {
        state.SkipWithError("no backup file can be had here");
        return;
    }
    for (auto _ : state)
        if (write_backup(path, bytes, &lock) != 0)
            state.SkipWithError("the backup was not written");
    release_backup_lock(lock);
}
BENCHMARK(BM_BackupBeforeACut)->Unit(benchmark::kMillisecond);

void BM_FolderSyncAfterARename(benchmark::State& state)
{
    BenchFolder folder;
    const std::string path = folder.path + "/ORLITH.BAK", other = path + ".new";
    std::FILE* file = std::fopen(other.c_str(), "w");
    if (folder.path.empty() || !file) {
        state.SkipWithError("no file can be made here");
        return;
    }
    std::fclose(file);
    for (auto _ : state) {
        state.PauseTiming();
        std::rename(other.c_str(), path.c_str());
        std::rename(path.c_str(), other.c_str());
        state.ResumeTiming();
        if (sync_folder(path) != 0)
            state.SkipWithError("the folder cannot be synced");
    }
}
BENCHMARK(BM_FolderSyncAfterARename)->Unit(benchmark::kMillisecond);

}  // namespace

// The face-up view keeps pace with the cutter: a command turn takes no
// longer than a displayed frame (16.7 ms) while the worker renders, and the
// preview of a change (the figures and a 256x256 picture, what the worker
// does before it shows anything) comes well within 100 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "commands/commands.h"
#include "platform/platform.h"

namespace {

constexpr int TURNS = 300;  // command turns measured; the key script holds as many

void read_brilliant(Stone& stone)
{
    const std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt";
    std::FILE* stream = std::fopen(path.c_str(), "r");
    stone.time_lapse = 0;
    if (stream) {
        read_text_project(stone, stream);
        std::fclose(stream);
    }
}

void BM_ViewPreview(benchmark::State& state)
{
    Stone stone;
    read_brilliant(stone);
    const ViewStone s = view_stone(stone);
    const int threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);  // as the worker
    std::vector<std::string> lines;
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        view_lines(s, threads, lines, nullptr);
        view_picture(s, OPTICS_PICTURE_SIZE / 2, threads, rgb, nullptr);
    }
    if (!s.refusal.empty())
        state.SkipWithError(s.refusal.c_str());
}
BENCHMARK(BM_ViewPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each turn redraws the design (d) and hands the view a changed stone, so the
// worker is always rendering while the turn runs.
void BM_CommandTurnWhileRendering(benchmark::State& state)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string keys = dir + "/orlith-bench-turns.keys";
    if (std::FILE* script = std::fopen(keys.c_str(), "w")) {
        std::fputs(std::string(TURNS, 'd').c_str(), script);
        std::fclose(script);
    }
    HostOptions options;
    options.headless = true;
    options.keys_path = keys;
    if (host_start(options) != 0) {
        state.SkipWithError("no headless host");
        return;
    }
    screen = ScreenGeometry{};
    display = Display{};
    start_graphics("v");
    auto program = std::make_unique<Program>();
    Program& p = *program;
    p.loop.backup_path = dir + "/orlith-bench-turns.bak";
    connect_program(p);
    read_brilliant(p.stone);
    Stone other;  // the brilliant in corundum: another picture to render
    read_brilliant(other);
    other.refractive_index = 1.76;
    start_optics_view(p.stone, true);
    int turn = 0;
    for (auto _ : state) {
        command_turn(p);
        update_optics_view(++turn % 2 ? other : p.stone);
    }
    start_optics_view(p.stone, false);  // stops the worker
    std::filesystem::remove(keys);
    std::filesystem::remove(p.loop.backup_path);
}
BENCHMARK(BM_CommandTurnWhileRendering)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(TURNS);

}  // namespace

// The face-up view keeps pace with the cutter: a command turn takes no
// longer than a displayed frame (16.7 ms) while the worker renders, the
// preview of a change (the figures and a 256x256 picture, what the worker
// does before it shows anything) comes well within 100 ms, and so does a
// re-cut from the bench's table to its new picture.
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

// The program on the headless host with the brilliant, its key script the
// keys; null when the host cannot start.
std::unique_ptr<Program> headless_brilliant(const std::string& keys_text, const std::string& keys,
                                            const std::string& backup)
{
    if (std::FILE* script = std::fopen(keys.c_str(), "w")) {
        std::fputs(keys_text.c_str(), script);
        std::fclose(script);
    }
    HostOptions options;
    options.headless = true;
    options.keys_path = keys;
    if (host_start(options) != 0)
        return nullptr;
    screen = ScreenGeometry{};
    display = Display{};
    start_graphics("v");
    auto program = std::make_unique<Program>();
    program->loop.backup_path = backup;
    connect_program(*program);
    read_brilliant(program->stone);
    return program;
}

// Each turn redraws the design (d) and hands the view a changed stone, so the
// worker is always rendering while the turn runs.
void BM_CommandTurnWhileRendering(benchmark::State& state)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string keys = dir + "/orlith-bench-turns.keys";
    auto program =
        headless_brilliant(std::string(TURNS, 'd'), keys, dir + "/orlith-bench-turns.bak");
    if (!program) {
        state.SkipWithError("no headless host");
        return;
    }
    Program& p = *program;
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

// From Enter in the bench's tier table to the new face-up picture: the
// round brilliant's pavilion mains re-cut (the lower girdles following),
// the one history step with its backup, the redraw of the design, then what
// the worker does, the caption's figures and the picture, first the preview
// (range 0) or straight the full 512x512 one (range 1). Each step sets
// P1 to 41.5 or back to 41, so each is a real change.
void BM_TableReCutToPicture(benchmark::State& state)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    auto program =
        headless_brilliant("", dir + "/orlith-bench-table.keys", dir + "/orlith-bench-table.bak");
    if (!program) {
        state.SkipWithError("no headless host");
        return;
    }
    Program& p = *program;
    p.stone.time_lapse = 1;  // as the program starts
    const int size = state.range(0) ? OPTICS_PICTURE_SIZE : OPTICS_PICTURE_SIZE / 2;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);  // as the worker
    std::vector<std::string> lines;
    std::vector<uint8_t> rgb;
    const int16_t p1 = p.stone.first->tier;  // the brilliant's first tier is P1
    bool deeper = true;
    for (auto _ : state) {
        if (bench_recut(p, p1, deeper ? "-41.5" : "-41") != BENCH_RECUT_DONE) {
            state.SkipWithError(p.loop.bench_note.c_str());
            break;
        }
        deeper = !deeper;
        const ViewStone s = view_stone(p.stone);
        view_lines(s, threads, lines, nullptr);
        view_picture(s, size, threads, rgb, nullptr);
    }
    std::filesystem::remove(dir + "/orlith-bench-table.keys");
    std::filesystem::remove(p.loop.backup_path);
}
BENCHMARK(BM_TableReCutToPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

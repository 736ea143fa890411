// ---- optics_view.cpp: the face-up view beside the design, its picture at the end

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "commands/commands.h"
#include "platform/platform.h"

namespace {

// The quick first picture of a change, shown enlarged until the full one is done.
constexpr int PREVIEW_SIZE = OPTICS_PICTURE_SIZE / 2;

void stop_worker();

// What the view has seen of the stone, and the worker that renders it. The
// fields from lock on are shared with the worker.
struct OpticsView {
    bool following = false;   // a worker or --optics-snap wants the stone
    ViewStone seen;           // the stone as the view last saw it
    bool for_window = false;  // the worker renders for the window, and stops when it closes
    std::thread worker;       // renders for the view; not joinable when there is none
    std::mutex lock;
    std::condition_variable wake;  // a job came, or the worker is to stop
    ViewStone job;                 // the newest stone the worker has not taken yet
    bool job_waiting = false;
    uint64_t generation = 0;  // one more with each job; results of older ones are dropped
    bool stopping = false;
    std::atomic<bool> cancel{false};  // the running render stops at its next row

    ~OpticsView() { stop_worker(); }  // a program ending by exit() takes the worker with it
};
OpticsView view;

bool same_planes(const OpticsPlanes& a, const OpticsPlanes& b)
{
    return a.count == b.count && a.nx == b.nx && a.ny == b.ny && a.nz == b.nz && a.d == b.d &&
           a.pavilion == b.pavilion && a.reach == b.reach;
}

bool same_bench(const BenchSettings& a, const BenchSettings& b)
{
    return a.light == b.light && a.pavilion_lit == b.pavilion_lit && a.tilt_deg == b.tilt_deg &&
           a.head_deg == b.head_deg;
}

bool same_view_stone(const ViewStone& a, const ViewStone& b)
{
    return a.refusal == b.refusal && a.refractive_index == b.refractive_index &&
           same_planes(a.planes, b.planes) && same_bench(a.bench, b.bench);
}

// The optics' settings for what the view shows.
FaceUp face_up_settings(const ViewStone& s, int threads)
{
    FaceUp settings;
    settings.refractive_index = s.refractive_index;
    settings.threads = threads;
    settings.tilt_deg = s.bench.tilt_deg;
    settings.head_deg = s.bench.head_deg;
    settings.pavilion = s.bench.pavilion_lit ? PAVILION_LIT : PAVILION_DARK;
    const int lights[] = {LIGHT_ISO, LIGHT_COS, LIGHT_ASET};  // by BenchLight
    settings.light = lights[s.bench.light];
    return settings;
}

constexpr const char* LIGHT_NAMES[] = {"ISO light", "COS light",
                                       "contrast bands"};  // by BenchLight
constexpr char DEGREE = char(176);                         // the fonts' degree sign

// Every core but one, which the design window keeps.
int worker_threads()
{
    return std::max(1, int(std::thread::hardware_concurrency()) - 1);
}

// Each pixel of a picture size pixels a side as factor x factor pixels.
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& rgb, int size, int factor)
{
    const int out_size = size * factor;
    std::vector<uint8_t> out(size_t(out_size) * out_size * 3);
    for (int row = 0; row < out_size; row++)
        for (int column = 0; column < out_size; column++)
            std::copy_n(&rgb[(size_t(row / factor) * size + column / factor) * 3], 3,
                        &out[(size_t(row) * out_size + column) * 3]);
    return out;
}

// Hands the window its content unless a newer job came meanwhile.
void show_unless_stale(uint64_t generation, const std::vector<uint8_t>& rgb,
                       const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> guard(view.lock);
    if (generation == view.generation && !view.stopping)
        optics_window_show(rgb, lines);
}

// One job: the figures, a preview, then the full picture, each shown when done.
void render_job(const ViewStone& s, uint64_t generation)
{
    std::vector<std::string> lines;
    std::vector<uint8_t> rgb;
    const int threads = worker_threads();
    if (!view_lines(s, threads, lines, &view.cancel))
        return;
    if (!s.refusal.empty()) {
        show_unless_stale(generation, rgb, lines);
        return;
    }
    if (!view_picture(s, PREVIEW_SIZE, threads, rgb, &view.cancel))
        return;
    show_unless_stale(generation, enlarged(rgb, PREVIEW_SIZE, OPTICS_PICTURE_SIZE / PREVIEW_SIZE),
                      lines);
    if (view_picture(s, OPTICS_PICTURE_SIZE, threads, rgb, &view.cancel))
        show_unless_stale(generation, rgb, lines);
}

void work()
{
    for (;;) {
        std::unique_lock<std::mutex> guard(view.lock);
        view.wake.wait(guard, [] { return view.job_waiting || view.stopping; });
        if (view.stopping)
            return;
        const ViewStone s = std::move(view.job);
        const uint64_t generation = view.generation;
        view.job_waiting = false;
        view.cancel = false;
        guard.unlock();
        render_job(s, generation);
    }
}

void stop_worker()
{
    if (!view.worker.joinable())
        return;
    // Running out of memory on the worker ends the program from the worker
    // itself, and a thread cannot join itself.
    if (view.worker.get_id() == std::this_thread::get_id()) {
        view.worker.detach();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(view.lock);
        view.stopping = true;
        view.cancel = true;
    }
    view.wake.notify_one();
    view.worker.join();
}

// When what the view shows changed since it last saw it, the worker is handed
// the new stone and settings, cancelling its render.
void hand_over(ViewStone now)
{
    if (same_view_stone(now, view.seen))
        return;
    view.seen = now;
    if (view.for_window && !optics_window_shown()) {
        stop_worker();  // the user closed the view
        view.following = !host_options().optics_snap_path.empty();
    }
    if (!view.worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(view.lock);
        view.job = std::move(now);
        view.job_waiting = true;
        view.generation++;
        view.cancel = true;
    }
    view.wake.notify_one();
}

// A bench key changed the settings: the stone as last seen, in them.
void bench_changed()
{
    if (!view.following)
        return;
    ViewStone now = view.seen;
    now.bench = bench_settings();
    hand_over(std::move(now));
}

// Writes the bytes to the --optics-snap file; made is false when they could
// not be made. A failure is told and fails the exit status.
void write_view_snapshot(const std::string& path, const std::string& bytes, bool made)
{
    OutputFile out;
    if (made)
        out = open_output(path);
    if (finish_output(out, bytes) == WRITE_DONE)
        return;
    // A planted link is named as such: "cannot write" would hide the attack.
    const std::string failure = out.opening == OUTPUT_FOREIGN_LINK
                                    ? open_failure_text(out, path)
                                    : "cannot write " + printable(path);
    std::fprintf(stderr, "orlith: %s\n", failure.c_str());
    snapshot_failed();
}

// The caption as the stone was last seen, one line of UTF-8 each.
std::string caption_text()
{
    std::vector<std::string> lines;
    view_lines(view.seen, 0, lines, nullptr);
    std::string text;
    for (const std::string& line : lines)
        text += pc_text_to_utf8(line) + "\n";
    return text;
}

}  // namespace

ViewStone view_stone(const Stone& stone)
{
    ViewStone s;
    s.bench = bench_settings();
    if (!stone_is_closed(stone))
        s.refusal = NOT_CLOSED_TEXT;
    else if (!(stone.refractive_index >= 1))
        s.refusal = formatted("R.I. %g cannot be evaluated", stone.refractive_index);
    if (!s.refusal.empty())
        return s;
    s.planes = optics_planes(stone);
    s.refractive_index = stone.refractive_index;
    return s;
}

int view_lines(const ViewStone& s, int threads, std::vector<std::string>& lines,
               const std::atomic<bool>* cancel)
{
    if (!s.refusal.empty()) {
        lines = {s.refusal};
        return 1;
    }
    FaceUpFigures figures;
    if (!face_up_figures(s.planes, face_up_settings(s, threads), figures, cancel))
        return 0;
    const BenchSettings& b = s.bench;
    lines = {formatted("ISO %.2f%%   COS %.2f%%", figures.iso, figures.cos),
             formatted("see_through %.2f%%", figures.see_through),
             formatted("tilt %d%c  head %d%c", b.tilt_deg, DEGREE, b.head_deg, DEGREE),
             formatted("pavilion %s, %s", b.pavilion_lit ? "lit" : "dark", LIGHT_NAMES[b.light])};
    return 1;
}

int view_picture(const ViewStone& s, int size, int threads, std::vector<uint8_t>& rgb,
                 const std::atomic<bool>* cancel)
{
    FaceUp settings = face_up_settings(s, threads);
    settings.size = size;
    return render_face_up(s.planes, settings, rgb, cancel);
}

void start_optics_view(const Stone& stone, bool worker)
{
    stop_worker();
    view.stopping = false;
    view.job_waiting = false;
    view.following = worker || !host_options().optics_snap_path.empty();
    view.seen = view.following ? view_stone(stone) : ViewStone{};
    view.for_window = optics_window_shown();
    set_bench_listener(worker ? bench_changed : nullptr);
    if (!worker)
        return;
    view.worker = std::thread(work);
    {
        std::lock_guard<std::mutex> guard(view.lock);
        view.job = view.seen;
        view.job_waiting = true;
        view.generation++;
    }
    view.wake.notify_one();
}

void finish_optics_view()
{
    stop_worker();
    const std::string& path = host_options().optics_snap_path;
    if (!view.following || path.empty())
        return;
    if (path.ends_with(".txt")) {
        write_view_snapshot(path, caption_text(), true);
        return;
    }
    if (!view.seen.refusal.empty()) {
        std::fprintf(stderr, "orlith: no face-up picture for %s: %s\n", printable(path).c_str(),
                     view.seen.refusal.c_str());
        return;
    }
    std::vector<uint8_t> rgb;
    std::string png;
    view_picture(view.seen, OPTICS_PICTURE_SIZE, 0, rgb, nullptr);
    const bool made = encode_rgb_png(rgb, OPTICS_PICTURE_SIZE, OPTICS_PICTURE_SIZE, png);
    write_view_snapshot(path, png, made);
}

void update_optics_view(const Stone& stone)
{
    if (view.following)
        hand_over(view_stone(stone));
}

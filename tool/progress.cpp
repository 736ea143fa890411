// The tool's progress line: how much of a long piece of work is done, and
// the time left, redrawn in place on standard error.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "tool/tool.h"

constexpr double FIRST_LOOK_S = 0.5;  // the earliest the line may show
constexpr double SHORT_WORK_S = 1;    // work estimated to take no longer shows none
constexpr int REDRAW_MS = 200;

// m:ss, or h:mm:ss from an hour.
static std::string clock_text(double seconds)
{
    const long long s = std::llround(seconds);
    if (s >= 3600)
        return formatted("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return formatted("%lld:%02lld", s / 60, s % 60);
}

std::string progress_text(int64_t done, int64_t total, double elapsed_s)
{
    if (elapsed_s < FIRST_LOOK_S || done >= total)
        return "";
    if (done <= 0)
        return elapsed_s < SHORT_WORK_S ? ""
                                        : formatted("0/%lld done", static_cast<long long>(total));
    const double left_s = elapsed_s * static_cast<double>(total - done) / static_cast<double>(done);
    if (elapsed_s + left_s <= SHORT_WORK_S)
        return "";
    return formatted("%lld/%lld done, %s left", static_cast<long long>(done),
                     static_cast<long long>(total), clock_text(left_s).c_str());
}

// The line's redrawing thread, stopped and joined however the work ends, so
// that an exception from the work reaches the caller as it would without it.
namespace {

struct ProgressLine {
    std::mutex lock;
    std::condition_variable finished;
    bool over = false;
    std::thread thread;

    ~ProgressLine()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            over = true;
        }
        finished.notify_one();
        if (thread.joinable())
            thread.join();
    }
};

}  // namespace

void with_progress(int64_t total, const std::atomic<int64_t>& done,
                   const std::function<void()>& work)
{
    if (!isatty(STDERR_FILENO)) {
        work();
        return;
    }
    ProgressLine line;
    line.thread = std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        std::unique_lock<std::mutex> guard(line.lock);
        while (!line.finished.wait_for(guard, std::chrono::milliseconds(REDRAW_MS),
                                       [&] { return line.over; })) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const std::string text = progress_text(done.load(), total, elapsed.count());
            if (text.empty())
                continue;
            std::fprintf(stderr, "\rorlith-tool: %s\033[K", text.c_str());
            shown = true;
        }
        if (shown)
            std::fputs("\r\033[K", stderr);
    });
    work();
}

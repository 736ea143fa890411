// The tool's progress line: when it is due and what it says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "tool/tool.h"

namespace {

TEST(ProgressLine, ShowsDoneTotalAndTimeLeftOnlyForLongWork)
{
    struct Case {
        int64_t done, total;
        double elapsed_s;
        const char* text;
    } cases[] = {
        {10, 100, 0.2, ""},                        // too early to tell
        {90, 100, 0.6, ""},                        // all of it in under a second
        {100, 100, 5, ""},                         // finished
        {10, 100, 0.6, "10/100 done, 0:05 left"},  // 6 seconds in all
        {0, 100, 0.6, ""},
        {0, 100, 1.5, "0/100 done"},  // no estimate yet
        {1, 1000, 4000, "1110:00:00 left"},
        {3000, 4096, 61.2, "3000/4096 done, 0:22 left"},
    };
    for (const Case& c : cases) {
        const std::string text = progress_text(c.done, c.total, c.elapsed_s);
        if (!*c.text)
            EXPECT_EQ(text, "") << c.done << "/" << c.total << " after " << c.elapsed_s;
        else
            EXPECT_TRUE(text.ends_with(c.text)) << text;
    }
}

// Standard error on a terminal of the test's own, so that the line runs.
struct TerminalStderr {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    int kept = dup(STDERR_FILENO);

    TerminalStderr()
    {
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            return;
        const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        dup2(side, STDERR_FILENO);
        close(side);
        fcntl(terminal, F_SETFL, O_NONBLOCK);
    }

    ~TerminalStderr()
    {
        dup2(kept, STDERR_FILENO);
        close(kept);
        close(terminal);
    }

    std::string written() const
    {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        return text;
    }
};

// Memory that runs out in the work reaches the caller, with the line gone.
TEST(ProgressLine, AnExceptionFromTheWorkReachesTheCaller)
{
    TerminalStderr terminal;
    ASSERT_TRUE(isatty(STDERR_FILENO));
    std::atomic<int64_t> done{0};
    bool caught = false;
    try {
        with_progress(1000, done, [&] {
            done = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));  // long enough to be shown
            throw std::bad_alloc();
        });
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    const std::string text = terminal.written();
    EXPECT_NE(text.find("1/1000 done"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\r\033[K")) << "the line is not cleared: " << text;
}

}  // namespace

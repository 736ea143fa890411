// build/orlith in a real SDL window under Xvfb, typed into with xdotool: the
// window shows exactly the picture the headless host draws for the same keys,
// white on blue.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/examples.h"
#include "tests/support/headless_session.h"

namespace {

bool on_path(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Waits up to about thirty seconds for the condition: a sanitizer build
// starts and draws slowly.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 600; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

pid_t read_pid(const std::string& path)
{
    return pid_t(std::atoi(read_file(path).c_str()));
}

// An RGB picture read from a binary PPM file.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    unsigned colour(int x, int y) const
    {
        const size_t i = (size_t(y) * width + x) * 3;
        return unsigned(rgb[i]) << 16 | unsigned(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// A binary PPM: "P6", width, height and 255 as text (comments allowed), one
// blank, then the pixels.
Picture read_ppm(const std::string& path)
{
    const std::string data = read_file(path);
    size_t at = 0;
    auto next_number = [&]() {
        for (;;) {
            while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
                at++;
            if (at < data.size() && data[at] == '#')
                at = data.find('\n', at);
            else
                break;
        }
        size_t end = at;
        while (end < data.size() && std::isdigit(static_cast<unsigned char>(data[end])))
            end++;
        const int value = end > at ? std::stoi(data.substr(at, end - at)) : -1;
        at = end;
        return value;
    };
    if (data.compare(0, 2, "P6") != 0)
        return {};
    at = 2;
    Picture p;
    p.width = next_number();
    p.height = next_number();
    const size_t size = size_t(std::max(p.width, 0)) * std::max(p.height, 0) * 3;
    if (next_number() != 255 || data.size() < at + 1 + size)
        return {};
    p.rgb.assign(data.begin() + at + 1, data.begin() + at + 1 + size);
    return p;
}

constexpr unsigned BLUE = 0x0000AA, WHITE = 0xFFFFFF;

// An X server of its own, wide enough for the face-up view beside the design
// window, the program in a window on it, both ended by their ids.
struct WindowSession {
    TempDir dir;
    std::string display;
    std::string window;

    bool start(const std::string& arguments = "")
    {
        int number = 100 + getpid() % 800;
        while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            number++;
        char name[16];
        std::snprintf(name, sizeof name, ":%d", number);
        display = name;
        run("Xvfb " + display + " -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & echo $! > '" +
            dir.file("xvfb.pid") + "'");
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!eventually([&] { return std::filesystem::exists(socket); }))
            return false;
        // The pointer starts outside the window, so only the program moves it.
        x("xdotool mousemove 0 0");
        // The system's display libraries keep some memory to the end; the
        // headless tests check the program's own for leaks.
        run("cd '" + dir.path.string() + "' && (ASAN_OPTIONS=detect_leaks=0 DISPLAY=" + display + " '" ORLITH_PROGRAM
            "' --scale 1 " + arguments +
            " > out.txt 2>&1 & echo $! > orlith.pid; wait $!; echo $? > status.tmp; mv status.tmp status.txt) &");
        window = x_output("timeout 30 xdotool search --sync --name '^Orlith$' | head -1");
        return !window.empty();
    }

    bool program_ended() const { return std::filesystem::exists(dir.file("status.txt")); }

    ~WindowSession()
    {
        if (!program_ended() && std::filesystem::exists(dir.file("orlith.pid"))) {
            kill(read_pid(dir.file("orlith.pid")), SIGTERM);
            eventually([&] { return program_ended(); });
        }
        if (std::filesystem::exists(dir.file("xvfb.pid")))
            kill(read_pid(dir.file("xvfb.pid")), SIGTERM);
    }

    int x(const std::string& command) { return run("DISPLAY=" + display + " " + command); }

    std::string x_output(const std::string& command)
    {
        x(command + " > '" + dir.file("x.out") + "'");
        std::string out = read_file(dir.file("x.out"));
        out.erase(out.find_last_not_of("\n ") + 1);
        return out;
    }

    // Types the keys, "\n" as the Enter key.
    void type(const std::string& keys)
    {
        x("xdotool windowfocus --sync " + window);
        size_t start = 0;
        for (size_t end; (end = keys.find('\n', start)) != std::string::npos; start = end + 1) {
            if (end > start)
                x("xdotool type --delay 30 '" + keys.substr(start, end - start) + "'");
            x("xdotool key Return");
        }
        if (start < keys.size())
            x("xdotool type --delay 30 '" + keys.substr(start) + "'");
    }

    // The picture of the design window, or of the window with the id given.
    Picture shot(const std::string& id = "")
    {
        const std::string path = dir.file("shot.ppm");
        x("xwd -id " + (id.empty() ? window : id) + " -silent | convert xwd:- -depth 8 ppm:'" + path + "'");
        return read_ppm(path);
    }
};

// What the headless host shows after the same keys.
Picture headless_picture(const std::string& keys)
{
    TempDir dir;
    run("cd '" + dir.path.string() + "' && printf '%s' '" + keys +
        "{snap expected.png}' > run.keys && '" ORLITH_PROGRAM
        "' --headless --keys run.keys 2>/dev/null; convert expected.png -depth 8 ppm:expected.ppm");
    return read_ppm(dir.file("expected.ppm"));
}

TEST(Window, ShowsTheViewsTheStatusAndThePrompt)
{
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
        if (!on_path(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    ASSERT_TRUE(session.start()) << "no window on the X server";

    // The corners of the status field's and the prompt line's boxes: white
    // for an inverse text, blue when there is none or a command echo.
    struct Step {
        const char* typed;   // typed into the window, "\n" for Enter
        const char* script;  // the same keys for the headless host
        unsigned status_corner, prompt_corner;
    };
    const Step steps[] = {
        {"", "", WHITE, WHITE},          // "Orlith 3.92" and the start-up notice
        {"xt", "xt", WHITE, BLUE},       // "Time-lapse off"
        {"a41\ni0\n", "a41{Enter}i0{Enter}", BLUE, BLUE},  // a first tier, cut
        // Only once the window shows the cut: a key typed during it would be
        // taken and dropped by the cut's Esc check.
        {"Q", "Q", BLUE, WHITE},  // the quit question
    };
    std::string script;
    for (const Step& step : steps) {
        script += step.script;
        const Picture expected = headless_picture(script);
        ASSERT_EQ(expected.width, 640) << "no headless picture for " << script;
        if (step.typed[0])
            session.type(step.typed);
        Picture actual;
        const bool same = eventually([&] {
            actual = session.shot();
            return actual.rgb == expected.rgb;
        });
        EXPECT_TRUE(same) << "the window differs from the headless picture after \"" << script
                          << "\"";
        ASSERT_EQ(actual.width, 640);
        ASSERT_EQ(actual.height, 480);
        EXPECT_EQ(actual.colour(300, 300), BLUE);   // background
        EXPECT_EQ(actual.colour(399, 300), WHITE);  // the frame between the left and right views
        EXPECT_EQ(actual.colour(4, 4), step.status_corner) << script;
        EXPECT_EQ(actual.colour(164, 4), step.prompt_corner) << script;
    }

    session.type("y\n");
    EXPECT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n");
}

// The face-up view beside the design window: the brilliant's picture,
// redrawn when a command changes the stone, the refusal for an empty one;
// destroyed from outside, it leaves the design window taking keys.
TEST(Window, TheFaceUpViewFollowsTheStoneAndClosesAlone)
{
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
        if (!on_path(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    save_example(session.dir, "round-brilliant.txt", "brilliant.orl");
    ASSERT_TRUE(session.start("--optics brilliant.orl")) << "no window on the X server";
    const std::string view =
        session.x_output("timeout 30 xdotool search --sync --name '^Orlith face up$' | head -1");
    ASSERT_FALSE(view.empty()) << "no second window";

    // The centre is the table, lit; above it the refusal's text leaves black.
    auto shows = [&](bool stone) {
        return eventually([&] {
            const Picture p = session.shot(view);
            if (p.width != 512)
                return false;
            return stone ? p.colour(256, 256) != 0 && p.colour(256, 200) != 0 : p.colour(256, 200) == 0;
        });
    };
    EXPECT_TRUE(shows(true)) << "the brilliant's picture";
    session.type("N");  // an empty stone, which the optics refuse
    EXPECT_TRUE(shows(false)) << "the refusal";
    session.type("u");  // the brilliant again
    EXPECT_TRUE(shows(true)) << "the brilliant's picture after u";

    session.x("xdotool windowclose " + view);
    EXPECT_TRUE(eventually([&] {
        return session.x_output("xdotool search --name '^Orlith face up$'").empty();
    }));
    session.type("Q");
    EXPECT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n") << read_file(session.dir.file("out.txt"));
}

}  // namespace

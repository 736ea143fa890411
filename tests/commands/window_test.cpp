// build/orlith in a real SDL window under Xvfb, typed into with xdotool: the
// window shows exactly the picture the headless host draws for the same keys,
// white on blue.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "tests/support/designs.h"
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
template <typename Condition> bool eventually(Condition condition)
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

constexpr unsigned BLUE = 0x0000AA, WHITE = 0xFFFFFF, BLACK = 0x000000;

// Width and height of the bounding box of the largest 8-connected figure of
// the colour within the rectangle [x0, x1) x [y0, y1).
std::pair<int, int> largest_figure(const Picture& p, unsigned colour, int x0, int y0, int x1,
                                   int y1)
{
    std::vector<bool> seen(size_t(p.width) * p.height);
    std::pair<int, int> best{0, 0};
    size_t best_count = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            if (seen[size_t(y) * p.width + x] || p.colour(x, y) != colour)
                continue;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[size_t(y) * p.width + x] = true;
            int min_x = x, max_x = x, min_y = y, max_y = y;
            size_t count = 0;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                count++;
                min_x = std::min(min_x, cx), max_x = std::max(max_x, cx);
                min_y = std::min(min_y, cy), max_y = std::max(max_y, cy);
                for (int ny = cy - 1; ny <= cy + 1; ny++)
                    for (int nx = cx - 1; nx <= cx + 1; nx++) {
                        if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1)
                            continue;
                        const size_t i = size_t(ny) * p.width + nx;
                        if (!seen[i] && p.colour(nx, ny) == colour) {
                            seen[i] = true;
                            todo.push_back({nx, ny});
                        }
                    }
            }
            if (count > best_count) {
                best_count = count;
                best = {max_x - min_x + 1, max_y - min_y + 1};
            }
        }
    return best;
}

// The chooser is up: its highlighted first cell (text row 3, columns 3 to
// 16, yellow on black) is mostly black.
bool chooser_shown(const Picture& p)
{
    if (p.width != 640 || p.height != 480)
        return false;
    int black = 0, all = 0;
    for (int y = 40; y < 56; y++)
        for (int x = 17; x < 127; x++, all++)
            black += p.colour(x, y) == BLACK;
    return black * 2 > all;
}

// An X server of its own, wide enough for the face-up view beside the design
// window, the program in a window on it, both ended by their ids.
struct WindowSession {
    TempDir dir;
    std::string display;
    std::string window;

    // Starts the program with the arguments in dir, where the test may have
    // put its files.
    bool start(const std::string& arguments = "")
    {
        int number = 100 + getpid() % 800;
        while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            number++;
        char name[16];
        std::snprintf(name, sizeof name, ":%d", number);
        display = name;
        run("Xvfb " + display +
            " -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & echo $! > '" +
            dir.file("xvfb.pid") + "'");
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!eventually([&] { return std::filesystem::exists(socket); }))
            return false;
        // The pointer starts outside the window, so only the program moves it.
        x("xdotool mousemove 0 0");
        // The system's display libraries keep some memory to the end; the
        // headless tests check the program's own for leaks.
        run("cd '" + dir.path.string() + "' && (ASAN_OPTIONS=detect_leaks=0 DISPLAY=" + display +
            " '" ORLITH_PROGRAM "' --scale 1 " + arguments +
            " > out.txt 2>&1 & echo $! > orlith.pid; wait $!; echo $? > status.tmp; mv status.tmp "
            "status.txt) &");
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

    // The bench window, clicked so that it has the keys; empty when there is
    // none or the click left the focus elsewhere.
    std::string click_bench()
    {
        const std::string bench =
            x_output("timeout 30 xdotool search --sync --name '^Orlith face up$' | head -1");
        if (bench.empty())
            return "";
        x("xdotool mousemove --window " + bench + " 100 100 click 1");
        return eventually([&] { return x_output("xdotool getwindowfocus") == bench; }) ? bench : "";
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

    // The window's place on the desktop: x, y, width, height.
    std::array<int, 4> geometry(const std::string& id)
    {
        const std::string shell = x_output("xdotool getwindowgeometry --shell " + id);
        std::array<int, 4> g{-1, -1, -1, -1};
        const char* keys[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
        for (int i = 0; i < 4; i++)
            if (const size_t at = shell.find(keys[i]); at != std::string::npos)
                g[i] = std::atoi(shell.c_str() + at + std::strlen(keys[i]));
        return g;
    }

    // Puts the pointer on window pixel x, y and clicks the left button.
    void click(int px, int py)
    {
        x("xdotool mousemove --window " + window + " " + std::to_string(px) + " " +
          std::to_string(py) + " click 1");
    }

    // The picture of the design window, or of the window with the id given.
    Picture shot(const std::string& id = "")
    {
        const std::string path = dir.file("shot.ppm");
        x("xwd -id " + (id.empty() ? window : id) + " -silent | convert xwd:- -depth 8 ppm:'" +
          path + "'");
        return read_ppm(path);
    }
};

// What the headless host shows after the same keys, in a directory that
// prepare (when given) fills as the window's was.
Picture headless_picture(const std::string& keys, void (*prepare)(const TempDir&) = nullptr,
                         const std::string& arguments = "")
{
    TempDir dir;
    if (prepare)
        prepare(dir);
    run("cd '" + dir.path.string() + "' && printf '%s' '" + keys +
        "{snap expected.png}' > run.keys && '" ORLITH_PROGRAM "' --headless --keys run.keys " +
        arguments + " 2>/dev/null; convert expected.png -depth 8 ppm:expected.ppm");
    return read_ppm(dir.file("expected.ppm"));
}

// a.orl .. e.orl with 3 .. 7 facets: the chooser lists them in text rows 4 .. 8.
const std::string DESIGN_LETTERS = "abcde";

void save_five_designs(const TempDir& dir)
{
    for (size_t i = 0; i < DESIGN_LETTERS.size(); i++) {
        Stone stone;
        stone.symmetry = int16_t(3 + i);
        designs::cut_through(stone, -41, 0, 1, 0);
        save_project(stone, dir.file(DESIGN_LETTERS.substr(i, 1) + ".orl"));
    }
}

// The first tool the real-window tests need that is not installed, or "".
std::string missing_tool()
{
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
        if (!on_path(tool))
            return tool;
    return "";
}

TEST(Window, ShowsTheViewsTheStatusAndThePrompt)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    ASSERT_TRUE(session.start()) << "no window on the X server";

    // The corners of the status field's and the prompt line's boxes: white
    // for an inverse text, blue when there is none or a command echo.
    struct Step {
        const char* typed;   // typed into the window, "\n" for Enter
        const char* key;     // then pressed with xdotool key, nullptr for none
        const char* script;  // the same keys for the headless host
        unsigned status_corner, prompt_corner;
    };
    const Step steps[] = {
        {"", nullptr, "", WHITE, WHITE},     // "Orlith 3.92" and the start-up notice
        {"xt", nullptr, "xt", WHITE, BLUE},  // "Time-lapse off"
        {"a41\ni0\n", nullptr, "a41{Enter}i0{Enter}", BLUE, BLUE},  // a first tier, cut
        // Only once the window shows the cut: a key typed during it would be
        // taken and dropped by the cut's Esc check.
        {"", "ctrl+z", "{Ctrl+Z}", WHITE, BLUE},  // "Step 1 of 2", the empty stone
        {"", "ctrl+y", "{Ctrl+Y}", WHITE, BLUE},  // "Step 2 of 2", the tier again
        {"Q", nullptr, "Q", BLUE, WHITE},         // the quit question
    };
    std::string script;
    for (const Step& step : steps) {
        script += step.script;
        const Picture expected = headless_picture(script);
        ASSERT_EQ(expected.width, 640) << "no headless picture for " << script;
        if (step.typed[0])
            session.type(step.typed);
        if (step.key)
            session.x(std::string("xdotool key ") + step.key);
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

TEST(Window, ChooserOpensTheFileUnderThePointer)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    save_five_designs(session.dir);
    ASSERT_TRUE(session.start()) << "no window on the X server";
    session.type("x");
    std::string script = "x";
    // Last to first, so that each click lands far from the one before.
    const std::string& names = DESIGN_LETTERS;
    for (size_t i = names.size(); i-- > 0;) {
        const int text_row = int(4 + i);
        script += "O{click 44 " + std::to_string(16 * text_row - 8) + "}";
        const Picture expected = headless_picture(script, save_five_designs);
        ASSERT_EQ(expected.width, 640) << "no headless picture for " << script;
        session.type("O");
        ASSERT_TRUE(eventually([&] { return chooser_shown(session.shot()); })) << names[i];
        // The text screen's 25 rows over the window's 480 pixels.
        session.click(44, int((text_row - 0.5) * 480 / 25));
        Picture actual;
        EXPECT_TRUE(eventually([&] {
            actual = session.shot();
            return actual.rgb == expected.rgb;
        })) << "the window does not show "
            << names[i] << ".orl with " << 3 + i << " facets";
    }
    session.type("Q");
    EXPECT_TRUE(eventually([&] { return session.program_ended(); }));
}

TEST(Window, EveryScreenFillsTheWindow)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    Stone brilliant;
    designs::round_brilliant(brilliant);
    ASSERT_EQ(save_project(brilliant, session.dir.file("brilliant.orl")), 0);
    ASSERT_TRUE(session.start("-e brilliant.orl")) << "no window on the X server";

    // EGA's 640x350 over 640x480: the round stone in TOP (160..399 x 0..174
    // on the EGA screen) is round again.
    Picture ega;
    std::pair<int, int> outline;
    const bool round = eventually([&] {
        ega = session.shot();
        if (ega.width != 640 || ega.height != 480)
            return false;
        outline = largest_figure(ega, WHITE, 163, 4, 397, 236);
        return outline.first > 100 && std::abs(outline.first - outline.second) <= 2;
    });
    EXPECT_TRUE(round) << "window " << ega.width << "x" << ega.height << ", outline "
                       << outline.first << "x" << outline.second;

    // The 80x25 text screen fills the window too, blue to the bottom row.
    session.type("O");
    Picture text;
    EXPECT_TRUE(eventually([&] {
        text = session.shot();
        return chooser_shown(text);
    })) << "window "
        << text.width << "x" << text.height;
    if (text.height == 480) {
        EXPECT_EQ(text.colour(320, 479), BLUE);
    }
    session.type("\x1b");
}

// The face-up view beside the design window, the pair centred on the
// desktop: the brilliant's picture, redrawn when a command changes the
// stone, the refusal for an empty one; destroyed from outside, it leaves the
// design window taking keys, with the focus.
TEST(Window, TheFaceUpViewFollowsTheStoneAndClosesAlone)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    ASSERT_TRUE(session.start("--optics " ORLITH_SOURCE_DIR "/examples/round-brilliant.txt"))
        << "no window on the X server";
    const std::string view =
        session.x_output("timeout 30 xdotool search --sync --name '^Orlith face up$' | head -1");
    ASSERT_FALSE(view.empty()) << "no second window";
    const std::array<int, 4> design_place = session.geometry(session.window),
                             view_place = session.geometry(view);
    // Tops level where the view fits, else its bottom on the desktop's.
    EXPECT_EQ(std::min(design_place[1], 1080 - view_place[3]), view_place[1]) << "tops";
    EXPECT_GT(view_place[0], design_place[0] + design_place[2])
        << "the view right of the design window";
    const int left = design_place[0], right = 1920 - (view_place[0] + view_place[2]);
    EXPECT_LE(std::abs(left - right), 1)
        << "centred together: " << left << " left, " << right << " right";

    // The centre is the table, lit; above it the refusal's text leaves black.
    auto shows = [&](bool stone) {
        return eventually([&] {
            const Picture p = session.shot(view);
            if (p.width != 512)
                return false;
            return stone ? p.colour(256, 256) != 0 && p.colour(256, 200) != 0
                         : p.colour(256, 200) == 0;
        });
    };
    EXPECT_TRUE(shows(true)) << "the brilliant's picture";
    session.type("N");  // an empty stone, which the optics refuse
    EXPECT_TRUE(shows(false)) << "the refusal";
    session.type("u");  // the brilliant again
    EXPECT_TRUE(shows(true)) << "the brilliant's picture after u";

    session.x("xdotool windowfocus --sync " + view);
    session.x("xdotool windowclose " + view);
    EXPECT_TRUE(eventually(
        [&] { return session.x_output("xdotool search --name '^Orlith face up$'").empty(); }));
    EXPECT_TRUE(eventually([&] {
        return session.x_output("xdotool getwindowfocus") == session.window;
    })) << "the focus is on "
        << session.x_output("xdotool getwindowfocus");
    session.type("Q");
    EXPECT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n")
        << read_file(session.dir.file("out.txt"));
}

void save_brilliant(const TempDir& dir)
{
    Stone brilliant;
    designs::round_brilliant(brilliant);
    save_project(brilliant, dir.file("brilliant.orl"));
}

// The design window destroyed from outside ends the program as its close
// does: the exit sequence runs, with the backup, the face-up picture and the
// snapshot, and the status is 0.
TEST(Window, DestroyedFromOutsideTheProgramEndsAsAtItsClose)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    save_brilliant(session.dir);
    ASSERT_TRUE(session.start("--optics-snap view.png --snap end.txt brilliant.orl"))
        << "no window on the X server";
    // Once the window shows t's answer, the program waits at its command prompt.
    const Picture expected = headless_picture("t", save_brilliant, "brilliant.orl");
    ASSERT_EQ(expected.width, 640);
    session.type("t");
    EXPECT_TRUE(eventually([&] { return session.shot().rgb == expected.rgb; }));

    session.x("xdotool windowclose " + session.window);
    ASSERT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n")
        << read_file(session.dir.file("out.txt"));
    EXPECT_TRUE(std::filesystem::exists(session.dir.file("view.png")));
    EXPECT_NE(read_file(session.dir.file("end.txt")).find("status: "), std::string::npos);

    // The backup holds the stone: undo brings it back in the next run.
    run("cd '" + session.dir.path.string() +
        "' && printf 'xu{snap undo.txt}Q' > undo.keys && '" ORLITH_PROGRAM
        "' --headless --keys undo.keys 2>/dev/null");
    Stone brilliant;
    designs::round_brilliant(brilliant);
    EXPECT_NE(read_file(session.dir.file("undo.txt"))
                  .find(std::to_string(brilliant.facet_count) + " facets"),
              std::string::npos);
}

// The bench window takes the keys once clicked: they change its caption as
// orlith-tool optics's figures change with the same settings; Esc there
// gives the keys back to the design window and quits nothing.
TEST(Window, TheBenchKeysSteerTheFaceUpView)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    save_brilliant(session.dir);
    ASSERT_TRUE(session.start("--bench --optics-snap caption.txt brilliant.orl"))
        << "no window on the X server";
    const std::string bench = session.click_bench();
    ASSERT_FALSE(bench.empty()) << "no bench window, or the click left the focus on "
                                << session.x_output("xdotool getwindowfocus");
    session.x("xdotool key --delay 30 c p Up Up Up Down h h Escape");
    EXPECT_TRUE(eventually([&] {
        return session.x_output("xdotool getwindowfocus") == session.window;
    })) << "Esc left the focus on "
        << session.x_output("xdotool getwindowfocus");
    EXPECT_FALSE(session.program_ended()) << "Esc in the bench window ended the program";
    session.type("Q");
    ASSERT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n")
        << read_file(session.dir.file("out.txt"));

    const std::string caption = read_file(session.dir.file("caption.txt"));
    EXPECT_NE(caption.find("\ntilt 10°  head 15°\npavilion lit, COS light\n"), std::string::npos)
        << caption;
    double iso = -1, cos = -1;
    ASSERT_EQ(std::sscanf(caption.c_str(), "ISO %lf%%   COS %lf%%", &iso, &cos), 2) << caption;
    run("cd '" + session.dir.path.string() +
        "' && '" ORLITH_TOOL
        "' optics brilliant.orl --tilt 10 --head 15 --pavilion lit > optics.json");
    const nlohmann::json tool = nlohmann::json::parse(read_file(session.dir.file("optics.json")),
                                                      nullptr, false)["tilts"][0];
    EXPECT_NEAR(iso, tool["iso"].get<double>(), 0.1);
    EXPECT_NEAR(cos, tool["cos"].get<double>(), 0.1);
}

// Tab gives the bench window's Up and Down to the tier table; Enter there
// asks for the tier's new angle, and the design window's program re-cuts
// it: the stone it leaves in the backup has the planes orlith-tool recut
// gives with the same --set.
TEST(Window, TheBenchTablesReCutIsTheTools)
{
    if (const std::string tool = missing_tool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps --ci installs it)";
    WindowSession session;
    write_file(session.dir.file("brilliant.txt"),
               read_file(ORLITH_SOURCE_DIR "/examples/round-brilliant.txt"));
    ASSERT_TRUE(session.start("--bench brilliant.txt")) << "no window on the X server";
    const std::string bench = session.click_bench();
    ASSERT_FALSE(bench.empty()) << "no bench window, or the click left the focus on "
                                << session.x_output("xdotool getwindowfocus");
    session.x("xdotool key --delay 30 Tab Return minus 4 1 period 5 Return");
    session.type("Qy\n");
    ASSERT_TRUE(eventually([&] { return session.program_ended(); }));
    EXPECT_EQ(read_file(session.dir.file("status.txt")), "0\n")
        << read_file(session.dir.file("out.txt"));

    run("cd '" + session.dir.path.string() +
        "' && '" ORLITH_TOOL "' recut brilliant.txt tool.orl --to bin --set P1=-41.5 > /dev/null");
    Stone table, tool;
    table.hooks = tool.hooks = silent_hooks();
    ASSERT_EQ(restore_project(table, session.dir.file("ORLITH.BAK")), 0);
    ASSERT_EQ(restore_project(tool, session.dir.file("tool.orl")), 0);
    ASSERT_EQ(table.facet_count, tool.facet_count);
    int i = 0;
    for (const Facet *f = table.first, *g = tool.first; f && g; f = f->next, g = g->next, i++) {
        EXPECT_NEAR(f->a, g->a, 1e-12) << "facet " << i;
        EXPECT_NEAR(f->b, g->b, 1e-12) << "facet " << i;
        EXPECT_NEAR(f->c, g->c, 1e-12) << "facet " << i;
    }
}

}  // namespace

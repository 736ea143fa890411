// The screen dump in process on the headless host: the exact bytes of both
// printers for a small known screen, the rows repeated to the screen's
// proportions, a real screen decoded back from its PCL raster, and the
// dialogue with the printer port, its answers and its failures.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/host.h"
#include "printing/printing.h"
#include "tests/support/designs.h"
#include "tests/support/headless_session.h"

namespace {

// The bytes a writer sends.
std::string bytes_of(const std::function<void(std::FILE*)>& write)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    write(stream);
    std::fclose(stream);
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

std::string hp_bytes()
{
    return bytes_of([](std::FILE* out) { write_hp_raster(out); });
}

std::string ibm_bytes(double aspect)
{
    return bytes_of([aspect](std::FILE* out) { write_ibm_bit_image(out, aspect); });
}

// A screen of width x height pixels, all background, on the headless host.
void small_screen(const TempDir& dir, int width, int height, int menu_width)
{
    start_headless(dir, "");
    raster.width = width;
    raster.height = height;
    raster.pixels.assign(size_t(width) * height, uint8_t(screen.colours.background));
    screen.maxx = width - 1;
    screen.maxy = height - 1;
    screen.menu_width = menu_width;
}

std::string row_bytes(std::initializer_list<int> bytes)
{
    std::string row;
    for (int b : bytes)
        row += char(b);
    return row;
}

TEST(Dump, LaserJetRasterOfASmallScreen)
{
    TempDir dir;
    small_screen(dir, 32, 12, 8);  // rows repeated 32 * 0.75 / 12 = 2 times
    putpixel(0, 0, 15);
    putpixel(31, 1, 15);
    putpixel(20, 3, 2);  // any colour but the background prints
    putpixel(9, 5, 15);
    putpixel(10, 5, 15);
    putpixel(12, 11, 15);
    std::vector<std::string> rows(12, row_bytes({0, 0, 0, 0}));
    rows[0] = row_bytes({0x80, 0, 0, 0});
    rows[1] = row_bytes({0, 0, 0, 0x01});
    rows[3] = row_bytes({0, 0, 0x08, 0});
    rows[5] = row_bytes({0, 0x60, 0, 0});
    rows[11] = row_bytes({0, 0x08, 0, 0});
    std::string want = "\033*p128X\033*t150R\033*r32S\033*r1A";
    for (const std::string& row : rows)
        want += "\033*b4W" + row + "\033*b4W" + row;
    want += "\033*rB\n";
    EXPECT_EQ(hp_bytes(), want);
}

// One Proprinter band of a 16-pixel drawing area: each pixel column as two
// dot columns of the given pins, then carriage return and line feed.
std::string band(std::initializer_list<std::pair<int, int>> columns)
{
    std::string dots(32, '\0');
    for (const auto& [column, pins] : columns)
        dots[2 * column] = dots[2 * column + 1] = char(pins);
    return std::string("\033L\x20\x00", 4) + dots + "\r\n";
}

TEST(Dump, ProprinterBandsOfASmallScreenEndWithAPartialBand)
{
    TempDir dir;
    small_screen(dir, 32, 12, 16);  // the drawing area is columns 16..31
    putpixel(16, 0, 15);
    putpixel(31, 5, 15);
    putpixel(23, 11, 15);
    putpixel(3, 0, 15);  // in the menu column: not printed
    const std::string spacing = "\0333\x18";

    // Aspect 1: each row printed twice, 24 rows in three full bands.
    EXPECT_EQ(ibm_bytes(1), spacing + band({{0, 0xC0}}) + band({{15, 0x30}}) + band({{7, 0x03}}));
    // Aspect 0.75: rows printed 1, 2, 1, 2, ... times, 18 rows; the last
    // band holds two, and a second line feed follows it.
    EXPECT_EQ(ibm_bytes(0.75), spacing + band({{0, 0x80}, {15, 0x01}}) + band({{15, 0x80}}) +
                                   band({{7, 0xC0}}) + "\r\n");
    EXPECT_EQ(ibm_bytes(0), spacing);
}

// The raster rows of a PCL stream, and its other commands in order.
struct Pcl {
    std::vector<std::string> commands;  // "*p128X", ...
    std::vector<std::string> rows;
    std::string rest;  // what follows the last command
};

Pcl decode_pcl(const std::string& bytes)
{
    Pcl pcl;
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == '\033') {
        size_t end = at + 1;
        while (end < bytes.size() && !(bytes[end] >= 'A' && bytes[end] <= 'Z'))
            end++;
        const std::string command = bytes.substr(at + 1, end - at);
        at = end + 1;
        if (command.rfind("*b", 0) == 0 && command.back() == 'W') {
            const size_t n = std::stoul(command.substr(2));
            pcl.rows.push_back(bytes.substr(at, n));
            at += n;
        } else {
            pcl.commands.push_back(command);
        }
    }
    pcl.rest = bytes.substr(std::min(at, bytes.size()));
    return pcl;
}

TEST(Dump, LaserJetRasterOfTheScreenDecodesToItsPixels)
{
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    designs::round_brilliant(stone);
    redraw(stone, 1);
    show_status("dumped");
    const Pcl pcl = decode_pcl(hp_bytes());
    EXPECT_EQ(pcl.commands,
              (std::vector<std::string>{"*p128X", "*t150R", "*r640S", "*r1A", "*rB"}));
    EXPECT_EQ(pcl.rest, "\n");
    ASSERT_EQ(pcl.rows.size(), 480u);  // 640 x 480: each row once
    int dots = 0;
    for (int y = 0; y < 480; y++) {
        ASSERT_EQ(pcl.rows[y].size(), 80u);
        for (int x = 0; x < 640; x++) {
            const bool dot = uint8_t(pcl.rows[y][x / 8]) & (0x80 >> (x % 8));
            ASSERT_EQ(dot, getpixel(x, y) != screen.colours.background) << x << ", " << y;
            dots += dot;
        }
    }
    EXPECT_GT(dots, 5000);  // the views, the menu and the stone
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(Dump, RowsAreRepeatedToTheMonitorsShape)
{
    struct Case {
        const char* adapter;
        const char* row;
        size_t rows;
    };
    // 640 x 350 repeats rows 1.371 times, 640 x 480 once: 480 rows either way.
    for (const Case c : {Case{"e", "\033*b80W", 480}, Case{"v", "\033*b80W", 480}}) {
        TempDir dir;
        start_headless(dir, "", c.adapter);
        EXPECT_EQ(count_of(hp_bytes(), c.row), c.rows) << c.adapter;
    }
    // The Proprinter on 640 x 350 at 1.2: 575 rows, 71 bands and one of 7
    // rows followed by a second line feed.
    TempDir dir;
    start_headless(dir, "", "e");
    const std::string bytes = ibm_bytes(1.2);
    EXPECT_EQ(count_of(bytes, "\033L\xC0\x03"), 72u);  // 960 dots across each
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");
}

// ---- the dialogue and the printer port -------------------------------------------

// Dump files written beside their target and renamed when complete, with no
// questions asked.
const DumpFiles plain_files{open_output,
                            [](OutputFile& out, const std::string&) { return close_output(out); }};

// Runs the dialogue on the key script with the printer port as given; the
// keys must dismiss every message, with {snap NAME.txt} (written into dir)
// where a test looks.
void run_dialogue(const TempDir& dir, std::string keys, const std::string& printer,
                  DumpState& state, const char* adapter = "v")
{
    for (size_t at = keys.find("{snap "); at != std::string::npos; at = keys.find("{snap ", at + 1))
        keys.insert(at + 6, dir.path.string() + "/");
    start_headless(dir, keys, adapter);
    host.options.printer = printer;
    screen_dump_dialogue(state, plain_files);
}

std::string prompt_line(const std::string& text)
{
    return field_line("prompt", text);
}

TEST(DumpDialogue, AnswersChooseThePrinterOrAFile)
{
    struct Case {
        const char* keys;  // after the answer to the printer question
        bool to_port, to_file;
    };
    const Case cases[] = {
        {"h{Enter}{Enter}", true, false},
        {"y{Enter}{Enter}", true, false},
        {"H{Enter}out.pcl{Enter}{Enter}", false, true},
        {"H{Enter}{Enter}", false, false},  // no file name
        {"x{Enter}", false, false},
        {"{Enter}", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        std::string keys = c.keys;
        const size_t name = keys.find("out.pcl");
        if (name != std::string::npos)
            keys.replace(name, 7, dir.file("out.pcl"));
        DumpState state;
        run_dialogue(dir, keys, dir.file("port.prn"), state);
        EXPECT_EQ(std::filesystem::exists(dir.file("port.prn")), c.to_port);
        EXPECT_EQ(std::filesystem::exists(dir.file("out.pcl")), c.to_file);
        const std::string written = read_file(dir.file(c.to_port ? "port.prn" : "out.pcl"));
        EXPECT_TRUE(!(c.to_port || c.to_file) || written == hp_bytes());
    }
}

TEST(DumpDialogue, ProprinterAspectIsAskedOnceAndEnterGivesOnePointTwo)
{
    TempDir dir;
    DumpState state;
    run_dialogue(dir, "i{Enter}{snap aspect.txt}{Enter}{snap done.txt}{Enter}",
                 dir.file("port.prn"), state);
    EXPECT_EQ(snapshot_prompt(dir, "aspect.txt"),
              prompt_line("Aspect ratio of printer (Enter for 1.2)?"));
    EXPECT_EQ(snapshot_prompt(dir, "done.txt"), prompt_line("Dump done <any key>"));
    EXPECT_EQ(state.printer_aspect, 1.2);
    EXPECT_TRUE(read_file(dir.file("port.prn")) == ibm_bytes(1.2));

    // Were the aspect asked again, the snapshot would show it.
    run_dialogue(dir, "I{Enter}{snap again.txt}{Enter}{Enter}", dir.file("port.prn"), state);
    EXPECT_EQ(snapshot_prompt(dir, "again.txt"), prompt_line("Dump done <any key>"));
}

TEST(DumpDialogue, AspectZeroPrintsNoRowsAndIsAskedAgain)
{
    TempDir dir;
    DumpState state;
    run_dialogue(dir, "i{Enter}0{Enter}{Enter}", dir.file("port.prn"), state);
    EXPECT_EQ(read_file(dir.file("port.prn")), "\0333\x18");
    EXPECT_EQ(state.printer_aspect, 0);
    run_dialogue(dir, "i{Enter}{snap asked.txt}{Esc}{Enter}", dir.file("port.prn"), state);
    EXPECT_EQ(snapshot_prompt(dir, "asked.txt"),
              prompt_line("Aspect ratio of printer (Enter for 1.2)?"));
}

TEST(DumpDialogue, AspectThatWouldPrintForEverIsRefused)
{
    for (const char* aspect : {"inf", "nan", "11", "-1"}) {
        SCOPED_TRACE(aspect);
        TempDir dir;
        DumpState state;
        run_dialogue(dir, std::string("i{Enter}") + aspect + "{Enter}{snap refused.txt}{Enter}",
                     dir.file("port.prn"), state);
        EXPECT_EQ(snapshot_prompt(dir, "refused.txt"),
                  prompt_line("Out of range (0 to 10) <any key>"));
        EXPECT_EQ(state.printer_aspect, 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("port.prn")));
    }
}

TEST(DumpDialogue, PrinterFailuresAreMessagesAndTheProgramGoesOn)
{
    struct Case {
        const char* printer;
        const char* adapter;
        const char* message;
    };
    // "true" reads nothing: the 98 KiB of the 1024 x 768 dump overfill the pipe.
    const Case cases[] = {
        {"missing/port.prn", "v", "Cannot open lpt1"},
        {"|exit 3", "v", "Printer error"},
        {"|true", "i", "Printer error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        TempDir dir;
        const std::string printer = c.printer[0] == '|' ? c.printer : dir.file(c.printer);
        DumpState state;
        run_dialogue(dir, "h{Enter}{snap after.txt}{Enter}", printer, state, c.adapter);
        EXPECT_EQ(snapshot_prompt(dir, "after.txt"),
                  prompt_line(std::string(c.message) + " <any key>"));
        struct sigaction pipe_action;
        sigaction(SIGPIPE, nullptr, &pipe_action);
        EXPECT_EQ(pipe_action.sa_handler, SIG_DFL);  // ignored only while dumping
    }
    TempDir dir;
    DumpState state;
    run_dialogue(dir, "h{Enter}{snap done.txt}{Enter}", "|cat >'" + dir.file("copy.pcl") + "'",
                 state);
    EXPECT_EQ(snapshot_prompt(dir, "done.txt"), prompt_line("Dump done <any key>"));
    EXPECT_TRUE(read_file(dir.file("copy.pcl")) == hp_bytes());  // unchanged through the pipe
}

// A printer that never takes the bytes, or a command that never ends, ends
// the dump with "Printer error" after the printer's time (shortened here),
// or at once on Esc; the command is ended with it. A FIFO without a reader
// cannot be opened. A port that cannot be opened is named on standard error.
TEST(DumpDialogue, PrinterThatHangsIsGivenUp)
{
    struct Case {
        const char* printer;  // FIFO: a FIFO whose reader never reads; NOREADER: one with none
        const char* adapter;
        const char* keys;  // after the answer to the printer question
        int wait_ms;
        const char* message;
        const char* error;  // expected in standard error
    };
    // 1024 x 768 dumps 98 KiB, more than a pipe holds; 640 x 480 fits in one.
    const Case cases[] = {
        {"|echo $$ > pid; exec sleep 1000", "v", "", 200, "Printer error", ""},
        {"|echo $$ > pid; exec sleep 1000", "i", "", 200, "Printer error", ""},
        {"|echo $$ > pid; exec sleep 1000", "v", "{Esc}", 600000, "Printer error", ""},
        {"|echo $$ > pid; exec sleep 1000", "i", "{Esc}", 600000, "Printer error", ""},
        {"FIFO", "i", "", 200, "Printer error", ""},
        {"NOREADER", "v", "", 600000, "Cannot open lpt1", "orlith: cannot open the printer "},
        {"missing/port.prn", "v", "", 600000, "Cannot open lpt1",
         "/missing/port.prn: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.adapter + " " + c.keys);
        TempDir dir;
        std::string printer = c.printer;
        int reader = -1;
        if (printer == "FIFO" || printer == "NOREADER") {
            printer = dir.file("fifo");
            ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
        }
        if (std::string(c.printer) == "FIFO")
            reader = open(printer.c_str(), O_RDONLY | O_NONBLOCK);
        else if (printer[0] != '|')
            printer = dir.file(printer);
        else
            printer = "|cd '" + dir.path.string() + "' && " + printer.substr(1);
        std::string keys = std::string("h{Enter}") + c.keys + "{snap after.txt}{Enter}";
        for (size_t at = keys.find("{snap "); at != std::string::npos;
             at = keys.find("{snap ", at + 1))
            keys.insert(at + 6, dir.path.string() + "/");
        start_headless(dir, keys, c.adapter);
        host.options.printer = printer;
        host.printer_wait_ms = c.wait_ms;
        DumpState state;
        testing::internal::CaptureStderr();
        screen_dump_dialogue(state, plain_files);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (reader >= 0)
            close(reader);
        EXPECT_EQ(snapshot_prompt(dir, "after.txt"),
                  prompt_line(std::string(c.message) + " <any key>"));
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        if (*c.error) {
            EXPECT_NE(errors.find(printer), std::string::npos) << errors;
        }
        // Ended at Esc, the command may not have got as far as writing its id.
        const pid_t command = pid_t(std::atoi(read_file(dir.file("pid")).c_str()));
        if (command > 0) {
            EXPECT_NE(kill(command, 0), 0) << "the printer command still runs";
        }
    }
}

}  // namespace

// The headless host: host options, key delivery on the virtual clock, the
// Esc check, the mouse, the end of the script, snapshots, the text screen.

#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "display/raster.h"
#include "platform/platform.h"
#include "tests/support/headless_session.h"

namespace {

// Each test starts the host on a key script in a directory of its own.
class Headless : public testing::Test {
protected:
    TempDir dir;

    std::string temp_path(const std::string& name) const { return dir.file(name); }

    // Returns host_start's status.
    int start_script(const std::string& script, const std::string& snap = "") const
    {
        // The test of a bad script looks for this file name in the error message.
        const std::string path = temp_path("keys.txt");
        write_file(path, script);
        HostOptions options;
        options.headless = true;
        options.keys_path = path;
        options.snap_path = snap;
        return host_start(options);
    }
};

// Switches to the 640 by 480 graphics screen. Text snapshots hold the named fields in this mode,
// and the rows of the screen in text mode.
void enter_vga()
{
    int driver = VGA, mode = 0;
    initgraph(&driver, &mode, "");
}

TEST(HostOptions, TakenOutOfTheArguments)
{
    // One command line, the status expected for it and the arguments that should be left. For a
    // status other than 0 the rest is not compared.
    struct Row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> rest;
    } rows[] = {
        {{"orlith", "-v", "stone.o"}, 0, {"orlith", "-v", "stone.o"}},
        {{"orlith", "--headless", "--keys", "k", "e", "--snap", "s.png", "f"},
         0,
         {"orlith", "e", "f"}},
        {{"orlith", "--scale", "3", "--printer", "|cat", "x"}, 0, {"orlith", "x"}},
        {{"orlith", "--keys"}, 2, {}},
        {{"orlith", "--scale", "0"}, 2, {}},
        {{"orlith", "--scale", "2x"}, 2, {}},
        {{"orlith", "--headless"}, 2, {}},
        {{"orlith", "--window"}, 2, {}},
        {{"orlith", "--keys", "k", "--snap", "end.gif"}, 2, {}},
        {{"orlith", "--headless", "--help", "x"},
         0,
         {"orlith", "x"}},  // the usage asks nothing more
    };
    // The rows are not const because argv points straight into their strings, as main's argv
    // points to writable text.
    for (Row& r : rows) {
        std::vector<char*> argv;
        for (std::string& a : r.args)
            argv.push_back(a.data());
        // The closing null that main's argv also has; argc does not count it.
        argv.push_back(nullptr);
        int argc = int(r.args.size());
        HostOptions options;
        testing::internal::CaptureStderr();
        EXPECT_EQ(take_host_options(argc, argv.data(), options), r.status) << r.args[1];
        const std::string message = testing::internal::GetCapturedStderr();
        // A refused command line must say why on stderr, under the program's name.
        if (r.status) {
            EXPECT_NE(message.find("orlith: "), std::string::npos) << message;
            continue;
        }
        // The options are taken out in place and argc shrinks with them: in the second row eight
        // arguments become three.
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + argc), r.rest);
        // The null must move down with the arguments, or code that walks argv up to the null would
        // run into leftovers.
        EXPECT_EQ(argv[argc], nullptr);
    }
    // The rows above show what is removed; this part shows that each value reaches its own field.
    std::vector<std::string> args{"orlith", "--headless", "--keys", "k",         "--snap",
                                  "s.png",  "--scale",    "2",      "--printer", "p"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    HostOptions options;
    ASSERT_EQ(take_host_options(argc, argv.data(), options), 0);
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.keys_path, "k");
    EXPECT_EQ(options.snap_path, "s.png");
    EXPECT_EQ(options.scale, 2);
    EXPECT_EQ(options.printer, "p");
}

TEST(WindowHost, NoDisplayIsRefusedInOneLineNamingHeadless)
{
    // With no display named and no video driver forced through the environment, the window has
    // nowhere to open. The variables stay unset for the rest of the process.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        unsetenv(variable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_start(HostOptions{}), 1);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("--headless"), std::string::npos) << message;
    // One line break in the whole message means one line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(Headless, BadScriptIsRefusedWithLineAndColumn)
{
    testing::internal::CaptureStderr();
    // The brace opens in the third column of the second line, after c and d, which gives the 2:3
    // in the message.
    EXPECT_EQ(start_script("ab\ncd{Nope}"), 2);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("keys.txt:2:3: unknown key name {Nope}"), std::string::npos) << message;

    // Only a regular file is a script: /dev/zero never ends, a directory
    // would read as an empty one.
    for (const std::string& path :
         {temp_path("no-such-script"), std::string("/dev/zero"), std::string("/tmp")}) {
        HostOptions options;
        options.headless = true;
        options.keys_path = path;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_start(options), 2) << path;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read the key script " + path),
                  std::string::npos);
    }
}

// Reads a script through key_waiting and read_key and checks the virtual clock between the calls;
// no real time has to pass.
TEST_F(Headless, KeysComeInOrderAtTheirReleaseTimes)
{
    // Waits add up: a and F3 are released at 0 ms, b at 300 and Up at 500.
    ASSERT_EQ(start_script("a{F3}{wait 300}b{wait 200}{Up}"), 0);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'a');
    // A key without a character arrives as two reads, first 0 and then its scan code, which is 61
    // for F3.
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_waiting());  // the scan code half
    EXPECT_EQ(read_key(), 61);
    EXPECT_EQ(clock_ms(), 0u);
    EXPECT_EQ(read_key(), 'b');  // a wait for a key advances the clock to it
    EXPECT_EQ(clock_ms(), 300u);
    // Asking for a key also moves the clock on to the next release, here from 300 to 500 ms.
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(clock_ms(), 500u);
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), SCAN_UP);
}

TEST_F(Headless, ClockTicksAndDelays)
{
    ASSERT_EQ(start_script("x"), 0);
    delay_ms(1000);
    EXPECT_EQ(clock_ms(), 1000u);
    // One second holds 18.2 ticks, and the fraction is dropped.
    EXPECT_EQ(clock_ticks(), 18u);
    // A negative delay must not wrap round to a huge one, which would carry the tick count far
    // past the 200 expected below.
    delay_ms(-5);
    delay_ms(10000);
    EXPECT_EQ(clock_ticks(), 200u);  // 11 s at 18.2 a second
}

TEST_F(Headless, EscCheckSeesOnlyAReleasedEscAtTheHead)
{
    ASSERT_EQ(start_script("{wait 10}{Esc}x{Esc}"), 0);
    int checks = 0;
    while (!take_escape())
        checks++;
    EXPECT_EQ(checks, 10);  // each empty check advances the clock 1 ms
    EXPECT_EQ(clock_ms(), 10u);
    // The x stands at the head and hides the Esc behind it. Each of the 50 checks still costs 1
    // ms, which takes the clock from 10 to 60.
    for (int i = 0; i < 50; i++)
        EXPECT_FALSE(take_escape());  // never takes the x
    EXPECT_EQ(clock_ms(), 60u);
    EXPECT_EQ(read_key(), 'x');
    // With the x read, the second Esc is at the head; no wait precedes it, so it is found at once.
    EXPECT_TRUE(take_escape());
    EXPECT_FALSE(take_escape());  // the script is empty: nothing to find, no end
}

// A snapshot belongs to the next wait for input, not to the checks of the
// operation still running; an Esc behind it takes it along.
TEST_F(Headless, SnapshotsWaitForTheNextInputWait)
{
    const std::string after = temp_path("after.txt"), before_esc = temp_path("esc.txt");
    ASSERT_EQ(start_script("{snap " + after + "}x{wait 5}{snap " + before_esc + "}{Esc}"), 0);
    enter_vga();
    // These checks bring the clock to 20 ms, and the snapshot at the head must stay pending
    // through all of them.
    for (int i = 0; i < 20; i++)
        EXPECT_FALSE(take_escape());
    EXPECT_FALSE(std::filesystem::exists(after));
    // This is a wait for input: it writes the snapshot and then finds the x behind it.
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(std::filesystem::exists(after));
    EXPECT_EQ(read_key(), 'x');
    // The Esc was due at 5 ms and the clock is already past that, so the first check finds it and
    // writes the snapshot in front of it.
    EXPECT_TRUE(take_escape());
    EXPECT_TRUE(std::filesystem::exists(before_esc));
}

TEST_F(Headless, SnapshotNamesCountFromTheStartDirectory)
{
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::create_directory(temp_path("elsewhere"));
    // The host is started from here, so both relative names, the one in the script and the one in
    // the options, belong to this directory.
    std::filesystem::current_path(dir.path);
    ASSERT_EQ(start_script("{snap here.txt}x", "end.txt"), 0);
    std::filesystem::current_path(temp_path("elsewhere"));  // as the file chooser may
    EXPECT_TRUE(key_waiting());
    // Ending the session writes end.txt, the snapshot asked for in the options.
    host_finish(0);
    // The working directory belongs to the whole process, so it is put back before anything else
    // runs.
    std::filesystem::current_path(start);
    EXPECT_TRUE(std::filesystem::exists(dir.file("here.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("end.txt")));
}

TEST_F(Headless, MouseMovesAndClicksInScreenPixels)
{
    ASSERT_EQ(start_script("{move 10 20}{wait 5}{click 30 40 right}{click 639 479 middle}k"), 0);
    enter_vga();
    EXPECT_EQ(mouse_reset(), 3);
    // A range of 0 to 1278 over 640 pixels doubles x, so pixel 10 reads as 20; y keeps its pixel
    // value.
    mouse_set_range(0, 0, 2 * 639);  // divisor 2 across, 1 down
    mouse_set_range(1, 0, 479);
    // The move is taken up here. It is no key, so the answer is false, and the mouse is read
    // before the script goes further.
    EXPECT_FALSE(key_waiting());
    MouseState m = mouse_read();
    EXPECT_EQ(m.x, 20);
    EXPECT_EQ(m.y, 20);
    EXPECT_EQ(m.buttons, 0);
    EXPECT_FALSE(key_waiting());  // advances to the click's release time
    EXPECT_EQ(clock_ms(), 5u);
    m = mouse_read();
    EXPECT_EQ(m.x, 60);
    EXPECT_EQ(m.y, 40);
    // The right button reads as 2 and, further down, the middle one as 4.
    EXPECT_EQ(m.buttons, 2);
    EXPECT_EQ(mouse_read().buttons, 0);  // released at the next read
    // The read that reported the release used up the first click, so this one gets the second, at
    // 639 * 2 = 1278.
    m = mouse_read();
    EXPECT_EQ(m.x, 1278);
    EXPECT_EQ(m.buttons, 4);
    // Positions are set in the units of the range, not in pixels: 200 reads back as 200, not 400.
    mouse_set_position(200, 100);
    m = mouse_read();
    EXPECT_EQ(m.x, 200);
    EXPECT_EQ(m.y, 100);
    EXPECT_EQ(read_key(), 'k');
}

TEST_F(Headless, PollingThatNeverReadsTheMousePassesPointerItems)
{
    ASSERT_EQ(start_script("{move 1 1}{click 2 2}z"), 0);
    int polls = 0;
    // If a move or click stayed at the head until someone read the mouse, this loop would never
    // end.
    while (!key_waiting())
        polls++;
    EXPECT_LE(polls, 4);
    EXPECT_EQ(read_key(), 'z');
}

TEST_F(Headless, ScriptRunOutEndsWithStatus3AndSnapshot)
{
    const std::string snap = temp_path("end.txt");
    // Removes any earlier file, so that the text read below can only come from this run.
    std::remove(snap.c_str());
    // The block runs in a child process, because the host ends the process itself. Reading a is
    // fine; asking for a key after it finds the script empty and exits with status 3. The snapshot
    // file outlives the child and is read afterwards.
    EXPECT_EXIT(
        {
            start_script("a", snap);
            enter_vga();
            read_key();
            key_waiting();
        },
        testing::ExitedWithCode(3), "script ended");
    EXPECT_EQ(read_file(snap).substr(0, 7), "status:");
    // A plain read_key on an empty script ends the same way, without a snapshot asked for. An Esc
    // check on an empty script, by contrast, just returns false.
    EXPECT_EXIT(
        {
            start_script("");
            read_key();
        },
        testing::ExitedWithCode(3), "script ended");
}

TEST_F(Headless, TextSnapshotInGraphicsModeHoldsTheFields)
{
    const std::string path = temp_path("fields.txt");
    ASSERT_EQ(start_script("{snap " + path + "}x"), 0);
    enter_vga();
    // The tab in front and the spaces behind are trimmed, leaving Q in the file.
    set_snapshot_field(SNAP_STATUS, "\tQ   ");
    set_snapshot_field(SNAP_CUT, "8 facets");
    set_snapshot_field(SNAP_PROMPT, "Angle? 41 <any key>");
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_file(path), "status: Q\ncut: 8 facets\nprompt: Angle? 41 <any key>\n");
    // Clearing the screen empties the three fields too; their names are still written, with no
    // space after the colon.
    clearviewport();
    ASSERT_TRUE(write_snapshot(path));
    EXPECT_EQ(read_file(path), "status:\ncut:\nprompt:\n");
}

TEST_F(Headless, TextSnapshotInTextModeHoldsTheRows)
{
    const std::string path = temp_path("rows.txt");
    ASSERT_EQ(start_script(""), 0);
    enter_vga();
    // Back in text mode a snapshot holds the rows of the screen instead of the fields.
    restorecrtmode();
    text_set_attribute(31);
    text_clear();
    text_goto(3, 4);
    // The spaces at the end of a row are not written to the file.
    text_write("Hello   ");
    // Character 16 is a control code in ASCII but a right-pointing triangle on the PC text screen,
    // so the file gets it as U+25B6.
    text_put(3, 3, {16, 14});
    ASSERT_TRUE(write_snapshot(path));
    const std::string text = read_file(path);
    // Two empty rows, the third with two spaces, the triangle and the word, then 22 more line ends
    // make 25 rows.
    EXPECT_EQ(text, "\n\n  \u25B6Hello\n" + std::string(22, '\n'));
}

// Reads back a PNG: size, palette entries and pixel indices.
struct Png {
    int width = 0, height = 0;
    std::vector<png_color> palette;
    // Row after row from the top: the pixel at x, y is at y * width + x.
    std::vector<uint8_t> pixels;
};

// A file that cannot be opened gives an empty Png of width 0, which the caller's size check then
// reports.
Png read_png(const std::string& path)
{
    Png out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    // The palette returned by libpng belongs to its info structure, so it is copied before that is
    // destroyed.
    out.palette.assign(palette, palette + count);
    // One byte for each pixel, holding its palette index rather than a colour.
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; y++)
        png_read_row(png, &out.pixels[size_t(y) * out.width], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

TEST_F(Headless, PngSnapshotIsTheFrameBufferThroughThePalette)
{
    const std::string path = temp_path("screen.png");
    ASSERT_EQ(start_script(""), 0);
    enter_vga();
    // The cleared screen holds index 1 itself, so pixel 0 reads back as 1 and palette entry 1 is
    // still blue.
    setbkcolor(1);
    clearviewport();
    putpixel(3, 2, 14);
    ASSERT_TRUE(write_snapshot(path));
    Png png = read_png(path);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    ASSERT_EQ(png.palette.size(), 16u);
    EXPECT_EQ(png.pixels[2 * 640 + 3], 14);
    EXPECT_EQ(png.pixels[0], 1);
    EXPECT_EQ(png.palette[1].blue, 0xAA);
    EXPECT_EQ(png.palette[14].red, 0xFF);
    EXPECT_EQ(png.palette[14].blue, 0x55);

    // A second initgraph changes the size and palette of the same screen, and the next snapshot
    // must follow: 200 rows and two colours.
    int driver = CGA, mode = 0;  // two colours: black and white
    initgraph(&driver, &mode, "");
    ASSERT_TRUE(write_snapshot(path));
    png = read_png(path);
    ASSERT_EQ(png.palette.size(), 2u);
    EXPECT_EQ(png.height, 200);
    EXPECT_EQ(png.palette[1].red, 0xFF);
    EXPECT_EQ(png.palette[1].blue, 0xFF);
}

TEST_F(Headless, SnapshotNeedsAKnownNameAndAWritablePlace)
{
    testing::internal::CaptureStderr();
    // The directory exists, so only the ending .bmp can be the reason for refusal; in the next
    // call it is the folder.
    EXPECT_FALSE(write_snapshot(temp_path("x.bmp")));
    EXPECT_FALSE(write_snapshot("/no/such/folder/x.txt"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write the snapshot"),
              std::string::npos);
}

TEST(TextScreen, WritesScrollsAndReadsBack)
{
    text_set_attribute(7);
    text_clear();
    // The tab moves from column 3 to the next stop at column 9.
    text_write("ab\tc\n");
    EXPECT_EQ(text_cell(1, 1).ch, 'a');
    EXPECT_EQ(text_cell(1, 9).ch, 'c');
    text_write("d");  // the line break went to the start of the next row
    EXPECT_EQ(text_cell(2, 1).ch, 'd');
    // The last cell of the screen: x fills it, and y then has to scroll.
    text_goto(25, 80);
    text_set_attribute(31);
    text_write("xy");  // y wraps onto a new bottom row, scrolling
    EXPECT_EQ(text_cell(24, 80).ch, 'x');
    EXPECT_EQ(text_cell(25, 1).ch, 'y');
    EXPECT_EQ(text_cell(25, 1).attr, 31);
    EXPECT_EQ(text_cell(1, 1).ch, 'd');  // every row moved up one
    // The cells are read with no flush in between, so text printed to the stream must show at
    // once. 42! follows the y, in columns 2 to 4.
    std::fprintf(text_stream(), "%d!", 42);
    EXPECT_EQ(text_cell(25, 2).ch, '4');
    EXPECT_EQ(text_cell(25, 4).ch, '!');
}

TEST_F(Headless, TextReadLineEchoesAndEdits)
{
    // Nothing of a, b or c survives in the answer, and a Backspace with nothing left to erase does
    // no harm. The limit of 2 then keeps out the z.
    ASSERT_EQ(start_script("ab{Bksp}c{Left}{Bksp}{Bksp}{Bksp}xyz{Enter}"), 0);
    text_clear();
    EXPECT_EQ(text_read_line(2), "xy");
    EXPECT_EQ(text_cell(1, 1).ch, 'x');
    // The refused z must not be echoed either.
    EXPECT_EQ(text_cell(1, 3).ch, ' ');
}

TEST_F(Headless, PrinterPortIsTheFileOrThePipeOfPrinter)
{
    const std::string file = temp_path("lpt1.bin"), piped = temp_path("piped.bin");
    // A target that starts with a bar is a command fed through a pipe; otherwise it is the name of
    // a file.
    for (const std::string& target : {file, "|cat > '" + piped + "'"}) {
        HostOptions options;
        options.headless = true;
        options.keys_path = temp_path("keys.txt");
        options.printer = target;
        write_file(options.keys_path, "");
        ASSERT_EQ(host_start(options), 0);
        FILE* port = open_printer();
        ASSERT_NE(port, nullptr) << target;
        std::fputs("\033*r1A\n", port);
        // The null byte is sent on its own because fputs stops at one; printer data may contain
        // any byte.
        std::fputc(0, port);
        // The output is read soon after the loop, so closing the port has to wait until the
        // command behind the pipe is done.
        close_printer(port);
    }
    // The length of 7 is given because the string ends in a null byte, which would otherwise be
    // cut off.
    EXPECT_EQ(read_file(file), std::string("\033*r1A\n\0", 7));
    EXPECT_EQ(read_file(piped), std::string("\033*r1A\n\0", 7));
}

TEST(Shell, OutputShownOnTheTextScreen)
{
    // Fixes the shell, so that the settings of whoever runs the test do not decide what carries
    // out the command.
    setenv("SHELL", "/bin/sh", 1);
    unsetenv("COMSPEC");
    text_clear();
    // The exit status of the command comes back as the result, while its output goes to the text
    // screen.
    EXPECT_EQ(run_command_interpreter("echo hi; exit 4"), 4);
    EXPECT_EQ(text_cell(1, 1).ch, 'h');
    EXPECT_EQ(text_cell(1, 2).ch, 'i');
}

}  // namespace

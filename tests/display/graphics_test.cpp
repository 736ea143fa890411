// Graphics start-up: the adapter from the display option, the geometry, the
// mouse divisors and range, the colour scheme, the out-of-memory end.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "display/graphics.h"
#include "display/raster.h"
#include "tests/support/headless_session.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a predefined macro.
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, which needs an #if of its own, because a compiler without
// it could not parse the call even after a defined() test. If neither branch applies, the name
// stays undefined and counts as 0 in the #if further down.
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

TEST(Graphics, DisplayOptionChoosesTheAdapter)
{
    // The letter counts in either case, and a null, empty or unknown option gives the 640 x 480
    // screen. The menu takes a quarter of the width, such as 720 / 4 = 180. The aspect is maxx /
    // maxy times 3/4: 639 / 349 * 0.75 = 1.3732.
    struct Row {
        const char* option;
        int maxx, maxy, colours, menu_width;
        double aspect;
    } rows[] = {
        {"e", 639, 349, 16, 160, 1.3732},
        {"E", 639, 349, 16, 160, 1.3732},
        {"v", 639, 479, 16, 160, 1.0005},
        {"-c", 639, 479, 16, 160, 1.0005},  // the letter comes first
        {"C", 639, 199, 2, 160, 2.4083},
        {"h", 719, 347, 2, 180, 1.5540},
        {"i", 1023, 767, 256, 256, 1.0003},
        {nullptr, 639, 479, 16, 160, 1.0005},
        {"", 639, 479, 16, 160, 1.0005},
        {" b", 639, 479, 16, 160, 1.0005},
        {"x", 639, 479, 16, 160, 1.0005},
    };
    for (const Row& r : rows) {
        TempDir dir;
        start_headless(dir, "", r.option);
        const char* option = r.option ? r.option : "none";
        EXPECT_EQ(screen.maxx, r.maxx) << option;
        EXPECT_EQ(screen.maxy, r.maxy) << option;
        EXPECT_EQ(screen.colour_count, r.colours) << option;
        EXPECT_EQ(screen.menu_width, r.menu_width) << option;
        EXPECT_NEAR(screen.aspect, r.aspect, 0.00005) << option;
        EXPECT_EQ(screen.mouse_buttons, 3);
        // Position 0 means that the snapshot begins with the status field, which names the mode
        // after start-up.
        EXPECT_EQ(snapshot_text(dir).find(field_line("status", getmodename(screen.mode))), 0u)
            << option;
    }
}

TEST(Graphics, LaterStartsKeepTheFirstAdapter)
{
    TempDir dir;
    start_headless(dir, "", "c");
    stop_graphics();
    // The option is ignored on this second start: both the graphics layer and screen still report
    // the 200-line adapter.
    start_graphics("v");
    EXPECT_EQ(getmaxy(), 199);
    EXPECT_EQ(screen.maxy, 199);
}

TEST(Graphics, ColourSchemes)
{
    TempDir dir;
    start_headless(dir, "", "h");
    const ColourScheme two = screen.colours;
    EXPECT_EQ(two.background, 0);
    EXPECT_EQ(two.foreground, 1);
    EXPECT_EQ(two.marker_colour, 1);
    // With a single drawing colour the two ray styles differ by dash pattern. The sixteen-colour
    // scheme below uses solid lines and tells them apart by colour, 11 and 13.
    EXPECT_EQ(two.ray_style_1.pattern, 0xEEEEu);
    EXPECT_EQ(two.ray_style_2.pattern, 0x5555u);
    EXPECT_EQ(two.ray_style_1.line_style, USERBIT_LINE);
    EXPECT_EQ(two.cursor_shift, 1);
    EXPECT_EQ(two.crosshair_shift, 1);
    EXPECT_EQ(raster.background, 0);
    EXPECT_EQ(raster.colour, 1);

    start_headless(dir, "", "i");
    EXPECT_EQ(screen.colours.crosshair_shift, 266);
    start_headless(dir, "", "e");
    const ColourScheme sixteen = screen.colours;
    EXPECT_EQ(sixteen.background, 1);
    EXPECT_EQ(sixteen.foreground, 15);
    EXPECT_EQ(sixteen.marker_colour, 14);
    EXPECT_EQ(sixteen.ray_style_1.colour, 11);
    EXPECT_EQ(sixteen.ray_style_2.colour, 13);
    EXPECT_EQ(sixteen.ray_style_1.line_style, SOLID_LINE);
    EXPECT_EQ(sixteen.cursor_shift, 2);
    EXPECT_EQ(sixteen.crosshair_shift, 26);
    // Start-up also hands the scheme to the graphics layer, so drawing can begin without setting
    // colours first.
    EXPECT_EQ(raster.background, 1);
    EXPECT_EQ(raster.colour, 15);
    EXPECT_EQ(raster.justify_h, CENTER_TEXT);
    EXPECT_EQ(raster.justify_v, CENTER_TEXT);
}

TEST(Graphics, MouseDivisorsFromTheEnvironment)
{
    // The leading number is used, so "2x" gives 2, and a sign is kept. Unset, zero and non-numeric
    // values all become 1, since mouse positions are divided by the result.
    struct Row {
        const char* value;
        int divisor;
    } rows[] = {{nullptr, 1}, {"0", 1}, {"abc", 1}, {"3", 3}, {"2x", 2}, {"-2", -2}};
    for (const Row& r : rows) {
        if (r.value)
            setenv("MXDIV", r.value, 1);
        else
            unsetenv("MXDIV");
        EXPECT_EQ(mouse_divisor("MXDIV"), r.divisor) << (r.value ? r.value : "unset");
    }
    // The environment outlives the test, so a value left here would scale the mouse in later ones.
    unsetenv("MXDIV");
}

// With MXDIV=3 the range is three times as wide, so the mouse reads three
// driver units per screen pixel and the divided position is the pixel.
TEST(Graphics, MouseRangeScaledByTheDivisors)
{
    // Both variables must be set before the session starts, because start-up reads them into
    // screen.mxdiv and screen.mydiv.
    setenv("MXDIV", "3", 1);
    setenv("MYDIV", "2", 1);
    TempDir dir;
    start_headless(dir, "{move 100 50}{move 639 479}", "v");
    EXPECT_EQ(screen.mxdiv, 3);
    EXPECT_EQ(screen.mydiv, 2);
    // Each read takes one move from the script. Pixel (100, 50) comes back in driver units as 100
    // * 3 and 50 * 2.
    MouseState m = mouse_read();
    EXPECT_EQ(m.x, 300);
    EXPECT_EQ(m.y, 100);
    m = mouse_read();
    EXPECT_EQ(m.x, 3 * 639);
    EXPECT_EQ(m.y, 2 * 479);
    unsetenv("MXDIV");
    unsetenv("MYDIV");
}

TEST(Graphics, OutOfMemoryLeavesGraphicsAndExitsWith1)
{
    install_out_of_memory_handler();
    EXPECT_EQ(std::get_new_handler(), &out_of_memory);
    // EXPECT_EXIT runs the block in a child process, so the exit does not end the test program.
    // The pattern is anchored at both ends: nothing else may reach stderr.
    EXPECT_EXIT(
        {
            TempDir dir;
            start_headless(dir, "", "v");
            out_of_memory();
        },
        testing::ExitedWithCode(1), "^Out of memory\n$");
    // A request for 0 bytes must still give a pointer that can be freed; plain malloc may return
    // null for it, which would look like a failure.
    void* p = alloc_or_die(0);
    EXPECT_NE(p, nullptr);
    std::free(p);
#if !UNDER_ADDRESS_SANITIZER  // it reports the huge request itself
    // No allocator can grant half the address range, so this takes the failure path.
    EXPECT_EXIT(alloc_or_die(SIZE_MAX / 2), testing::ExitedWithCode(1), "^Out of memory\n$");
#endif
}

}  // namespace

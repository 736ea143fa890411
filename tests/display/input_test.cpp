// Command input: the keypad cursor with its speed-up, clamping, the menu
// column, function-key menus by key and by click, the cursor marks, and the
// Esc check of long operations.

#include <gtest/gtest.h>

#include "display/display.h"
#include "platform/platform.h"
#include "tests/support/headless_session.h"

namespace {

TEST(Input, KeypadSpeedsUpOnRepeatsAndStartsAgainAfterAPause)
{
    struct Case {
        const char* keys;
        int dx;
    };
    // The first six repeats move one pixel each, the seventh 2, the eighth 3, the ninth 4, so nine
    // keys give 6 + 2 + 3 + 4 = 15. The closing "x" is not a movement key and makes the call
    // return with the position reached.
    const Case cases[] = {
        {"666666x", 6},                   // six keys at one pixel
        {"666666666x", 6 + 2 + 3 + 4},    // then 2, 3, 4 ...
        {"666666{wait 300}666x", 6 + 3},  // a pause starts again at 1
        {"6666664666x", 6 - 1 + 3},       // so does another key
        {"{Right}{Right}{Left}x", 1},     // the cursor keys are the keypad's
    };
    for (const Case& c : cases) {
        TempDir dir;
        start_headless(dir, c.keys);
        // The start is far from every edge and outside the menu column, so neither clamping nor
        // row steps affect the distances.
        screen_move_to(300, 240);
        const CursorKey k = read_key_at_cursor();
        EXPECT_EQ(k.key, 'x') << c.keys;
        EXPECT_EQ(k.x, 300 + c.dx) << c.keys;
        EXPECT_EQ(k.y, 240) << c.keys;
    }
}

TEST(Input, CursorStaysOnTheScreen)
{
    TempDir dir;
    // Twelve keys already cover the 30 pixels down (6 + 2 + 3 + 4 + 5 + 6 + 7 = 33). The remaining
    // ones push against both edges, where the position must hold.
    start_headless(dir, std::string(130, '3') + "x" + "7x");
    screen_move_to(screen.maxx - 20, screen.maxy - 30);
    CursorKey k = read_key_at_cursor();
    EXPECT_EQ(k.x, screen.maxx);
    EXPECT_EQ(k.y, screen.maxy);
    // This point lies in the menu column, so the opposite corner is checked with the cursor there.
    screen_move_to(5, 5);
    k = read_key_at_cursor();
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.y, 0);
}

TEST(Input, InTheMenuColumnEachKeyMovesOneRow)
{
    TempDir dir;
    start_headless(dir, "22x");
    redraw(Stone{}, 1);
    screen_move_to(40, 50);
    const CursorKey k = read_key_at_cursor();
    // Rows are 14 pixels high. The start is on the F1 row and lit_row counts from 0, so two keys
    // down light row 2, the one for F3.
    EXPECT_EQ(k.y, 50 + 2 * 14);
    EXPECT_EQ(display.lit_row, 2);
}

TEST(Input, FunctionKeysSendTheItemKeyAtOnce)
{
    TempDir dir;
    start_headless(dir, "{F3}{F1}{F3}{F9}");
    Stone stone;
    redraw(stone, 1);
    screen_move_to(300, 100);
    // A key that only opens another menu comes back as '?', so each step through the menus takes
    // one call.
    EXPECT_EQ(read_key_at_cursor().key, '?');  // opens CUT FACETS MENU
    EXPECT_EQ(read_key_at_cursor().key, '?');  // opens POINT MENU
    EXPECT_EQ(read_key_at_cursor().key, 'f');  // "Pt on facet", no point asked
    EXPECT_EQ(display.point_pending, 0);
    EXPECT_EQ(read_key_at_cursor().key, 'h');
}

TEST(Input, ClickedItemAsksForAPointAndSendsItsKeyThere)
{
    TempDir dir;
    const std::string meet_row = "{click 40 50}";  // F1 row: "Meet pt"
    // The order of the script matters: two function keys reach POINT MENU, the click picks the
    // item, and the "d" and the snapshot fall while the point is still awaited. The last click
    // supplies it.
    start_headless(dir, "{F3}{F1}" + meet_row + "d{snap " + dir.file("asked.txt") +
                            "}{wait 10}{click 300 100}");
    Stone stone;
    redraw(stone, 1);
    // The cursor starts at y = 300, so the 100 expected below can only come from the click.
    screen_move_to(300, 300);
    EXPECT_EQ(read_key_at_cursor().key, '?');
    EXPECT_EQ(read_key_at_cursor().key, '?');
    // One call covers the whole exchange: it takes the click on the item, waits for a point in a
    // view, then returns the item's key with that point.
    const CursorKey k = read_key_at_cursor();  // "d" typed meanwhile is ignored
    EXPECT_EQ(k.key, 'm');
    EXPECT_EQ(k.x, 300);
    EXPECT_EQ(k.y, 100);
    EXPECT_NE(read_file(dir.file("asked.txt")).find(field_line("status", "Set a point")),
              std::string::npos);
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "")), std::string::npos);
    EXPECT_EQ(display.point_pending, 0);
}

TEST(Input, ZoomingOutFromTheMenuNeedsNoPoint)
{
    TempDir dir;
    const std::string zoom_row = "{click 40 100}";  // F5 row of CUT FACETS MENU
    start_headless(dir, "{F3}" + zoom_row + "{wait 10}" + zoom_row + "{wait 10}{click 300 100}");
    Stone stone;
    redraw(stone, 1);
    screen_move_to(300, 300);
    EXPECT_EQ(read_key_at_cursor().key, '?');
    // Setting the flag by hand is enough to make the same menu row mean zooming out, which returns
    // at once.
    display.zoomed = 1;
    EXPECT_EQ(read_key_at_cursor().key, 'z');
    EXPECT_EQ(display.point_pending, 0);
    display.zoomed = 0;
    const CursorKey k = read_key_at_cursor();  // zooming in asks: the click in a view gives it
    EXPECT_EQ(k.key, 'z');
    EXPECT_EQ(k.x, 300);
    EXPECT_EQ(k.y, 100);
}

TEST(Input, MarksLeaveTheScreenAsTheyFoundIt)
{
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    redraw(stone, 1);
    const std::vector<uint8_t> before = raster.pixels;
    // The negative shift draws the mark and the same shift with a positive sign takes it off
    // again. Calls must come in such pairs with equal position and size, or traces stay on the
    // screen.
    cursor_mark(288, 128, -screen.colours.cursor_shift, 8, 1);
    EXPECT_NE(raster.pixels, before);
    cursor_mark(288, 128, screen.colours.cursor_shift, 8, 1);
    EXPECT_EQ(raster.pixels, before);

    show_crosshair(300.2, 200.7);
    // Showing the cross-hair elsewhere first removes the old one, so a single hide is enough to
    // restore the picture.
    show_crosshair(400, 300);  // moves it
    EXPECT_NE(raster.pixels, before);
    hide_crosshair();
    EXPECT_EQ(raster.pixels, before);
}

TEST(Input, ConstructionLineJoinsTheTwoMinusKeys)
{
    TempDir dir;
    // The first "-" starts a line, twenty keys move right, and the second "-" ends it. The space
    // then sets the cross-hair, and four keys move the cursor down before the last "-".
    start_headless(dir, "-" + std::string(20, '6') + "-" + " 2222-");
    Stone stone;
    PendingCut pending;
    redraw(stone, 1);
    screen_move_to(300, 300);
    const int marker = screen.colours.marker_colour;
    EXPECT_EQ(read_command(stone, pending).key, '-');
    const Command end = read_command(stone, pending);
    EXPECT_EQ(end.key, '-');
    // Six steps of 1, then fourteen growing from 2 to 15, add up to 6 + 119 = 125, so the line
    // ends at x = 425.
    EXPECT_EQ(end.x, 300 + 6 + (2 + 15) * 14 / 2);
    EXPECT_EQ(getpixel(300, 300), marker);  // dotted: two on, two off
    EXPECT_EQ(getpixel(302, 300), screen.colours.background);
    // Pixel 125 of the line is the second in its group of four, and the dots light the first two,
    // so the end point is drawn.
    EXPECT_EQ(getpixel(int(end.x), 300), marker);

    // Started at the cross-hair marker when one is shown.
    EXPECT_EQ(read_command(stone, pending).key, ' ');
    EXPECT_EQ(display.crosshair_shown, 1);
    EXPECT_EQ(read_command(stone, pending).key, '-');
    EXPECT_EQ(display.crosshair_shown, 0);
    EXPECT_EQ(display.line_x, end.x);
    // The new line starts at y = 300, where the marker was, although the cursor has since moved
    // down. Taking the marker as the start also hides it.
    EXPECT_EQ(display.line_y, 300);
}

TEST(Input, EscStopsALongOperationWithTheKeysTypedAheadKept)
{
    TempDir dir;
    start_headless(dir, "{wait 20}{Esc}x");
    int checks = 0;
    // Only the exception can end this loop.
    EXPECT_THROW(
        for (;;) {
            check_interrupt();
            checks++;
        },
        Interrupted);
    // The Esc is due after 20 ms, and at least 20 checks must return normally before it is
    // noticed.
    EXPECT_GE(checks, 20);
    EXPECT_NE(snapshot_text(dir).find(field_line("status", "Interrupted")), std::string::npos);
    // The check takes the Esc itself out of the input but leaves the key behind it for the next
    // read.
    EXPECT_EQ(read_key(), 'x');
}

TEST(Input, PauseWaitsItsSecondsUnlessInterrupted)
{
    TempDir dir;
    start_headless(dir, "{wait 3000}{Esc}x");
    const uint64_t start = clock_ms();
    // This pause ends before the Esc at 3000 ms and must run its full length.
    pause_seconds(2);
    EXPECT_GE(clock_ms() - start, 2000u);
    EXPECT_THROW(pause_seconds(5), Interrupted);
    // Left alone, the second pause would last until about 7000 ms. The limit allows 100 ms for the
    // Esc to be noticed.
    EXPECT_LT(clock_ms() - start, 3100u);
}

}  // namespace

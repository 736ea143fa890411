// ---- input.cpp: command input with cursor, keypad and mouse ------------------

#include <algorithm>
#include <string>

#include "display/display.h"
#include "platform/platform.h"

namespace {

constexpr int CURSOR_HALF = 8;          // the cursor cross reaches 8 pixels each way
constexpr int CROSSHAIR_HALF = 2048;    // the cross-hair marker spans the screen
constexpr int CROSSHAIR_SPACING = 2;    // every second pixel: a dotted cross
constexpr int MENU_ROW_HEIGHT = 14;     // pixels per menu row
constexpr int MAX_STEP = 100;           // fastest cursor speed, pixels per key
constexpr int SLOW_REPEATS = 5;         // repeats at the starting speed before it grows
constexpr double REPEAT_TICKS = 3.64;   // 0.2 s: a key repeated faster speeds up
constexpr double RELEASE_TICKS = 36.4;  // 2 s: the longest wait for a button release
constexpr double TICKS_PER_SECOND = 18.2;
constexpr int ENTER = '\r';

// Extended keys that stand for keys of their own (F9 help, F10 print screen,
// the bench's re-cut, the browser page's request).
struct ExtendedKey {
    int scan;
    int key;
};
const ExtendedKey extended_keys[] = {
    {SCAN_F10 - 1, 'h'}, {SCAN_F10, '|'},  {SCAN_HOME, '7'},        {SCAN_UP, '8'},
    {SCAN_PGUP, '9'},    {SCAN_LEFT, '4'}, {SCAN_RIGHT, '6'},       {SCAN_END, '1'},
    {SCAN_DOWN, '2'},    {SCAN_PGDN, '3'}, {SCAN_BENCH, BENCH_KEY}, {SCAN_PAGE, PAGE_KEY},
};

// Cursor movement of the keypad digits "1".."9"; screen y grows downward.
const int keypad_dx[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
const int keypad_dy[10] = {0, 1, 1, 1, 0, 0, 0, -1, -1, -1};

int lit_row_of(int y)
{
    return std::clamp((y + 4) / MENU_ROW_HEIGHT - 3, 0, 9);
}

// Shifts the colour of every spacing-th pixel from the start of a segment.
void shift_pixel(int x, int y, int shift)
{
    const int n = screen.colour_count;
    putpixel(x, y, ((getpixel(x, y) + shift) % n + n) % n);
}

// A mouse button was pressed at (x, y): the key it stands for.
int click_key(int buttons, int x)
{
    const Display& d = display;
    wait_button_release();
    if (x < screen.menu_width || d.point_pending)
        return d.row_lit ? ENTER : '?';
    return buttons == 1 ? 'm' : buttons == 2 ? 'e' : 'f';
}

// Waits for a key, following the mouse with the cursor meanwhile. Gives the
// key (0 and a scan code for an extended key) and the cursor's new place.
int wait_for_key(int& x, int& y, int& scan)
{
    const ScreenGeometry& s = screen;
    scan = 0;
    if (s.mouse_buttons > 0) {
        mouse_set_position(x * s.mxdiv, y * s.mydiv);
        while (!key_waiting()) {
            const MouseState m = mouse_read();
            const int mx = m.x / s.mxdiv, my = m.y / s.mydiv;
            if (mx != x || my != y) {
                cursor_mark(x, y, s.colours.cursor_shift, CURSOR_HALF, 1);
                x = mx;
                y = my;
                cursor_mark(x, y, -s.colours.cursor_shift, CURSOR_HALF, 1);
            }
            if (m.buttons)
                return click_key(m.buttons, x);
        }
    }
    const int key = read_key();
    if (key == 0)
        scan = read_key();
    return key;
}

// Enter on a lit menu row chooses its item: the Help and Print Scrn lines
// give their keys; an item that works at the cursor first asks for a point,
// and the point given then sends the item's key.
int choose_lit_row()
{
    Display& d = display;
    int key;
    if (d.lit_row == 8) {
        key = 'h';
    } else if (d.lit_row == 9) {
        key = '|';
    } else if (d.point_pending) {
        key = menu_key(SCAN_F1 + d.lit_row, &d.point_pending);
        show_status("");
        d.point_pending = 0;
    } else {
        key = menu_key(SCAN_F1 + d.lit_row, &d.point_pending);
        if (key == 'z' && d.zoomed)
            d.point_pending = 0;
        if (d.point_pending) {
            draw_menu_row(d.lit_row, CLEARED);
            show_status("Set a point");
        }
    }
    draw_menu_row(d.lit_row, INVERSE);
    return key;
}

int extended_key(int scan)
{
    for (const ExtendedKey& e : extended_keys)
        if (e.scan == scan)
            return e.key;
    const int key = menu_key(scan, nullptr);
    if (display.row_lit)
        draw_menu_row(display.lit_row, INVERSE);
    return key;
}

void run_shell(Stone& stone, PendingCut& pending)
{
    std::string line;
    ask_text("DOS>", line);
    stop_graphics();
    run_command_interpreter(line);
    text_write("\nPress any key to redraw stone.");
    read_text_key();
    start_graphics(nullptr);
    redraw(stone, 1);
    cut_input(stone, pending, {CUT_SHOW});
}

}  // namespace

Command read_command(Stone& stone, PendingCut& pending)
{
    Display& d = display;
    const CursorKey k = read_key_at_cursor();
    const double x = k.x, y = k.y;
    if (k.key == '-') {
        if (d.crosshair_shown)
            construction_line(d.crosshair_x, d.crosshair_y);
        else
            construction_line(x, y);
    }
    if (k.key == ' ')
        show_crosshair(x, y);
    else
        hide_crosshair();
    if (k.key == '!')
        run_shell(stone, pending);
    screen_move_to(x, y);
    return {k.key, x, y};
}

CursorKey read_key_at_cursor()
{
    Display& d = display;
    const ScreenGeometry& s = screen;
    const int shift = s.colours.cursor_shift;
    int x = int(d.pen_x + 0.5), y = int(d.pen_y + 0.5);
    int step = 1, repeat = 0;
    for (;;) {
        cursor_mark(x, y, -shift, CURSOR_HALF, 1);
        int scan;
        int key = wait_for_key(x, y, scan);
        if (scan == 0 && key == ENTER && d.row_lit)
            key = choose_lit_row();
        else if (key == 0)
            key = extended_key(scan);
        if (key == '|') {
            if (d.screen_dump)
                d.screen_dump();
            key = '5';
        }

        const uint32_t now = clock_ticks();
        if (key == d.last_key && now - d.last_key_time < REPEAT_TICKS) {
            if (++repeat > SLOW_REPEATS)
                step = std::min(step + 1, MAX_STEP);
        } else {
            repeat = 0;
            step = x < s.menu_width ? MENU_ROW_HEIGHT : 1;
        }
        d.last_key_time = now;

        int nx = x, ny = y;
        if (key >= '0' && key <= '9') {
            nx += keypad_dx[key - '0'] * step;
            ny += keypad_dy[key - '0'] * step;
        } else if (!d.point_pending) {
            cursor_mark(x, y, shift, CURSOR_HALF, 1);
            return {key, x, y};
        }
        d.last_key = key;
        nx = std::clamp(nx, 0, s.maxx);
        ny = std::clamp(ny, 0, s.maxy);
        cursor_mark(x, y, shift, CURSOR_HALF, 1);
        x = nx;
        y = ny;
    }
}

void cursor_mark(int x, int y, int shift, int half, int spacing)
{
    Display& d = display;
    const ScreenGeometry& s = screen;
    if (x < s.menu_width && half < 20) {
        const int row = lit_row_of(y);
        if (d.row_lit && (d.point_pending || row == d.lit_row))
            return;
        if (d.row_lit)
            draw_menu_row(d.lit_row, CLEARED);
        draw_menu_row(row, INVERSE);
        d.row_lit = 1;
        d.lit_row = row;
        return;
    }
    if (d.row_lit && !d.point_pending) {
        draw_menu_row(d.lit_row, CLEARED);
        d.row_lit = 0;
        d.lit_row = -1;
    }
    const int x_end = std::min(x + half, s.maxx);
    for (int px = std::max(x - half, s.menu_width); px <= x_end; px += spacing)
        shift_pixel(px, y, shift);
    if (x >= s.menu_width) {
        const int dy = int(half / s.aspect);
        const int y_end = std::min(y + dy, s.maxy);
        for (int py = std::max(y - dy, 0); py <= y_end; py += spacing)
            shift_pixel(x, py, shift);
    }
}

void show_crosshair(double x, double y)
{
    Display& d = display;
    const int shift = screen.colours.crosshair_shift;
    if (d.crosshair_shown)
        cursor_mark(d.crosshair_x, d.crosshair_y, -shift, CROSSHAIR_HALF, CROSSHAIR_SPACING);
    d.crosshair_x = int(x + 0.5);
    d.crosshair_y = int(y + 0.5);
    cursor_mark(d.crosshair_x, d.crosshair_y, shift, CROSSHAIR_HALF, CROSSHAIR_SPACING);
    d.crosshair_shown = 1;
}

void hide_crosshair()
{
    Display& d = display;
    if (!d.crosshair_shown)
        return;
    cursor_mark(d.crosshair_x, d.crosshair_y, -screen.colours.crosshair_shift, CROSSHAIR_HALF,
                CROSSHAIR_SPACING);
    d.crosshair_shown = 0;
}

void construction_line(double x, double y)
{
    Display& d = display;
    if (!d.line_started) {
        d.line_x = x;
        d.line_y = y;
        d.line_started = 1;
        return;
    }
    setcolor(screen.colours.marker_colour);
    setlinestyle(DOTTED_LINE, 0, 1);
    setwritemode(COPY_PUT);
    moveto(int(d.line_x + 0.5), int(d.line_y + 0.5));
    lineto(int(x + 0.5), int(y + 0.5));
    d.line_started = 0;
    setcolor(screen.colours.foreground);
    setlinestyle(SOLID_LINE, 0xFFFF, 1);
}

void wait_button_release()
{
    const uint32_t start = clock_ticks();
    while (mouse_read().buttons && clock_ticks() - start <= RELEASE_TICKS)
        delay_ms(1);
}

void check_interrupt()
{
    if (take_escape()) {
        show_status("Interrupted");
        throw Interrupted{};
    }
}

void pause_seconds(double seconds)
{
    const uint32_t start = clock_ticks();
    // A millisecond between checks keeps a long pause from spinning the processor.
    while (clock_ticks() - start <= seconds * TICKS_PER_SECOND) {
        check_interrupt();
        delay_ms(1);
    }
}

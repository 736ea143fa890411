// The host's own state and the window operations, shared by the platform's
// files only; the rest of the program uses platform.h.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

union SDL_Event;
struct SDL_Window;

// The host. One instance, `host`.
struct Host {
    HostOptions options;
    bool window = false;    // an SDL window is open
    bool scripted = false;  // input comes from the key script, on the virtual clock
    std::vector<ScriptItem> script;
    size_t next = 0;          // first script item not taken yet
    uint64_t virtual_ms = 0;  // the virtual clock, ms
    int pending_scan = -1;    // scan code still to be read after a 0; -1 none
    std::deque<int> typed;    // window keys not read yet (EXTENDED + scan for extended)

    int pointer_x = 0, pointer_y = 0;  // pointer in screen pixels
    int driver[2] = {0, 0};  // window: driver position on axes whose range is finer than the screen
    bool pointer_known = false;   // window: pointer_x, pointer_y hold where the OS pointer is
    int buttons = 0;              // buttons held now
    int latched = 0;              // buttons pressed since the last mouse_read
    bool clicked = false;         // a script click was read: the next read shows it released
    int range_min[2] = {0, 0};    // mouse ranges in driver units per axis
    int range_max[2] = {-1, -1};  // -1: the screen size in pixels
    int pointer_polls = 0;        // key_waiting polls that met a pointer item no mouse_read took

    uint64_t last_events_ms = 0;   // real time the window was last asked for events
    uint64_t last_present_ms = 0;  // real time of the last present
    bool text_mode = true;         // the text screen is shown (graphics mode is off)
    bool text_dirty = false;       // the text screen changed since the last present
    bool text_written = false;     // the text screen was written since graphics was left
    std::string fields[3];         // snapshot texts of the status, cut and prompt fields
    // How long the printer port waits for a printer that takes no bytes, or
    // for a printer command to exit after its input closed, ms.
    int printer_wait_ms = 10000;
    bool in_operation = false;         // host_idle runs for a long operation's Esc check or pause
    bool window_gone = false;          // the design window was destroyed during one: the end is due
    bool escape_from_outside = false;  // the Esc that interrupts that operation, not taken yet
};
extern Host host;

// Text-mode screen size in pixels (80x25 cells of 8x16).
constexpr int TEXT_WIDTH = TEXT_COLUMNS * 8;
constexpr int TEXT_HEIGHT = TEXT_ROWS * 16;

// view_hand_over.cpp: the face-up view as optics_window_show hands it over
// from any of the program's threads, for the host's thread to present.
struct ViewHandOver {
    std::mutex lock;                 // guards the three below
    std::vector<uint8_t> rgb;        // the picture, empty for none
    std::vector<std::string> lines;  // the text under it
    bool changed = false;            // not presented yet
};
extern ViewHandOver view_hand_over;

// placement.cpp: where the windows go on the desktop.
constexpr int DESIGN_WIDTH = 640, DESIGN_HEIGHT = 480;  // the design window at scale 1
constexpr int WINDOW_GAP = 16;           // desktop pixels between the design window and the view
constexpr int OPTICS_PICTURE_MIN = 256;  // smaller, the face-up picture shows too little
constexpr int OPTICS_MARGIN = 8;         // pixels round the text under the view's picture
constexpr int OPTICS_TEXT_LINES = 4;     // lines of 8x16 caption the view has room for
// The caption and the tier table under it, with a blank line between.
constexpr int OPTICS_TEXT_HEIGHT =
    2 * OPTICS_MARGIN + (OPTICS_TEXT_LINES + 1 + BENCH_TABLE_LINES) * 16;
// The desktop's usable area in desktop pixels; a width of 0: unknown.
struct DesktopArea {
    int x = 0, y = 0, width = 0, height = 0;
};
struct WindowPlacement {
    int scale = 1;                   // the design window is DESIGN_WIDTH x DESIGN_HEIGHT times this
    int design_x = 0, design_y = 0;  // its top left corner
    int view_x = 0, view_y = 0;      // the face-up view's top left corner, with the view
    int picture = 0;  // the view's picture, pixels a side (its window as wide); 0 without it
};
// The design window at the scale asked (0: the largest that fits), and with
// the view the room beside it for the view's picture, scaled down to fit but
// not below OPTICS_PICTURE_MIN; only where less is left, a fitting scale drops
// by one. The pair is centred where it fits, else the view hides the design
// window's right part.
WindowPlacement place_windows(const DesktopArea& desktop, int asked_scale, bool with_view);

// host.cpp
uint64_t real_ms();     // milliseconds of the monotonic clock since the start
void host_idle();       // asks the window for events (at most once a ms), presents when due
void operation_idle();  // host_idle for a long operation's Esc check or pause
// What the window and snapshots show: the frame buffer in graphics mode, and
// after leaving it until the text screen is written; else the text screen.
bool graphics_shown();
int screen_width();  // of what is shown, in pixels
int screen_height();
// What is shown as palette indices, screen_width() by screen_height(): the
// frame buffer, or the text screen drawn into text_pixels; colours is set
// to its colour count.
const uint8_t* shown_pixels(std::vector<uint8_t>& text_pixels, int& colours);

// text_screen.cpp: the text screen drawn in the 8x16 font as palette indices.
void render_text_screen(std::vector<uint8_t>& pixels);

// png.cpp: palette indices (width*height, row by row) written to f as a PNG
// through palette_colour; false when writing failed.
bool write_palette_png(FILE* f, const uint8_t* pixels, int width, int height, int colours);

// mouse.cpp: the OS pointer moved to screen pixel x, y (or left the window).
void pointer_moved(int x, int y);
void pointer_left();

// window.cpp
bool window_open(std::string& error);
// Where window_open put the design window and means the view (--optics) to go.
const WindowPlacement& window_placement();
void window_close();
void window_events();  // takes the window's events: keys, pointer, buttons, close
// Puts BENCH_KEY among the typed keys where bench_announcement_due says.
void announce_bench_request(bool key_typed);
void window_present();           // shows the frame buffer or the text screen
void window_wait(int ms);        // sleeps until an event comes or ms pass
void window_warp(int x, int y);  // puts the OS pointer on screen pixel x, y
void window_focus();             // raised, with the keyboard focus
// A window destroyed from outside (xdotool windowclose, a dying window
// manager) is not closed by its owner: Xlib's errors about a watched window
// are dropped, and its destruction comes as an event. Returns the window's X
// id, 0 when not on X.
unsigned long watch_x_window(SDL_Window* window);
bool x_window_destroyed(const SDL_Event& e, unsigned long x_window);  // e tells x_window is gone

// host.cpp: the design window was destroyed from outside. In a long
// operation's Esc check or pause it comes as an Esc, so that the operation is
// interrupted and the design restored first, and the program ends at its next
// wait for input; elsewhere it ends now, as after the window's close, by the
// exit hook, and the snapshots.
void window_destroyed();
void end_if_window_gone();  // ends the program there, when the window is gone

// optics_window.cpp
bool optics_window_open(std::string& error);  // where window_placement puts it
void optics_window_close();
bool optics_window_event(const SDL_Event& e);  // true when the event was the view's
void optics_window_present();                  // shows what was handed over, when it changed
// The picture (from pixels a side, 3 bytes each) made to pixels a side by
// the mean of each output pixel's source box; to is at most from.
void shrink_picture(const std::vector<uint8_t>& rgb, int from, int to, std::vector<uint8_t>& out);
// The text broken into rows of at most columns characters, at blanks where
// it has them (the blanks at a break dropped), else within a word.
std::vector<std::string> wrap_text(const std::string& text, int columns);

// The screen of the program: the four views of the stone, the status fields,
// prompts and messages, command input with cursor, keypad and mouse, and the
// function-key menus; and the file chooser on the text screen. Everything is
// drawn through the raster operations (display/raster.h) with the geometry and
// colours of the graphics start-up (display/graphics.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/graphics.h"
#include "display/raster.h"
#include "stone/stone.h"

// What a prompt gives when the user answers nothing (Enter on an empty line,
// Esc, or blanks only): every caller takes it as "no answer".
constexpr int NO_ANSWER = -12345;
constexpr const char* NO_ANSWER_TEXT = "-12345";

// Text box styles: how text_box draws the box under its text.
enum TextStyle {
    PLAIN = 0,           // the text only
    CLEARED = 1,         // box in the background colour, text in the drawing colour
    INVERSE = -1,        // box in the foreground colour, text in the background colour
    CLEARED_SAVED = 2,   // as CLEARED, after saving the screen under the box
    INVERSE_SAVED = -2,  // as INVERSE, after saving the screen under the box
};

// The mapping of the view selected last: its window in view units onto a
// screen rectangle in pixels.
struct ViewMapping {
    double wu0, wu1, wv0, wv1;  // window, view units
    double sx0, sx1, sy0, sy1;  // screen rectangle, pixels
    double ku, kv;              // pixels per view unit across and down
    double ou, ov;              // pixel of the view origin, whole pixels
};

// The display state. One instance, `display`.
struct Display {
    // Set by the command loop, read by the drawing.
    int zoomed = 0;       // 1: zoom_view fills the whole drawing area
    int zoom_view = 0;    // the enlarged view, 0 TOP 1 BOTTOM 2 SIDE 3 END
    int many_girdle = 0;  // 1: over 64 girdle facets, redraw leaves their edges out

    // views.cpp
    ViewMapping view{};           // current view mapping
    double pen_x = 0, pen_y = 0;  // last screen point moved or drawn to, pixels, unrounded
    int last_zoomed = 0;          // zoomed at the previous redraw
    int last_zoom_view = 0;       // the view that was enlarged then

    // fields.cpp
    std::vector<uint8_t> saved_area;  // getimage of the screen under the prompt line
    int saved_x = 0, saved_y = 0;     // its top-left corner, pixels

    // input.cpp
    int last_key = -1;                     // last key that moved the cursor
    uint32_t last_key_time = 0;            // clock ticks when it came
    int row_lit = 0;                       // 1: a menu row is highlighted under the cursor
    int lit_row = -1;                      // that row, 0..9 (8 Help, 9 Print Scrn)
    int point_pending = 0;                 // 1: a chosen menu item still waits for a point
    int crosshair_shown = 0;               // 1: the cross-hair marker is on the screen
    int crosshair_x = 0, crosshair_y = 0;  // its pixel
    int line_started = 0;                  // 1: a construction line has its first end
    double line_x = 0, line_y = 0;         // that end, pixels
    std::function<void()>
        screen_dump;  // the dump key's dialogue, set by the program; none = nothing

    // menus.cpp
    int current_menu = -1;  // menu on the screen, index in the menu table; -1 before first use
};
extern Display display;

// A command key with the cursor position it was given at, in pixels.
struct Command {
    int key;
    double x, y;
};

// A screen point read back as a model point: the view under it and the point
// it shows on that view's zero plane.
struct ModelPoint {
    int view;
    Vec3 point;
};

// ---- views.cpp: the four views and the drawing of the stone -----------------
void screen_move_to(double x, double y);
void screen_line_to(double x, double y);
void select_view(int view);
void view_move_to(double u, double v);
void view_line_to(double u, double v);
ModelPoint screen_to_model(double xs, double ys);
// Full redraw of every shown view; clear = 1 clears the screen and puts the
// menu back first. Keeps the pen, or moves it with a zoom change.
void redraw(const Stone& stone, int clear);
void draw_frame(int view);
void draw_index_dial(const Stone& stone);
void draw_dimensions(const Stone& stone);
void draw_facet(const Facet& f);
void erase_facet(const Facet& f);
void mark_point(double x, double y, double z);
// The engine's hooks for this screen: drawing, messages, status and the Esc check.
StoneHooks display_hooks(const Stone& stone);

// ---- fields.cpp: status fields, prompts, messages ---------------------------
void text_box(const char* text, int style);
// text_box with the pen at (x, y); the pen is kept.
void text_at(int x, int y, const char* text, int style);
void show_status(const char* text);
void show_cut_status(const char* text);
void show_pending_facet(const PendingCut& pending, int facet_count, int change_in_progress);
// The question with the file name in place of its "%s"; a name that would
// leave fewer than 2 characters for the answer is shown as its first 8
// characters, "~" and as many of its last ones as fit.
std::string question_with_name(std::string_view question, const std::string& name);
// Ask a question and read the first word of the answer as a number ("%lf",
// "%d") or a word ("%s"). No answer gives NO_ANSWER (NO_ANSWER_TEXT); a word
// that is not a number leaves the result as it was.
void ask(const char* prompt, double& result);
void ask(const char* prompt, int& result);
void ask(const char* prompt, std::string& result);
// The whole answer line, blanks kept; empty when nothing was typed.
void ask_text(const char* prompt, std::string& answer);
// Shows the text with " <any key>" and waits for a key or a mouse button.
void show_message(const char* text);
// The same for a pause the command may end at: Esc there interrupts it, as
// Esc does a long operation.
void show_message_or_interrupt(const char* text);
int read_text_key();

// ---- input.cpp: command input with cursor, keypad and mouse ------------------
// The next command key with the cursor position. Takes the keys space, "-"
// and "!" itself (and returns them); redraws after the shell.
Command read_command(Stone& stone, PendingCut& pending);
struct CursorKey {
    int key;
    int x, y;
};
CursorKey read_key_at_cursor();
void cursor_mark(int x, int y, int shift, int half, int spacing);
void show_crosshair(double x, double y);
void hide_crosshair();
void construction_line(double x, double y);
void wait_button_release();
// On Esc shows "Interrupted" and throws Interrupted; other waiting keys are lost.
void check_interrupt();
void pause_seconds(double seconds);

// ---- menus.cpp: the function-key menus -------------------------------------
// The key of the current menu's item for a function key (scan code 59..66),
// or '?'; scan code 0 redraws the menu. needs_point, when given, gets the
// item's need-a-point flag.
int menu_key(int scan, int* needs_point);
void draw_menu(int menu);
void draw_menu_row(int row, int style);

// ---- chooser.cpp: the file chooser on the text screen ------------------------
enum ChooserKind { CHOOSE_PROJECT = 0, CHOOSE_GDP3DA = 1 };
// The wildcard of each kind, kept for the whole run; the user may change it.
extern std::string chooser_wildcard[2];
// Lets the user pick a file on the text screen (graphics mode must be off).
// Returns its name relative to the current directory, which the user may have
// changed, or "" when nothing was chosen.
std::string choose_file(int kind);
// Case-insensitive match of "*" and "?"; a final ".*" also takes a name
// without an extension, so "*.*" matches every file.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Graphics start-up: the adapter chosen from the display option, the screen
// geometry, the mouse and its divisors, the colour scheme; leaving graphics
// mode; allocation that ends the program when memory runs out.
#pragma once

#include <cstddef>

// A colour and dash pattern for one kind of ray.
struct RayStyle {
    int colour;
    int line_style;    // SOLID_LINE or USERBIT_LINE
    unsigned pattern;  // the user pattern; 0xFFFF for solid
};

// Palette indices everything is drawn with.
struct ColourScheme {
    int background;     // screen background
    int foreground;     // all drawing and text
    int marker_colour;  // construction line
    RayStyle ray_style_1;
    RayStyle ray_style_2;
    int cursor_shift;     // colour shift of the cursor cross
    int crosshair_shift;  // colour shift of the cross-hair marker
};

// The screen geometry and the input devices, set by start_graphics. One
// instance, `screen`.
struct ScreenGeometry {
    int adapter = 0;           // driver of the first start; 0 until then
    int mode = 0;              // its mode
    int maxx = 0, maxy = 0;    // largest pixel coordinates
    int menu_width = 0;        // trunc(maxx/4 + 1): the menu column is x < menu_width
    int colour_count = 0;      // largest colour index + 1
    double aspect = 1.0;       // 0.75*maxx/maxy: pixel rows per column of a square
    int mouse_buttons = 0;     // from mouse_reset; 0 = no mouse
    int mxdiv = 1, mydiv = 1;  // mouse units per pixel (MXDIV, MYDIV)
    ColourScheme colours{};
};
extern ScreenGeometry screen;

// Enters graphics mode. The first start chooses the adapter from the option
// (its first character C, E, H, I or V; none, empty or any other character
// detects it), resets the mouse, reads MXDIV and MYDIV, sets the geometry and
// the colour scheme; later starts reuse the first adapter. Every start sets
// the mouse range, background and foreground, centre/centre justification,
// shows the mode name with show_status and selects the TOP view; the first
// start also moves the pen to TOP's origin.
void start_graphics(const char* option);

// restorecrtmode, then closegraph.
void stop_graphics();

// Allocates n bytes (released with std::free). When memory runs out: leaves
// graphics mode, writes "Out of memory\n" to standard error, exits with 1.
void* alloc_or_die(size_t n);

// The same end for operator new: install once at start-up.
void install_out_of_memory_handler();
[[noreturn]] void out_of_memory();

// Reads a mouse divisor variable: its value as "%d", or 1 when it is missing,
// not a number, or 0.
int mouse_divisor(const char* variable);

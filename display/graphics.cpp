// ---- graphics.cpp: graphics start-up, colour scheme, allocation ----------------

#include "display/graphics.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "display/display.h"
#include "display/raster.h"
#include "platform/platform.h"

// Enters and leaves graphics mode and fills the one `screen` record that the rest of the display
// reads for its geometry, colours and mouse. The first start settles the adapter, mode and
// measurements; later starts reuse them and only set up the screen again. Running out of memory
// ends here too, through the same shutdown and then exit.
ScreenGeometry screen;

namespace {

// Display option letters and the adapter each one chooses.
struct AdapterChoice {
    char letter;
    int driver;
};
const AdapterChoice adapter_choices[] = {
    {'C', CGA}, {'E', EGA}, {'H', HERCMONO}, {'I', IBM8514}, {'V', VGA},
};

int chosen_driver(const char* option)
{
    if (!option || !option[0])
        return DETECT;
    // Clearing bit 0x20 turns 'v' (0x76) into 'V' (0x56), so either case matches the table.
    const char letter = char(option[0] & ~0x20);  // upper case
    for (const AdapterChoice& c : adapter_choices)
        if (c.letter == letter)
            return c.driver;
    return DETECT;
}

ColourScheme colour_scheme(int colour_count)
{
    if (colour_count == 2)
        return {0, 1, 1, {1, USERBIT_LINE, 0xEEEE}, {1, USERBIT_LINE, 0x5555}, 1, 1};
    const int background = 1;
    return {background,
            15,
            14,
            {11, SOLID_LINE, 0xFFFF},
            {13, SOLID_LINE, 0xFFFF},
            2,
            11 - background + colour_count};
}

}  // namespace

int mouse_divisor(const char* variable)
{
    const char* text = std::getenv(variable);
    int value = 0;
    // Zero counts as unset because it would shrink the mouse range to a single point.
    if (!text || std::sscanf(text, "%d", &value) != 1 || value == 0)
        return 1;
    return value;
}

void start_graphics(const char* option)
{
    ScreenGeometry& s = screen;
    // Adapter 0 doubles as the "never started" mark; initgraph replaces DETECT with the driver it
    // found, which is stored below.
    const bool first = s.adapter == 0;
    int driver = first ? chosen_driver(option) : s.adapter;
    int mode = s.mode;
    if (first)
        s.mouse_buttons = mouse_reset();
    initgraph(&driver, &mode, "");
    if (first) {
        s.adapter = driver;
        s.mode = mode;
        s.maxx = getmaxx();
        s.maxy = getmaxy();
        // With maxx 639 this is 160.75, cut to 160.
        s.menu_width = int(s.maxx / 4.0 + 1);
        if (s.mouse_buttons > 0) {
            s.mxdiv = mouse_divisor("MXDIV");
            s.mydiv = mouse_divisor("MYDIV");
        }
        s.colour_count = getmaxcolor() + 1;
        s.colours = colour_scheme(s.colour_count);
        s.aspect = 0.75 * s.maxx / s.maxy;
    }
    mouse_set_range(0, 0, s.mxdiv * s.maxx);
    mouse_set_range(1, 0, s.mydiv * s.maxy);
    setbkcolor(s.colours.background);
    setcolor(s.colours.foreground);
    clearviewport();
    set_justification(0.5, 0.5);
    // Must follow the colour set-up, since text_box draws with screen.colours.
    show_status(getmodename(s.mode));
    select_view(0);
    if (first)
        view_move_to(0, 0);
}

void stop_graphics()
{
    restorecrtmode();
    closegraph();
}

void out_of_memory()
{
    stop_graphics();
    std::fputs("Out of memory\n", stderr);
    std::exit(1);
}

void* alloc_or_die(size_t n)
{
    // malloc(0) may return null, so one byte is requested and null can only mean failure.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        out_of_memory();
    return p;
}

void install_out_of_memory_handler()
{
    // operator new retries after its handler returns; this one exits instead, so there is no
    // endless loop.
    std::set_new_handler(out_of_memory);
}

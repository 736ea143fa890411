// ---- mouse.cpp: the mouse driver operations over the host's pointer ------------
// Driver units map linearly onto the pixels of what is shown: the range's
// ends are the screen's first and last pixel, so with a range of
// 0..mxdiv*maxx a driver position divided by mxdiv is the pixel. In a window,
// a range finer than the screen (a divisor above 1) is moved by the OS
// pointer's motion, one unit per pixel, and the pointer is put back where
// the position is on the screen: the pointer slows down and still agrees
// with the program's cursor.

#include <algorithm>

#include "platform/host.h"

namespace {

int screen_size(int axis)
{
    return axis ? screen_height() : screen_width();
}

int range_high(int axis)
{
    return host.range_max[axis] < 0 ? screen_size(axis) - 1 : host.range_max[axis];
}

int to_driver(int axis, int pixel)
{
    const int last = screen_size(axis) - 1;
    const int lo = host.range_min[axis], hi = range_high(axis);
    pixel = std::clamp(pixel, 0, last);
    return last > 0 ? lo + int(int64_t(pixel) * (hi - lo) / last) : lo;
}

int to_pixel(int axis, int units)
{
    const int last = screen_size(axis) - 1;
    const int lo = host.range_min[axis], hi = range_high(axis);
    if (hi <= lo)
        return 0;
    units = std::clamp(units, lo, hi);
    return int((int64_t(units - lo) * last + (hi - lo) / 2) / (hi - lo));
}

// The range has more units than the screen has pixels.
bool finer_than_screen(int axis)
{
    return range_high(axis) - host.range_min[axis] > screen_size(axis) - 1;
}

bool moved_by_motion(int axis)
{
    return host.window && !host.scripted && finer_than_screen(axis);
}

int driver_position(int axis, int pixel)
{
    return moved_by_motion(axis) ? host.driver[axis] : to_driver(axis, pixel);
}

MouseState driver_state(int buttons)
{
    return {driver_position(0, host.pointer_x), driver_position(1, host.pointer_y), buttons};
}

// The pixel of a driver position moved by motion, as the program divides it.
int pixel_of_motion(int axis)
{
    const int span = range_high(axis) - host.range_min[axis];
    return int(int64_t(host.driver[axis] - host.range_min[axis]) * (screen_size(axis) - 1) / span);
}

}  // namespace

int mouse_reset()
{
    host.range_min[0] = host.range_min[1] = 0;
    host.range_max[0] = host.range_max[1] = -1;
    host.buttons = host.latched = 0;
    host.clicked = false;
    return 3;
}

MouseState mouse_read()
{
    host_idle();
    host.pointer_polls = 0;
    if (!host.scripted) {
        const int buttons = host.buttons | host.latched;
        host.latched = 0;
        return driver_state(buttons);
    }
    if (host.clicked) {
        host.clicked = false;
        return driver_state(0);
    }
    if (host.next < host.script.size()) {
        const ScriptItem& item = host.script[host.next];
        const bool pointer = item.kind == SCRIPT_MOVE || item.kind == SCRIPT_CLICK;
        if (pointer && item.release_ms <= host.virtual_ms) {
            host.next++;
            host.pointer_x = item.x;
            host.pointer_y = item.y;
            host.clicked = item.kind == SCRIPT_CLICK;
            return driver_state(host.clicked ? item.buttons : 0);
        }
    }
    host.virtual_ms++;
    return driver_state(0);
}

void mouse_set_position(int x, int y)
{
    host.driver[0] = std::clamp(x, host.range_min[0], range_high(0));
    host.driver[1] = std::clamp(y, host.range_min[1], range_high(1));
    host.pointer_x = moved_by_motion(0) ? pixel_of_motion(0) : to_pixel(0, x);
    host.pointer_y = moved_by_motion(1) ? pixel_of_motion(1) : to_pixel(1, y);
    if (host.window && !host.scripted)
        window_warp(host.pointer_x, host.pointer_y);
}

void mouse_set_range(int axis, int min, int max)
{
    axis = axis ? 1 : 0;
    host.range_min[axis] = std::min(min, max);
    host.range_max[axis] = std::max(min, max);
    host.driver[axis] = std::clamp(host.driver[axis], host.range_min[axis], range_high(axis));
}

void pointer_moved(int x, int y)
{
    const int to[2] = {x, y};
    int* pointer[2] = {&host.pointer_x, &host.pointer_y};
    bool warp = false;
    for (int axis = 0; axis < 2; axis++) {
        if (!moved_by_motion(axis) || !host.pointer_known) {
            *pointer[axis] = to[axis];
            host.driver[axis] = to_driver(axis, to[axis]);
            continue;
        }
        host.driver[axis] = std::clamp(host.driver[axis] + to[axis] - *pointer[axis],
                                       host.range_min[axis], range_high(axis));
        *pointer[axis] = pixel_of_motion(axis);
        warp = warp || *pointer[axis] != to[axis];
    }
    host.pointer_known = true;
    if (warp)
        window_warp(host.pointer_x, host.pointer_y);
}

void pointer_left()
{
    host.pointer_known = false;
}

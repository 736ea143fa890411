// ---- mouse.cpp: the mouse driver operations over the host's pointer ------------
// Driver units map linearly onto the pixels of what is shown: the range's
// ends are the screen's first and last pixel, so with a range of
// 0..mxdiv*maxx a driver position divided by mxdiv is the pixel.

#include <algorithm>

#include "platform/host.h"

namespace {

int screen_size(int axis) { return axis ? screen_height() : screen_width(); }

int range_high(int axis) {
    return host.range_max[axis] < 0 ? screen_size(axis) - 1 : host.range_max[axis];
}

int to_driver(int axis, int pixel) {
    const int last = screen_size(axis) - 1;
    const int lo = host.range_min[axis], hi = range_high(axis);
    pixel = std::clamp(pixel, 0, last);
    return last > 0 ? lo + int(int64_t(pixel) * (hi - lo) / last) : lo;
}

int to_pixel(int axis, int units) {
    const int last = screen_size(axis) - 1;
    const int lo = host.range_min[axis], hi = range_high(axis);
    if (hi <= lo) return 0;
    units = std::clamp(units, lo, hi);
    return int((int64_t(units - lo) * last + (hi - lo) / 2) / (hi - lo));
}

MouseState driver_state(int buttons) {
    return {to_driver(0, host.pointer_x), to_driver(1, host.pointer_y), buttons};
}

}  // namespace

int mouse_reset() {
    host.range_min[0] = host.range_min[1] = 0;
    host.range_max[0] = host.range_max[1] = -1;
    host.buttons = host.latched = 0;
    host.clicked = false;
    return 3;
}

MouseState mouse_read() {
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

void mouse_set_position(int x, int y) {
    host.pointer_x = to_pixel(0, x);
    host.pointer_y = to_pixel(1, y);
    if (host.window && !host.scripted) window_warp(host.pointer_x, host.pointer_y);
}

void mouse_set_range(int axis, int min, int max) {
    axis = axis ? 1 : 0;
    host.range_min[axis] = std::min(min, max);
    host.range_max[axis] = std::max(min, max);
}

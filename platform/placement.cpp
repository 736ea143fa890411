// ---- placement.cpp: where the design window and the face-up view go ----------

#include <algorithm>

#include "platform/host.h"

namespace {

// The largest scale at which the design window fits the desktop; 1 on a
// desktop of unknown size.
int fitting_scale(const DesktopArea& desktop)
{
    if (desktop.width <= 0 || desktop.height <= 0)
        return 1;
    return std::max(1, std::min(desktop.width / DESIGN_WIDTH, desktop.height / DESIGN_HEIGHT));
}

// The view's picture in the room beside a design window of that scale, at
// most the rendered size; less than OPTICS_PICTURE_MIN where the room is short.
int picture_beside(const DesktopArea& desktop, int scale)
{
    const int room_x = desktop.width - DESIGN_WIDTH * scale - WINDOW_GAP;
    const int room_y = desktop.height - OPTICS_TEXT_HEIGHT;
    return std::min({OPTICS_PICTURE_SIZE, room_x, room_y});
}

// Where a window of that size starts, centred in the room along one axis;
// one larger than the room starts at its beginning.
int centred(int start, int room, int size)
{
    return start + std::max(0, (room - size) / 2);
}

}  // namespace

WindowPlacement place_windows(const DesktopArea& desktop, int asked_scale, bool with_view)
{
    WindowPlacement place;
    place.scale = asked_scale > 0 ? asked_scale : fitting_scale(desktop);
    if (desktop.width <= 0 || desktop.height <= 0) {
        // Nothing to fit: the view full size beside the design window.
        place.view_x = DESIGN_WIDTH * place.scale + WINDOW_GAP;
        place.picture = with_view ? OPTICS_PICTURE_SIZE : 0;
        return place;
    }
    if (with_view) {
        place.picture = picture_beside(desktop, place.scale);
        if (place.picture < OPTICS_PICTURE_MIN && asked_scale <= 0 && place.scale > 1)
            place.picture = picture_beside(desktop, --place.scale);
        place.picture = std::max(place.picture, OPTICS_PICTURE_MIN);
    }
    const int design_w = DESIGN_WIDTH * place.scale, design_h = DESIGN_HEIGHT * place.scale;
    place.design_y = centred(desktop.y, desktop.height, design_h);
    if (!with_view) {
        place.design_x = centred(desktop.x, desktop.width, design_w);
        return place;
    }
    const int view_w = place.picture, view_h = place.picture + OPTICS_TEXT_HEIGHT;
    const int pair_w = design_w + WINDOW_GAP + view_w;
    if (pair_w <= desktop.width) {
        place.design_x = centred(desktop.x, desktop.width, pair_w);
        place.view_x = place.design_x + design_w + WINDOW_GAP;
    } else {
        // No room for both: the design window at the left edge and the view
        // at the right, so that it hides as little of the views as it can.
        place.design_x = desktop.x;
        place.view_x = std::max(desktop.x, desktop.x + desktop.width - view_w);
    }
    // Tops level unless the view would run off the desktop's bottom.
    place.view_y =
        std::max(desktop.y, std::min(place.design_y, desktop.y + desktop.height - view_h));
    return place;
}

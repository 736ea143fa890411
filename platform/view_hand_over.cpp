// The face-up view handed over to whichever host shows it.
#include "platform/host.h"

ViewHandOver view_hand_over;

void optics_window_show(const std::vector<uint8_t>& rgb, const std::vector<std::string>& lines)
{
    const bool fits = rgb.size() == size_t(OPTICS_PICTURE_SIZE) * OPTICS_PICTURE_SIZE * 3;
    std::lock_guard<std::mutex> guard(view_hand_over.lock);
    view_hand_over.rgb = fits ? rgb : std::vector<uint8_t>{};
    view_hand_over.lines = lines;
    view_hand_over.changed = true;
}

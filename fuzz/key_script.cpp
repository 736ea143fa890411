// The key script parser on any bytes: it accepts items that the hosts can
// deliver, or refuses with a place inside the script.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "platform/platform.h"

namespace {

// Parses the input once as text, then checks whichever outcome the parser reports. A refusal must
// carry a message and a position; an accepted script is walked in order, with deliverable_key
// judging key items and the switch the others.
bool deliverable_key(int key)
{
    if (key >= EXTENDED)
        return (key >= EXTENDED + 59 && key <= EXTENDED + 68) ||
               (key >= EXTENDED + SCAN_HOME && key <= EXTENDED + SCAN_DEL);
    return key == KEY_ENTER || key == KEY_ESC || key == KEY_BKSP || key == KEY_TAB ||
           key == KEY_CTRL_Y || key == KEY_CTRL_Z || (key >= 32 && key <= 126);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptItem> items;
    ScriptError error;
    if (!parse_key_script(text, items, error)) {
        // An unterminated last line counts too: "a\nb" has one newline and two lines.
        const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        require(error.line >= 1 && size_t(error.line) <= lines);
        // The whole input's size bounds the column, so an empty script must be accepted: no column
        // is both at least 1 and at most 0.
        require(error.column >= 1 && size_t(error.column) <= size);
        require(!error.message.empty());
        return 0;
    }
    uint64_t release = 0;
    for (const ScriptItem& item : items) {
        // Release times may repeat but never go back.
        require(item.release_ms >= release);
        release = item.release_ms;
        switch (item.kind) {
        case SCRIPT_KEY:
            require(deliverable_key(item.key));
            break;
        case SCRIPT_CLICK:
            // Exactly one button bit: 3, two buttons at once, fails. The fall through applies the
            // position check to clicks as well.
            require(item.buttons == 1 || item.buttons == 2 || item.buttons == 4);
            [[fallthrough]];
        case SCRIPT_MOVE:
            require(item.x >= 0 && item.y >= 0);
            break;
        case SCRIPT_SNAP:
            require(item.name.ends_with(".png") || item.name.ends_with(".txt"));
            break;
        }
    }
    return 0;
}

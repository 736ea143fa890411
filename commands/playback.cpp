// ---- playback.cpp: P D
// The design recut facet by facet in list order and drawn as it grows from
// the rough block: once (P), or again and again until Esc (D).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "commands/commands.h"
#include "listing/listing.h"
#include "platform/platform.h"

namespace {

constexpr double DEMO_PAUSE = 5;  // seconds between two passes of D

// Puts time_lapse back as it was, however the command ends: Esc unwinds
// through here to the loop's recovery.
struct KeptTimeLapse {
    Stone& stone;
    const int16_t time_lapse;
    explicit KeptTimeLapse(Stone& s) : stone(s), time_lapse(s.time_lapse) {}
    ~KeptTimeLapse() { stone.time_lapse = time_lapse; }
};

// The pace in milliseconds, negative to wait for a key. It is 16-bit: longer
// pauses are cut to the longest it holds, and an answer that is no finite
// number means no pause.
int16_t pace_of(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return int16_t(std::clamp(std::trunc(seconds * 1000), double(INT16_MIN), double(INT16_MAX)));
}

int16_t ask_pace(int key)
{
    std::string answer = "n";
    if (key == 'P')
        ask_word("Wait for you after each facet?", answer);
    if (is_yes(answer))
        return -1;
    double seconds = 0;
    if (read_real("Pause how many secs between facets?", seconds) != GIVEN)
        seconds = 0;
    return pace_of(seconds);
}

void recut_pass(Program& p, int key, int16_t pace)
{
    Stone& stone = p.stone;
    for (Facet* f = stone.first; f; f = f->next)
        free_ring(f);
    // The stone grows again from the block: no facet is known to miss it.
    forget_outside(stone);
    redraw(stone, 1);
    show_status("Press Esc to end");
    cut_input(stone, p.pending, {CUT_SHOW});
    for (Facet* f = stone.first; f; f = f->next) {
        if (pace < 0 && f != stone.first)
            show_message("Next facet");
        else if (pace >= 0)
            delay_ms(pace);
        if (key == 'P')
            facet_label(stone, *f);
        insert_facet(stone, f);
    }
    redraw(stone, 0);
}

}  // namespace

void playback_command(Program& p, int key)
{
    Stone& stone = p.stone;
    const int16_t pace = ask_pace(key);
    KeptTimeLapse kept(stone);
    stone.time_lapse = 1;
    stone.saved = 0;
    save_backup(p);
    cut_input(stone, p.pending, {CUT_RESET});
    for (;;) {
        recut_pass(p, key, pace);
        if (key == 'P')
            break;
        show_status("Pause 5 sec.");
        pause_seconds(DEMO_PAUSE);
    }
    show_status("");
}

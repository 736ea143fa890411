// ---- editing.cpp: k K n b B C, and the completion of a tier change
// Facets that exist already are killed, named and recomputed; a tier picked
// by C is replaced by the next tier cut, which takes over its tier number,
// its place in the list and its name.
#include <cmath>
#include <cstdlib>
#include <string>

#include "commands/commands.h"
#include "listing/listing.h"

namespace {

// Larger than any distance round a gear: where the search for the nearest starts.
constexpr double FAR_ROUND_THE_GEAR = 10000000000.0;

// Teeth from index to old round the gear; for a counter-clockwise gear every
// distance comes out |teeth| less, which keeps their order.
double gear_distance(int teeth, double index, double old)
{
    double d = std::fabs(index - old);
    if (std::abs(teeth / 2) < d)
        d = std::abs(teeth) - d;
    if (teeth < d)
        d -= std::abs(teeth);
    return d;
}

// Whether f still stands among the facets before stop. Only facets that
// were there when C began stand there, so a purged position, even one whose
// memory a new facet took over, is not found.
bool stands_before(const Stone& stone, const Facet* f, const Facet* stop)
{
    for (const Facet* g = stone.first; g && g != stop; g = g->next)
        if (g == f)
            return true;
    return false;
}

// The facet under the cursor with its label shown, or nullptr.
Facet* labelled_facet(Program& p)
{
    Facet* f = facet_under_cursor(p);
    if (f)
        facet_label(p.stone, *f);
    return f;
}

}  // namespace

bool waits_for_change(const Program& p)
{
    if (p.loop.change_in_progress != 1)
        return false;
    show_message("Change in progress");
    return true;
}

void end_change(LoopState& loop)
{
    loop.change_in_progress = 0;
    loop.change = ChangeMemory{};
}

void kill_command(Program& p, int key)
{
    Stone& stone = p.stone;
    Facet* f = labelled_facet(p);
    if (!f)
        return;
    stone.saved = 0;
    save_backup(p);
    if (key == 'k') {
        erase_facet(*f);
        delete_facet(stone, f, Neighbours::marked_stale);
    } else {
        kill_tier(stone, f->tier);
    }
    rebuild_stale(stone);
    cut_input(stone, p.pending, {CUT_RESET});
}

void name_command(Program& p, int)
{
    Facet* f = labelled_facet(p);
    if (!f)
        return;
    p.stone.saved = 0;
    erase_facet(*f);
    const bool had_name = !f->name.empty();
    if (had_name) {
        show_status(formatted("Name was %s", f->name.c_str()).c_str());
        f->name.clear();
        draw_facet(*f);
    }
    std::string name;
    if (!ask_word("Name of facet?", name)) {
        draw_facet(*f);
        if (had_name)
            show_status("Name deleted");
        return;
    }
    f->name = name;
    show_status("");
    draw_facet(*f);
}

void blink_command(Program& p, int key)
{
    Stone& stone = p.stone;
    Facet* f = labelled_facet(p);
    if (!f)
        return;
    if (key == 'b') {
        rebuild_facet(stone, f);
        return;
    }
    const int16_t tier = f->tier;
    for (Facet* g = stone.first; g; g = g->next)
        if (g->tier == tier)
            rebuild_facet(stone, g);
}

void change_command(Program& p, int)
{
    Stone& stone = p.stone;
    LoopState& loop = p.loop;
    if (loop.change_in_progress == 1) {
        show_message("Already changing a tier");
        return;
    }
    stone.saved = 0;
    save_backup(p);
    Facet* f = facet_under_cursor(p);
    if (!f)
        return;
    const int index = facet_label(stone, *f);
    loop.change_in_progress = 1;
    ChangeMemory& change = loop.change;
    change.old_tier = f->tier;
    const TierIndex tier = tier_index_and_name(stone, *f);
    change.old_index = tier.index;
    change.old_name = tier.name;
    Facet* position = f;
    while (position && position->tier == change.old_tier)
        position = position->prev;
    change.position = position;
    change.last_tier = stone.tier_counter;
    kill_tier(stone, change.old_tier);
    rebuild_stale(stone);
    loop.cut_result =
        cut_input(stone, p.pending, {.kind = CUT_INDEX, .index = static_cast<double>(index)});
}

void complete_change(Program& p)
{
    Stone& stone = p.stone;
    LoopState& loop = p.loop;
    ChangeMemory& change = loop.change;
    // A construction that cut no tier leaves the change waiting for one.
    if (stone.tier_counter <= change.last_tier)
        return;
    const int16_t new_tier = stone.tier_counter;
    stone.tier_counter--;

    Facet* best = nullptr;
    double best_distance = FAR_ROUND_THE_GEAR;
    Facet* before = stone.last;
    for (; before && before->tier == new_tier; before = before->prev) {
        before->tier = change.old_tier;
        const double index = index_of_azimuth(stone, facet_azimuth(before->a, before->b));
        const double d = gear_distance(stone.gear_teeth, index, change.old_index);
        if (d < best_distance) {
            best_distance = d;
            best = before;
        }
    }
    if (best && !change.old_name.empty()) {
        best->name = change.old_name;
        draw_facet(*best);
    }

    // The run goes back to the old tier's place only while that place is
    // still in the list: a purged position leaves it at the end.
    Facet* run = before ? before->next : nullptr;
    if (run && before != stone.first && before != change.position &&
        (!change.position || stands_before(stone, change.position, run)))
        move_facet_run(stone, before, change.position);
    end_change(loop);
    show_status("");
}

// ---- history.cpp: Ctrl+Z and Ctrl+Y through the states the backup took ------

#include <algorithm>

#include "commands/commands.h"
#include "platform/platform.h"

namespace {

void keep_within_limit(History& h)
{
    while (h.states.size() > HISTORY_LIMIT) {
        h.states.pop_front();
        h.shown--;
    }
}

// The state the stone shows becomes the newest: the steps after it are
// dropped, as any new work drops what a step back left ahead.
void drop_steps_ahead(History& h)
{
    if (h.shown < h.states.size())
        h.states.resize(h.shown + 1);
    h.shown = h.states.size();
}

}  // namespace

void history_record(History& h, const std::string& state)
{
    if (h.stepping)
        return;
    drop_steps_ahead(h);
    if (h.states.empty() || h.states.back() != state)
        h.states.push_back(state);
    h.shown = h.states.size();
    keep_within_limit(h);
}

void history_restart(History& h)
{
    if (h.states.size() > 1)
        h.states.erase(h.states.begin(), h.states.end() - 1);
    h.shown = h.states.size();
}

void history_follow(History& h, Stone& stone)
{
    if (h.shown < h.states.size() && h.states[h.shown] != project_bytes(stone))
        drop_steps_ahead(h);
}

bool history_has_steps_ahead(const History& h)
{
    return h.shown + 1 < h.states.size();
}

void history_command(Program& p, int key)
{
    History& h = p.loop.history;
    if (h.shown == h.states.size()) {
        // The stone as it is now, for Ctrl+Y to come back to.
        const std::string now = project_bytes(p.stone);
        if (h.states.empty() || h.states.back() != now)
            h.states.push_back(now);
        h.shown = h.states.size() - 1;
        keep_within_limit(h);
    }
    const size_t target = key == KEY_CTRL_Z ? (h.shown > 0 ? h.shown - 1 : h.shown)
                                            : std::min(h.shown + 1, h.states.size() - 1);
    if (target != h.shown) {
        end_change(p.loop);
        // The backup holds the state left, so that u takes the step back.
        h.stepping = true;
        save_backup(p);
        h.stepping = false;
        h.shown = target;
        restore_project_bytes(p.stone, h.states[target]);
        // The state shown is no saved file's; an empty one holds no work to
        // lose unless steps ahead of it do.
        p.stone.saved = p.stone.facet_count > 0 || history_has_steps_ahead(h) ? 0 : 1;
        cut_input(p.stone, p.pending, {CUT_RESET});
        redraw(p.stone, 1);
    }
    show_status(formatted("Step %zu of %zu", h.shown + 1, h.states.size()).c_str());
}

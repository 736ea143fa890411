// ---- bench_table.cpp: the bench's tier table, and the re-cut its Enter asks for

#include <cmath>
#include <cstdlib>

#include "commands/commands.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "recut/recut.h"

namespace {

// The table the window was last handed, so that an unchanged one is not
// handed again every turn.
BenchTable table_shown;
bool table_handed = false;

bool same_table(const BenchTable& a, const BenchTable& b)
{
    if (a.heading != b.heading || a.proportions != b.proportions || a.note != b.note ||
        a.tiers.size() != b.tiers.size())
        return false;
    for (size_t i = 0; i < a.tiers.size(); i++)
        if (a.tiers[i].tier != b.tiers[i].tier || a.tiers[i].text != b.tiers[i].text)
            return false;
    return true;
}

// The angle typed for a tier on side (1 crown, -1 pavilion): one with no sign
// stands on the tier's own side, as the listing shows it; false when the
// answer is no number.
bool typed_angle(const std::string& answer, int side, double& angle)
{
    char* end = nullptr;
    angle = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str() || *end != 0 || !std::isfinite(angle))
        return false;
    if (answer[0] != '-' && answer[0] != '+')
        angle *= side;
    return true;
}

// "Tier P1 at -41.50; follow: P2 -41.17": the set tier and each follower at
// the angle the cutter sets it to.
std::string followers_note(const RecutPlan& plan, const RecutReport& report, int set)
{
    std::string note =
        formatted("Tier %s at %.2f", tier_label(plan.tiers[set]).c_str(), report.angles[set]);
    std::string followers;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (report.roles[t] == ROLE_FOLLOWS)
            followers += formatted("%s%s %.2f", followers.empty() ? "" : ", ",
                                   tier_label(plan.tiers[t]).c_str(), report.angles[t]);
    return note + (followers.empty() ? "; no tier follows" : "; follow: " + followers);
}

}  // namespace

BenchTable bench_table(const Stone& stone, const std::string& note)
{
    BenchTable table;
    table.heading = " # tier     angle   n  indexes";
    table.note = note;
    for (const ListedTier& t : listed_tiers(stone)) {
        // Signed as orlith-tool recut's --set takes it: the pavilion's below 0.
        const double angle = t.section == 'P' && t.angle < 90 ? -t.angle : t.angle;
        std::string indexes;
        for (const std::string& item : t.items)
            indexes += item;
        const std::string label = t.name.empty() ? formatted("%d", t.tier) : t.name;
        table.tiers.push_back({t.tier, label,
                               formatted("%2d %-6s %7.2f %3zu  %s", t.tier, t.name.c_str(), angle,
                                         t.items.size(), indexes.c_str())});
    }
    const Proportions p = stone_proportions(stone);
    if (stone.facet_count > 0 && p.shown) {
        std::string& line = table.proportions;
        if (p.table_shown)
            line += formatted("T/W = %.3f  ", p.table / p.width);
        if (p.crown_shown)
            line += formatted("C/W = %.3f  ", p.crown / p.width);
        if (p.pavilion_shown)
            line += formatted("P/W = %.3f", p.pavilion / p.width);
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return table;
}

BenchRecutResult bench_recut(Program& p, int16_t tier, const std::string& answer)
{
    std::string& note = p.loop.bench_note;
    if (answer.empty())
        return BENCH_NO_ANSWER;
    if (p.loop.change_in_progress) {
        note = "Change in progress";
        return BENCH_REFUSED;
    }
    if (!stone_is_closed(p.stone)) {
        note = NOT_CLOSED_TEXT;
        return BENCH_REFUSED;
    }
    RecutPlan plan;
    if (plan_recut(p.stone, plan, note) != RECUT_DONE)
        return BENCH_REFUSED;
    int place = -1;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].tier == tier)
            place = int(t);
    if (place < 0) {
        note = formatted("No tier %d in the design", tier);
        return BENCH_REFUSED;
    }
    std::vector<double> angles = start_angles(plan);
    if (!typed_angle(answer, plan.tiers[place].side, angles[place])) {
        note = "Bad angle for tier " + tier_label(plan.tiers[place]);
        return BENCH_REFUSED;
    }
    Stone cut;
    RecutReport report;
    if (recut_set_tiers(plan, angles, {place}, {}, CUTTER_STEP, cut, report) != RECUT_DONE) {
        note = report.message;
        return BENCH_REFUSED;
    }
    // One step: the backup, and with it the history, holds the design before.
    end_change(p.loop);
    p.stone.saved = 0;
    save_backup(p);
    restore_project_bytes(p.stone, project_bytes(cut));
    p.stone.saved = 0;
    cut_input(p.stone, p.pending, {CUT_RESET});
    redraw(p.stone, 1);
    note = followers_note(plan, report, place);
    return BENCH_RECUT_DONE;
}

void bench_request_command(Program& p)
{
    const BenchRequest request = take_bench_request();
    if (request.waiting)
        bench_recut(p, request.tier, request.answer);
}

void update_bench_table(const Program& p)
{
    if (!optics_window_shown())
        return;
    BenchTable table = bench_table(p.stone, p.loop.bench_note);
    if (table_handed && same_table(table, table_shown))
        return;
    bench_show_table(table);
    table_shown = std::move(table);
    table_handed = true;
}

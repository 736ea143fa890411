// orlith-tool recut: new tier angles with the meets kept.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "optics/optics.h"
#include "optimise/optimise.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

// Turns the angles given with --set into a re-cut design and a JSON report of the change. The
// stone is read and planned first, because tiers are looked up in the plan and its starting angles
// fill in those not named. The re-cut goes into a second stone, so the figures before and after
// can both be taken. Tiers, angles and reported distances share one index.
static int refuse_usage(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", printable(text).c_str());
    return usage();
}

// On EXIT_DONE, place is an index into plan.tiers, not the tier's number. Names are tried before
// numbers, so a tier named "3" wins over tier number 3.
int find_tier(const RecutPlan& plan, const std::string& word, int& place)
{
    int named = 0;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == word) {
            named++;
            place = static_cast<int>(t);
        }
    if (named > 1)
        return refuse_usage("Tier name " + word + " is not unique: use its number");
    if (named == 1)
        return EXIT_DONE;
    char* end = nullptr;
    // The whole word must be a number: "3a" stops at the "a" and is refused.
    long number = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && *end == 0)
        for (size_t t = 0; t < plan.tiers.size(); t++)
            if (plan.tiers[t].tier == number) {
                place = static_cast<int>(t);
                return EXIT_DONE;
            }
    return refuse_usage("no tier " + word + " in the design");
}

// TIER=ANGLE[,TIER=ANGLE...] into the tiers' angles.
static int set_angles(const RecutPlan& plan, const std::string& text, std::vector<double>& angles)
{
    angles = start_angles(plan);
    std::vector<bool> set(angles.size(), false);
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // For "1=42,2=30" the first comma is at 4, so the item is "1=42" and the next starts at 5.
        // A trailing comma leaves an empty item, which is refused below.
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t equals = item.find('=');
        char* end = nullptr;
        double angle =
            equals == std::string::npos ? NAN : std::strtod(item.c_str() + equals + 1, &end);
        // The test for a missing "=" must come first: end is still null then, and *end would
        // dereference it.
        if (equals == std::string::npos || equals == 0 || equals + 1 == item.size() || *end != 0 ||
            !std::isfinite(angle))
            return refuse_usage("--set takes TIER=ANGLE[,TIER=ANGLE...], not " + item);
        int place = -1;
        if (find_tier(plan, item.substr(0, equals), place) != EXIT_DONE)
            return EXIT_USAGE;
        // Compared by place, so one tier given once by name and once by number is also caught.
        if (set[place])
            return refuse_usage("--set gives tier " + item.substr(0, equals) + " twice");
        set[place] = true;
        angles[place] = angle;
        if (comma == std::string::npos)
            return EXIT_DONE;
        start = comma + 1;
    }
}

int command_recut(const ToolArguments& args)
{
    const std::string to = option(args, "--to").empty() ? "text" : option(args, "--to");
    if (option(args, "--set").empty())
        return refuse_usage("recut needs --set TIER=ANGLE[,TIER=ANGLE...]");
    Stone stone;
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    RecutPlan plan;
    std::string message;
    if (plan_recut(stone, plan, message) != RECUT_DONE) {
        std::fprintf(stderr, "%s\n", printable(message).c_str());
        return EXIT_REFUSED;
    }
    std::vector<double> angles;
    // The message is already printed by then, so only the status is passed on.
    if (set_angles(plan, option(args, "--set"), angles) != EXIT_DONE)
        return EXIT_USAGE;
    Stone cut;
    RecutReport report;
    if (recut(plan, angles, cut, report) != RECUT_DONE) {
        std::fprintf(stderr, "%s\n", printable(report.message).c_str());
        return EXIT_REFUSED;
    }
    json tiers = json::array();
    for (size_t t = 0; t < plan.tiers.size(); t++) {
        const RecutTier& tier = plan.tiers[t];
        tiers.push_back({{"tier", tier.tier},
                         {"name", tier.name.empty() ? json(nullptr) : json(tier.name)},
                         {"angle_before", tier.angle},
                         {"angle", angles[t]},
                         {"distance_before", tier.distance},
                         {"distance", report.distances[t]}});
    }
    json j = {{"tiers", tiers},
              {"largest_gap", report.largest_gap},
              {"figures_before", default_figures(stone)},
              {"figures", default_figures(cut)}};
    // Written before the report is printed, so a failed write leaves standard output empty.
    status = write_design(cut, args.files[1], to);
    if (status != EXIT_DONE)
        return status;
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return output_status();
}

// orlith-tool recut: new tier angles with the meets kept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "optics/optics.h"
#include "recut/recut.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

// The finest grid a machine sets and the coarsest that still leaves a tier
// angles to choose from, degrees.
constexpr double MIN_STEP = 0.001, MAX_STEP = 5;
// Millimetres: the width the gaps are given at unless --width-mm says.
constexpr double DEFAULT_WIDTH_MM = 10;

// Prints the message and then the usage of every command. The result is EXIT_USAGE, so a command
// can return it directly, while the option readers drop it and give false. The text may quote
// words of the command line, so it goes through printable.
static int refuse_usage(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", printable(text).c_str());
    return usage();
}

// A usage error that needs no usage: the message says what to give instead.
static int refuse_word(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", printable(text).c_str());
    return EXIT_USAGE;
}

// Names are tried before numbers: with one tier named "3" and another numbered 3, the word 3 means
// the named one. place is an index into plan.tiers, not the tier's number, and counts only with
// EXIT_DONE, since a shared name leaves its last match there.
int find_tier(const RecutPlan& plan, const std::string& word, int& place)
{
    std::string numbers;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (plan.tiers[t].name == word) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(plan.tiers[t].tier);
            place = static_cast<int>(t);
        }
    // A comma gets into numbers only with a second match: "2" is a unique name, while "2, 5" is a
    // shared one, refused with both numbers to choose from.
    if (numbers.find(',') != std::string::npos)
        return refuse_word("Tier name " + word + " is not unique: use its number (" + numbers +
                           ")");
    if (!numbers.empty())
        return EXIT_DONE;
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, 10);
    // strtol must use up the whole word: "3a" stops at the a, so it is no number and ends in the
    // list of tiers below.
    if (!word.empty() && *end == 0)
        for (size_t t = 0; t < plan.tiers.size(); t++)
            if (plan.tiers[t].tier == number) {
                place = static_cast<int>(t);
                return EXIT_DONE;
            }
    std::string tiers;
    for (const RecutTier& tier : plan.tiers)
        tiers += formatted("%s%d%s%s", tiers.empty() ? "" : ", ", tier.tier,
                           tier.name.empty() ? "" : " ", tier.name.c_str());
    return refuse_word("no tier " + word + " in the design; its tiers: " + tiers);
}

bool grid_options(const ToolArguments& args, double& step, double& width_mm)
{
    step = CUTTER_STEP;
    width_mm = DEFAULT_WIDTH_MM;
    // 0 is let through apart from the range, so 0 and 0.001 pass while 0.0005 and 6 are refused.
    // The message repeats the bounds in words and has to change with them.
    if (!option(args, "--step").empty() && (!number_option(args, "--step", step) ||
                                            (step != 0 && (step < MIN_STEP || step > MAX_STEP)))) {
        refuse_usage("--step takes degrees: 0, or from 0.001 to 5");
        return false;
    }
    if (!measures_in_range(args)) {
        usage();
        return false;
    }
    // measures_in_range has already refused a width that is no number or out of range, so the
    // result of number_option is not looked at again.
    if (!option(args, "--width-mm").empty())
        number_option(args, "--width-mm", width_mm);
    return true;
}

// An ri of 0 stands for "not given". No accepted value can be mistaken for it, because the range
// starts at 1, and command_recut tests ri > 0 on that ground.
bool material_option(const ToolArguments& args, double& ri)
{
    ri = 0;
    if (!option(args, "--ri").empty() &&
        (!number_option(args, "--ri", ri) || ri < MIN_REFRACTIVE || ri > MAX_REFRACTIVE)) {
        refuse_usage("--ri takes a number from 1 to 10");
        return false;
    }
    return true;
}

// Works in memory, so the caller can measure what the format's digits keep before the target is
// touched. The format is told apart twice, once to write and once to read back, so a new one needs
// a branch in both places.
bool written_design(Stone& stone, const std::string& to, std::string& bytes, Stone& back)
{
    if (to == "text" && !text_project_text(stone, bytes)) {
        std::fprintf(stderr, "Cannot write the design: it has values out of range\n");
        return false;
    }
    if (to == "bin")
        bytes = project_bytes(stone);
    if (to == "gdp3da") {
        warn_of_gdp3da_precision(stone);
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        write_gdp3da(stone, stream);
        // open_memstream settles buffer and size only on a flush or close, so the stream is closed
        // before the bytes are copied. The buffer is then the caller's to free.
        std::fclose(stream);
        bytes.assign(buffer, size);
        std::free(buffer);
    }
    back.time_lapse = 0;
    back.hooks = silent_hooks();
    back.hooks.show_message = [](const char*) {};  // the writer's own file: nothing to tell
    if (to == "bin") {
        restore_project_bytes(back, bytes);
    } else if (to == "text") {
        read_text_project_text(back, bytes);
    } else if (FILE* in = fmemopen(bytes.data(), bytes.size(), "r")) {
        read_gdp3da(back, in);
        std::fclose(in);
    }
    if (back.cutoff_count)
        purge_cut_off(back);
    return true;
}

// The callback ignores the stone it is handed and writes the bytes already made, so the file holds
// what was read back and measured, not a second conversion.
int write_bytes(Stone& stone, const std::string& path, const std::string& bytes)
{
    return write_stream(
        stone, path, [&bytes](Stone&, FILE* f) { std::fwrite(bytes.data(), 1, bytes.size(), f); });
}

// TIER,... into the places of the tiers, added to pinned.
static int pinned_tiers(const RecutPlan& plan, const std::string& text, std::vector<int>& pinned)
{
    // An item is handled before the end is tested, so the last one, with no comma after it, is not
    // lost: "1,3" gives "1", then "3". On a bad item the places found before it stay in pinned.
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        int place = -1;
        if (find_tier(plan, text.substr(start, comma == std::string::npos ? comma : comma - start),
                      place) != EXIT_DONE)
            return EXIT_USAGE;
        pinned.push_back(place);
        if (comma == std::string::npos)
            return EXIT_DONE;
        start = comma + 1;
    }
}

// TIER=ANGLE[,TIER=ANGLE...] into the tiers' angles; set receives their places.
static int set_angles(const RecutPlan& plan, const std::string& text, std::vector<double>& angles,
                      std::vector<int>& set_tiers)
{
    // angles has one entry per place in plan.tiers. Only the tiers named in the text are
    // overwritten, so the others keep what start_angles gave them.
    angles = start_angles(plan);
    std::vector<bool> set(angles.size(), false);
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t equals = item.find('=');
        char* end = nullptr;
        double angle =
            equals == std::string::npos ? NAN : std::strtod(item.c_str() + equals + 1, &end);
        // The order of the tests matters: end is still null when there is no equals sign, so *end
        // may be read only after that case is out. "P1", "=42", "P1=" and "P1=42x" are refused
        // here, and isfinite refuses "P1=nan".
        if (equals == std::string::npos || equals == 0 || equals + 1 == item.size() || *end != 0 ||
            !std::isfinite(angle))
            return refuse_usage("--set takes TIER=ANGLE[,TIER=ANGLE...], not " + item);
        int place = -1;
        if (find_tier(plan, item.substr(0, equals), place) != EXIT_DONE)
            return EXIT_USAGE;
        // Repeats are judged by place, not by the word given: "P1=40,1=41" is refused when P1 is
        // the name of tier 1.
        if (set[place])
            return refuse_usage("--set gives tier " + item.substr(0, equals) + " twice");
        set[place] = true;
        set_tiers.push_back(place);
        angles[place] = angle;
        if (comma == std::string::npos)
            return EXIT_DONE;
        start = comma + 1;
    }
}

// Options that need no design are checked first; --set and --pin wait for the plan, which knows
// the tiers. The JSON is printed only after the file is written, so a failed write leaves no
// figures on standard output.
int command_recut(const ToolArguments& args)
{
    const std::string to = option(args, "--to").empty() ? "text" : option(args, "--to");
    if (option(args, "--set").empty())
        return refuse_usage("recut needs --set TIER=ANGLE[,TIER=ANGLE...]");
    double step, width_mm, ri;
    if (!grid_options(args, step, width_mm) || !material_option(args, ri))
        return EXIT_USAGE;
    Stone stone;
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    // Replaced before any figures are taken, so figures_before is also worked out at the --ri
    // value and not at the design's own.
    if (ri > 0)
        stone.refractive_index = ri;
    RecutPlan plan;
    std::string message;
    if (plan_recut(stone, plan, message) != RECUT_DONE) {
        std::fprintf(stderr, "%s\n", printable(message).c_str());
        return EXIT_REFUSED;
    }
    std::vector<double> angles;
    std::vector<int> set_tiers;
    if (set_angles(plan, option(args, "--set"), angles, set_tiers) != EXIT_DONE)
        return EXIT_USAGE;
    std::vector<int> pinned;
    if (!option(args, "--pin").empty() &&
        pinned_tiers(plan, option(args, "--pin"), pinned) != EXIT_DONE)
        return EXIT_USAGE;
    Stone cut;
    RecutReport report;
    if (recut_set_tiers(plan, angles, set_tiers, pinned, step, cut, report) != RECUT_DONE) {
        // The gap is a fraction of the stone's width: 0.002 with a width of 10 reads "(0.02 mm on
        // a 10 mm stone)".
        if (report.result == RECUT_GAP)
            report.message +=
                formatted(" (%.3g mm on a %g mm stone)", report.largest_gap * width_mm, width_mm);
        // Where the pins are what stops it, they are named.
        RecutReport free;
        // The same recut is tried again without pins. Only if that succeeds are the pins to blame;
        // otherwise the first message stands alone.
        if (!pinned.empty() &&
            recut_set_tiers(plan, angles, set_tiers, {}, step, cut, free) == RECUT_DONE) {
            std::string names;
            for (int place : pinned)
                names += (names.empty() ? "" : ", ") + tier_label(plan.tiers[place]);
            report.message += ": pinned, " + names + " would follow";
        }
        std::fprintf(stderr, "%s\n", printable(report.message).c_str());
        return EXIT_REFUSED;
    }
    // The figures are those of the file: the design read back from its bytes.
    std::string bytes;
    Stone written;
    if (!written_design(cut, to, bytes, written))
        return EXIT_REFUSED;
    json tiers = json::array();
    for (size_t t = 0; t < plan.tiers.size(); t++) {
        const RecutTier& tier = plan.tiers[t];
        // A tier named in --set is "set" whatever the report says of it, and "kept" is what
        // remains after the other two, so it also covers roles not spelled out here.
        const char* role =
            std::find(set_tiers.begin(), set_tiers.end(), static_cast<int>(t)) != set_tiers.end()
                ? "set"
            : report.roles[t] == ROLE_FOLLOWS ? "follows"
                                              : "kept";
        tiers.push_back({{"tier", tier.tier},
                         {"name", tier.name.empty() ? json(nullptr) : json(tier.name)},
                         {"role", role},
                         {"angle_before", tier.angle},
                         {"angle", report.angles[t]},
                         {"distance_before", tier.distance},
                         {"distance", report.distances[t]}});
    }
    // Measured on the design read back, so a corner moved by the format's rounding counts in the
    // gap.
    const double gap = design_meets_gap(plan, report.angles, written);
    json j = {{"tiers", tiers},
              {"step", step},
              {"largest_gap", gap},
              {"largest_gap_mm", gap * width_mm},
              {"width_mm", width_mm},
              {"ri", stone.refractive_index},
              {"figures_before", default_figures(stone)},
              {"figures", default_figures(written)}};
    status = write_bytes(cut, args.files[1], bytes);
    if (status != EXIT_DONE)
        return status;
    // By default dump throws on text that is not UTF-8. With replace, a tier name in another
    // encoding gets substitute characters and the report still comes out.
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return output_status();
}

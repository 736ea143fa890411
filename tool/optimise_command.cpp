// orlith-tool optimise: the search for tier angles that return more light.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool/tool.h"

using json = nlohmann::ordered_json;

constexpr double MAX_RANGE = 30;  // degrees either way
constexpr double MAX_EVALUATIONS = 1000000;
constexpr double MAX_STARTS = 1000;
constexpr int MIN_SIZE = 16, MAX_SIZE = 4096;
constexpr const char* DEFAULT_TILTS = "0:30:10";

static int refuse_usage(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", printable(text).c_str());
    return usage();
}

static std::vector<std::string> split_commas(const std::string& text)
{
    std::vector<std::string> items;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// The option as a whole number from low to high, kept when not given.
static bool whole_number(const ToolArguments& args, const char* name, double low, double high,
                         double& value)
{
    if (option(args, name).empty())
        return true;
    return number_option(args, name, value) && value == std::trunc(value) && value >= low &&
           value <= high;
}

// TERM:W,... into the merit; false after a message.
static bool parse_merit(const std::string& text, std::vector<MeritTerm>& merit)
{
    merit.clear();
    for (const std::string& item : split_commas(text)) {
        size_t colon = item.find(':');
        std::string figure = item.substr(0, colon);
        double unused;
        if (!face_up_figure(FaceUpFigures(), figure, unused)) {
            std::string names;
            for (const FaceUpFigure& known : FACE_UP_FIGURES)
                names += (names.empty() ? "" : ", ") + std::string(known.name);
            refuse_usage("--merit: " + figure + " is not a figure of optics (" + names + ")");
            return false;
        }
        char* end = nullptr;
        double weight =
            colon == std::string::npos ? NAN : std::strtod(item.c_str() + colon + 1, &end);
        if (colon == std::string::npos || colon + 1 == item.size() || *end != 0 ||
            !std::isfinite(weight)) {
            refuse_usage("--merit takes FIGURE:WEIGHT[,FIGURE:WEIGHT...], not " + item);
            return false;
        }
        merit.push_back({figure, weight});
    }
    return true;
}

// The search's settings from the options that need no design; false after a message.
static bool search_options(const ToolArguments& args, Search& search)
{
    double range = search.range, evaluations = search.evaluations, starts = search.starts;
    double seed = static_cast<double>(search.seed), size = search.size;
    if (!option(args, "--range").empty() &&
        (!number_option(args, "--range", range) || range <= 0 || range > MAX_RANGE))
        return refuse_usage("--range takes degrees above 0 and up to 30"), false;
    if (!whole_number(args, "--evaluations", 1, MAX_EVALUATIONS, evaluations))
        return refuse_usage("--evaluations takes a whole number from 1 to 1000000"), false;
    if (!whole_number(args, "--starts", 1, MAX_STARTS, starts))
        return refuse_usage("--starts takes a whole number from 1 to 1000"), false;
    if (!whole_number(args, "--seed", 0, 1e15, seed))
        return refuse_usage("--seed takes a whole number from 0 to 10^15"), false;
    if (!whole_number(args, "--size", MIN_SIZE, MAX_SIZE, size))
        return refuse_usage("--size takes a whole number from 16 to 4096"), false;
    std::string tilts = option(args, "--tilt").empty() ? DEFAULT_TILTS : option(args, "--tilt");
    search.tilts.clear();
    if (!parse_tilts(tilts, search.tilts))
        return refuse_usage("--tilt takes A,B,... or A:B:S with S > 0, at most 1000 tilts, each "
                            "within +-89"),
               false;
    if (!option(args, "--merit").empty() && !parse_merit(option(args, "--merit"), search.merit))
        return false;
    search.range = range;
    search.evaluations = static_cast<int>(evaluations);
    search.starts = static_cast<int>(starts);
    search.seed = static_cast<uint64_t>(seed);
    search.size = static_cast<int>(size);
    return true;
}

// The tiers --tiers names, or every crown and pavilion tier but the table.
static int searched_tiers(const ToolArguments& args, const RecutPlan& plan, std::vector<int>& tiers)
{
    const std::vector<int> searchable = searchable_tiers(plan);
    if (option(args, "--tiers").empty()) {
        tiers = searchable;
        return EXIT_DONE;
    }
    for (const std::string& word : split_commas(option(args, "--tiers"))) {
        int place = -1;
        if (find_tier(plan, word, place) != EXIT_DONE)
            return EXIT_USAGE;
        if (std::find(searchable.begin(), searchable.end(), place) == searchable.end())
            return refuse_usage("tier " + word + " has no angle to search");
        if (std::find(tiers.begin(), tiers.end(), place) != tiers.end())
            return refuse_usage("--tiers names tier " + word + " twice");
        tiers.push_back(place);
    }
    return EXIT_DONE;
}

static json angles_json(const RecutPlan& plan, const std::vector<int>& tiers,
                        const std::vector<double>& angles)
{
    json list = json::array();
    for (int t : tiers)
        list.push_back(
            {{"tier", plan.tiers[t].tier},
             {"name", plan.tiers[t].name.empty() ? json(nullptr) : json(plan.tiers[t].name)},
             {"angle", angles[t]}});
    return list;
}

static json candidate_json(const RecutPlan& plan, const Search& search, const Candidate& c)
{
    json tilts = json::array();
    for (size_t i = 0; i < c.figures.tilts.size(); i++)
        tilts.push_back(tilt_figures(search.tilts[i], c.figures.tilts[i]));
    return {{"angles", angles_json(plan, search.tiers, c.angles)},
            {"merit", c.merit},
            {"largest_gap", c.largest_gap},
            {"figures", {{"tilts", tilts}, {"mean", figures_json(c.figures.mean)}}}};
}

namespace {
std::atomic<bool> interrupted{false};
void on_interrupt(int)
{
    interrupted = true;
}
}  // namespace

// The search with its progress line and SIGINT stopping it; the handler
// before is put back after.
static void search_interruptible(const RecutPlan& plan, Search& search, SearchResult& result)
{
    struct sigaction action = {}, before = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &before);
    search.stop = &interrupted;
    std::atomic<int64_t> done{0};
    search.progress = [&done](int evaluations, int) { done = evaluations; };
    with_progress(search.evaluations, done, [&] { search_angles(plan, search, result); });
    sigaction(SIGINT, &before, nullptr);
}

// The design cut at the candidate's angles.
static int write_candidate(const RecutPlan& plan, const Candidate& c, const std::string& path)
{
    Stone stone;
    RecutReport report;
    recut(plan, c.angles, stone, report);
    return write_design(stone, path, "text");
}

// The folder for the candidates, made when missing; false after a message
// when it is no folder this run can write in.
static bool candidates_folder(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (std::filesystem::is_directory(dir, error) && access(dir.c_str(), W_OK) == 0)
        return true;
    std::fprintf(stderr, "orlith-tool: cannot write candidates in %s\n", printable(dir).c_str());
    return false;
}

int command_optimise(const ToolArguments& args)
{
    Search search;
    if (!search_options(args, search))
        return EXIT_USAGE;
    Stone stone;
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    search.face_up.refractive_index = stone.refractive_index;
    RecutPlan plan;
    std::string message;
    if (plan_recut(stone, plan, message) != RECUT_DONE) {
        std::fprintf(stderr, "%s\n", printable(message).c_str());
        return EXIT_REFUSED;
    }
    if (searched_tiers(args, plan, search.tiers) != EXIT_DONE)
        return EXIT_USAGE;
    // Before the search, so that a folder that cannot take them refuses
    // before the best design is written.
    const std::string dir = option(args, "--candidates");
    if (!dir.empty() && !candidates_folder(dir))
        return EXIT_USAGE;
    auto begun = std::chrono::steady_clock::now();
    SearchResult result;
    search_interruptible(plan, search, result);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    if (result.found.empty())
        result.found.push_back(result.start);  // nothing evaluated: the design stays
    json others = json::array(), on_bound = json::array();
    for (size_t k = 1; k < result.found.size(); k++)
        others.push_back(candidate_json(plan, search, result.found[k]));
    for (int t : tiers_on_bound(plan, search, result.found[0].angles))
        on_bound.push_back(tier_label(plan.tiers[t]));
    json merit = json::array();
    for (const MeritTerm& term : search.merit)
        merit.push_back({{"figure", term.figure}, {"weight", term.weight}});
    json j = {{"merit_terms", merit},
              {"tilts", search.tilts},
              {"range", search.range},
              {"seed", search.seed},
              {"start", candidate_json(plan, search, result.start)},
              {"best", candidate_json(plan, search, result.found[0])},
              {"candidates", others},
              {"evaluations", result.evaluations},
              {"seconds", seconds},
              {"on_bound", on_bound},
              {"stopped", result.stopped}};
    status = write_candidate(plan, result.found[0], args.files[1]);
    if (status == EXIT_DONE && !dir.empty()) {
        for (size_t k = 1; k < result.found.size() && status == EXIT_DONE; k++)
            status = write_candidate(plan, result.found[k],
                                     dir + "/candidate-" + std::to_string(k) + ".txt");
    }
    if (status != EXIT_DONE)
        return status;
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return output_status();
}

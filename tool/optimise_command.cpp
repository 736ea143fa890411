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
#include <iterator>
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
constexpr double MAX_HEAD = 90;             // a head of 90 degrees hides the whole sky
constexpr double MAX_CRITICAL_MARGIN = 30;  // degrees; more leaves no pavilion to search
constexpr double MOST_FIGURE = 100;         // points: a slack this wide lets anything through
// Beside the merit's own figures: the tilts past the searched ones where a
// design tuned for those may lose what it gained.
const std::vector<double> BESIDE_TILTS = {35, 40};
// A floor's rounding on the angle grid may lose this much of a step.
constexpr double GRID_ROUNDING = 1e-9;

// The messages can quote the user's own text, hence printable. Functions that return bool call
// this through the comma operator and give false, dropping the status.
static int refuse_usage(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", printable(text).c_str());
    return usage();
}

// Returns at least one item, since even empty text yields one empty string. Empty items are kept,
// as in "a,,b", so that the callers refuse them instead of skipping them.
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
    // The value stays a double here, which lets the seed use this check with a limit beyond the
    // range of int. A refused number may already have been stored in value.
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
        for (const MeritTerm& term : merit)
            if (term.figure == figure) {
                refuse_usage("--merit gives " + figure + " twice");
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
        (!number_option(args, "--range", range) || range < ANGLE_TOLERANCE || range > MAX_RANGE))
        return refuse_usage("--range takes degrees from 0.01 to 30"), false;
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
    if (!option(args, "--head").empty() &&
        (!number_option(args, "--head", search.face_up.head_deg) || search.face_up.head_deg < 0 ||
         search.face_up.head_deg > MAX_HEAD))
        return refuse_usage("--head takes degrees from 0 to 90"), false;
    search.range = range;
    search.evaluations = static_cast<int>(evaluations);
    search.starts = static_cast<int>(starts);
    search.seed = static_cast<uint64_t>(seed);
    search.size = static_cast<int>(size);
    return true;
}

// KEY=LOW:HIGH into the hold; false when it is not one.
static bool parse_hold(const std::string& item, Hold& hold)
{
    const size_t equals = item.find('='), colon = item.find(':', equals);
    if (equals == std::string::npos || colon == std::string::npos || colon == equals + 1 ||
        colon + 1 == item.size())
        return false;
    hold.key = item.substr(0, equals);
    char* low_end = nullptr;
    char* high_end = nullptr;
    hold.low = std::strtod(item.c_str() + equals + 1, &low_end);
    hold.high = std::strtod(item.c_str() + colon + 1, &high_end);
    const bool known = std::any_of(std::begin(HELD_PROPORTIONS), std::end(HELD_PROPORTIONS),
                                   [&](const char* k) { return hold.key == k; });
    return known && low_end == item.c_str() + colon && *high_end == 0 && std::isfinite(hold.low) &&
           std::isfinite(hold.high) && hold.low >= 0 && hold.low <= hold.high;
}

// --critical-margin, --see-through-slack and --hold; false after a message.
static bool rail_options(const ToolArguments& args, double& margin, double& slack,
                         std::vector<Hold>& holds)
{
    margin = DEFAULT_CRITICAL_MARGIN;
    slack = 0;
    if (!option(args, "--see-through-slack").empty() &&
        (!number_option(args, "--see-through-slack", slack) || slack < 0 || slack > MOST_FIGURE))
        return refuse_usage("--see-through-slack takes points from 0 to 100"), false;
    if (!option(args, "--critical-margin").empty() &&
        (!number_option(args, "--critical-margin", margin) || margin < 0 ||
         margin > MAX_CRITICAL_MARGIN))
        return refuse_usage("--critical-margin takes degrees from 0 to 30"), false;
    if (option(args, "--hold").empty())
        return true;
    for (const std::string& item : split_commas(option(args, "--hold"))) {
        Hold hold;
        if (!parse_hold(item, hold))
            return refuse_usage("--hold takes KEY=LOW:HIGH with KEY tw, cw, pw or hw and 0 <= "
                                "LOW <= HIGH, not " +
                                item),
                   false;
        for (const Hold& h : holds)
            if (h.key == hold.key)
                return refuse_usage("--hold holds " + hold.key + " twice"), false;
        holds.push_back(hold);
    }
    return true;
}

// The rails of the start design; a floor between two steps of the grid is
// raised to the next, so that the design cut on the grid keeps it. False
// after a message when a hold names a proportion the design has not.
static bool design_rails(const Stone& stone, const RecutPlan& plan, double margin, double slack,
                         const std::vector<Hold>& holds, Search& search)
{
    for (const Hold& h : holds) {
        double value;
        if (!held_proportion(stone, h.key, value))
            return refuse_usage("--hold: the design has no " + h.key), false;
    }
    search.guards = start_guards(stone, plan, search.face_up.refractive_index, margin, holds);
    search.guards.see_through_slack = slack;
    if (search.step > 0)
        for (AngleFloor& floor : search.guards.floors)
            floor.least = search.step * std::ceil(floor.least / search.step - GRID_ROUNDING);
    return true;
}

// The tiers --tiers names, or the tiers that lead on each side of the
// girdle, and then their followers too.
static int searched_tiers(const ToolArguments& args, const RecutPlan& plan, Search& search)
{
    std::vector<int>& tiers = search.tiers;
    const std::vector<int> searchable = searchable_tiers(plan);
    if (option(args, "--tiers").empty()) {
        tiers = leading_tiers(plan);
        search.followers_searched = true;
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

// Every tier with an angle to search: its angle as cut, and whether the
// search set it, it followed the searched ones or it kept its angle.
static json angles_json(const RecutPlan& plan, const Search& search, const Candidate& c)
{
    json list = json::array();
    for (int t : searchable_tiers(plan)) {
        // A follower the search moved off where it follows was set too.
        const bool set =
            std::find(search.tiers.begin(), search.tiers.end(), t) != search.tiers.end() ||
            c.roles[t] == ROLE_SET;
        const char* role = set ? "set" : c.roles[t] == ROLE_FOLLOWS ? "follows" : "kept";
        list.push_back(
            {{"tier", plan.tiers[t].tier},
             {"name", plan.tiers[t].name.empty() ? json(nullptr) : json(plan.tiers[t].name)},
             {"role", role},
             {"angle", c.cut[t]}});
    }
    return list;
}

static json figures_over_tilts(const Search& search, const TiltFigures& figures)
{
    json tilts = json::array();
    for (size_t i = 0; i < figures.tilts.size(); i++)
        tilts.push_back(tilt_figures(search.tilts[i], figures.tilts[i]));
    return {{"tilts", tilts}, {"mean", figures_json(figures.mean)}};
}

static json candidate_json(const RecutPlan& plan, const Search& search, const Candidate& c,
                           double width_mm)
{
    return {{"angles", angles_json(plan, search, c)},
            {"merit", c.merit},
            {"largest_gap", c.largest_gap},
            {"largest_gap_mm", c.largest_gap * width_mm},
            {"figures", figures_over_tilts(search, c.figures)}};
}

// The design cut at the candidate's angles, the followers' on the grid as
// the search judged it, into stone; false when it cannot be cut.
static bool cut_candidate(const RecutPlan& plan, const Search& search, const Candidate& c,
                          Stone& stone)
{
    RecutReport report;
    return recut_on_grid(plan, c.angles, search.step, candidate_gap_allowed(search), {}, stone,
                         report) == RECUT_DONE;
}

// The design cut at the candidate's angles as its file holds it; false when
// it cannot be cut or written.
static bool written_candidate(const RecutPlan& plan, const Search& search, const Candidate& c,
                              Stone& written)
{
    Stone stone;
    std::string bytes;
    return cut_candidate(plan, search, c, stone) && written_design(stone, "text", bytes, written);
}

// The merit and figures of a design judged as the search judged it but for
// the tilts, or the head.
static json judged_json(const Search& search, const Stone& design)
{
    const TiltFigures figures = tilt_figures(design, search, search.candidate_size);
    return {{"merit", merit_of(search, figures)},
            {"head_deg", search.face_up.head_deg},
            {"figures", figures_over_tilts(search, figures)}};
}

// The start or the best with, beside the merit's own figures, those at
// BESIDE_TILTS and those under the head-less default of optics.
static json judged_design_json(const RecutPlan& plan, const Search& search, const Candidate& c,
                               const Stone& design, double width_mm)
{
    json j = candidate_json(plan, search, c, width_mm);
    Search past = search;
    past.tilts = BESIDE_TILTS;
    Search head_less = search;
    head_less.face_up.head_deg = FaceUp().head_deg;
    j["beside"] = {{"tilts_35_40", judged_json(past, design)},
                   {"no_head", judged_json(head_less, design)}};
    return j;
}

static json bound_json(double bound)
{
    return std::isfinite(bound) ? json(bound) : json(nullptr);
}

// Each rail with its bounds, its value on the start and on the best, and
// whether the best touches it; see_through for each searched tilt.
static json guards_json(const Search& search, const Stone& start, const Stone& best,
                        const Candidate& start_judged, const Candidate& best_judged)
{
    const std::vector<RailReading> before = read_rails(search.guards, start),
                                   after = read_rails(search.guards, best);
    json rails = json::array();
    for (size_t i = 0; i < after.size(); i++) {
        const RailReading& r = after[i];
        json rail = {{"rail", RAIL_NAMES[r.rail]}};
        if (r.rail == RAIL_CRITICAL)
            rail["tier"] = r.what;
        else if (r.rail == RAIL_HOLD)
            rail["key"] = r.what;
        rail.update({{"low", bound_json(r.low)},
                     {"high", bound_json(r.high)},
                     {"start", before[i].value},
                     {"best", r.value},
                     {"touches", r.touches}});
        rails.push_back(rail);
    }
    for (size_t i = 0; i < best_judged.figures.tilts.size() && search.guards.see_through_slack >= 0;
         i++) {
        const double before = start_judged.figures.tilts[i].see_through,
                     after = best_judged.figures.tilts[i].see_through,
                     high = before + search.guards.see_through_slack;
        rails.push_back({{"rail", RAIL_NAMES[RAIL_SEE_THROUGH]},
                         {"tilt", search.tilts[i]},
                         {"low", nullptr},
                         {"high", high},
                         {"start", before},
                         {"best", after},
                         {"touches", after >= high}});
    }
    return rails;
}

namespace {
// A signal handler gets no context of its own, so the flag it sets has to be global. The search
// reads it through search.stop.
std::atomic<bool> interrupted{false};
// Does nothing but set the flag, as little else is allowed inside a signal handler.
void on_interrupt(int)
{
    interrupted = true;
}
}  // namespace

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM};

// How the search takes SIGINT and SIGTERM: SIGINT stops it with the best so
// far; either, ignored when the tool started, stays ignored, for the output's
// clean-up has a handler on it by now.
static void search_signals(struct sigaction (&before)[std::size(CAUGHT_SIGNALS)])
{
    for (size_t i = 0; i < std::size(CAUGHT_SIGNALS); i++) {
        const int signal_number = CAUGHT_SIGNALS[i];
        sigaction(signal_number, nullptr, &before[i]);
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        if (ignored_at_start(signal_number))
            action.sa_handler = SIG_IGN;
        else if (signal_number == SIGINT)
            action.sa_handler = on_interrupt;
        else
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// OUT opened before the search, so that one that cannot be written refuses
// before the budget is spent, and the signals set for the search; signals
// wait meanwhile, or one could come between. False after a message.
static bool open_before_search(const std::string& path, OutputFile& out,
                               struct sigaction (&before)[std::size(CAUGHT_SIGNALS)])
{
    sigset_t signals, mask;
    sigemptyset(&signals);
    for (int signal_number : CAUGHT_SIGNALS)
        sigaddset(&signals, signal_number);
    pthread_sigmask(SIG_BLOCK, &signals, &mask);
    out = open_output(path);
    if (out.stream)
        search_signals(before);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (!out.stream)
        std::fprintf(stderr, "%s\n", open_failure_text(out, path).c_str());
    return out.stream != nullptr;
}

// The search with its progress line; the signals' handlers before it are put
// back after.
static void search_interruptible(const RecutPlan& plan, Search& search, SearchResult& result,
                                 struct sigaction (&before)[std::size(CAUGHT_SIGNALS)])
{
    search.stop = &interrupted;
    std::atomic<int64_t> done{0};
    search.progress = [&done](int evaluations, int) { done = evaluations; };
    with_progress(search.evaluations, done, [&] { search_angles(plan, search, result); });
    for (size_t i = 0; i < std::size(CAUGHT_SIGNALS); i++)
        sigaction(CAUGHT_SIGNALS[i], &before[i], nullptr);
}

// Writes the design cut at the candidate's angles, as the search judged it,
// into out, opened for path; a write error for the JSON when it fails, after
// its message.
static int finish_candidate(const RecutPlan& plan, const Search& search, const Candidate& c,
                            OutputFile& out, const std::string& path, json& write_errors)
{
    Stone stone, written;
    cut_candidate(plan, search, c, stone);
    std::string bytes, error;
    if (!out.stream) {
        error = "Cannot open";
        std::fprintf(stderr, "%s\n", open_failure_text(out, path).c_str());
    } else if (!written_design(stone, "text", bytes, written)) {
        abandon_output(out);
        error = "the design has values out of range";
    } else if (finish_output(out, bytes) != WRITE_DONE) {
        error = "Error writing";
        std::fprintf(stderr, "%s %s\n", error.c_str(), printable(path).c_str());
    }
    if (error.empty())
        return EXIT_DONE;
    write_errors.push_back({{"file", path}, {"error", error}});
    return EXIT_USAGE;
}

const std::string CANDIDATE_PREFIX = "candidate-", CANDIDATE_SUFFIX = ".txt";

static std::string candidate_path(const std::string& dir, size_t k)
{
    return dir + "/" + CANDIDATE_PREFIX + std::to_string(k) + CANDIDATE_SUFFIX;
}

// K of a name candidate-K.txt as this command writes it; 0 for any other name.
static long candidate_number(const std::string& name)
{
    const size_t ends = CANDIDATE_PREFIX.size() + CANDIDATE_SUFFIX.size();
    if (name.size() <= ends || name.rfind(CANDIDATE_PREFIX, 0) != 0 ||
        name.compare(name.size() - CANDIDATE_SUFFIX.size(), std::string::npos, CANDIDATE_SUFFIX) !=
            0)
        return 0;
    const std::string digits = name.substr(CANDIDATE_PREFIX.size(), name.size() - ends);
    constexpr size_t MOST_DIGITS = 9;  // within a long
    if (digits[0] == '0' || digits.size() > MOST_DIGITS ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(digits);
}

// Whether writing the candidates into dir, or clearing the old ones there,
// would replace out: out is named as one of them, or one of them is a link
// to it.
static bool candidates_replace(const std::string& dir, const std::string& out)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(out, error);
    if (error || target.empty())
        return false;
    if (candidate_number(target.filename()) > 0 &&
        target.parent_path() == fs::weakly_canonical(dir, error))
        return true;
    for (int k = 1; k < MOST_CANDIDATES; k++)
        if (fs::weakly_canonical(candidate_path(dir, k), error) == target)
            return true;
    return false;
}

// Removes the candidates an earlier run left beyond this run's count, so
// that the folder holds this run's alone; regular files only.
static void remove_old_candidates(const std::string& dir, size_t count)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unremoved;  // the folder as it was: nothing lost
        const long k = candidate_number(entry->path().filename());
        if (k > static_cast<long>(count) &&
            entry->symlink_status(unremoved).type() == fs::file_type::regular)
            fs::remove(entry->path(), unremoved);
    }
}

// The folder for the candidates, made when missing; false after a message
// when it is no folder this run can write in.
static bool candidates_folder(const std::string& dir)
{
    std::error_code error;
    // The result is not looked at, because the test below decides whether the folder can be used.
    // The error_code overloads keep the filesystem calls from throwing.
    std::filesystem::create_directories(dir, error);
    if (std::filesystem::is_directory(dir, error) && access(dir.c_str(), W_OK) == 0)
        return true;
    std::fprintf(stderr, "orlith-tool: cannot write candidates in %s\n", printable(dir).c_str());
    return false;
}

int command_optimise(const ToolArguments& args)
{
    Search search;
    double width_mm, ri;
    if (!search_options(args, search) || !grid_options(args, search.step, width_mm) ||
        !material_option(args, ri))
        return EXIT_USAGE;
    // Rounding to a grid coarser than the range could leave no grid angle
    // within it.
    if (search.step > search.range)
        return refuse_usage("--range must be at least --step");
    // The search moves the angles freely; only the grid at the end may open
    // the meets further, and without one they are kept exactly.
    search.max_gap = search.step > 0 ? MEET_GAP : EXACT_GAP;
    double margin, slack;
    std::vector<Hold> holds;
    if (!rail_options(args, margin, slack, holds))
        return EXIT_USAGE;
    Stone stone;
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    if (ri > 0)
        stone.refractive_index = ri;  // the material the design moves to
    search.face_up.refractive_index = stone.refractive_index;
    RecutPlan plan;
    std::string message;
    if (plan_recut(stone, plan, message) != RECUT_DONE) {
        std::fprintf(stderr, "%s\n", printable(message).c_str());
        return EXIT_REFUSED;
    }
    if (searched_tiers(args, plan, search) != EXIT_DONE ||
        !design_rails(stone, plan, margin, slack, holds, search))
        return EXIT_USAGE;
    // Before the search, so that a folder that cannot take them refuses
    // before the best design is written; made only once OUT can be.
    const std::string dir = option(args, "--candidates");
    if (!dir.empty() && candidates_replace(dir, args.files[1]))
        return refuse_usage(args.files[1] + " would be replaced by the candidates in " + dir);
    OutputFile best;
    struct sigaction before[std::size(CAUGHT_SIGNALS)];
    if (!open_before_search(args.files[1], best, before))
        return EXIT_USAGE;
    if (!dir.empty() && !candidates_folder(dir)) {
        abandon_output(best);
        for (int i = 0; i < 2; i++)
            sigaction(CAUGHT_SIGNALS[i], &before[i], nullptr);
        return EXIT_USAGE;
    }
    auto begun = std::chrono::steady_clock::now();
    SearchResult result;
    search_interruptible(plan, search, result, before);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    if (!result.failure.empty())
        std::fprintf(stderr, "Warning: the search library ended a local search early: %s\n",
                     printable(result.failure).c_str());
    if (result.found.empty()) {  // the design stays
        if (result.evaluations > 0)
            std::fprintf(stderr, "No candidate could be cut: the design is written as it was\n");
        result.found.push_back(result.start);
    }
    json others = json::array(), on_bound = json::array(), write_errors = json::array();
    for (size_t k = 1; k < result.found.size(); k++)
        others.push_back(candidate_json(plan, search, result.found[k], width_mm));
    for (int t : tiers_on_bound(plan, search, result.found[0].angles))
        on_bound.push_back(tier_label(plan.tiers[t]));
    json merit = json::array();
    for (const MeritTerm& term : search.merit)
        merit.push_back({{"figure", term.figure}, {"weight", term.weight}});
    status = finish_candidate(plan, search, result.found[0], best, args.files[1], write_errors);
    if (!dir.empty()) {
        for (size_t k = 1; k < result.found.size(); k++) {
            const std::string path = candidate_path(dir, k);
            OutputFile out = open_output(path);
            status = std::max(
                status, finish_candidate(plan, search, result.found[k], out, path, write_errors));
        }
        remove_old_candidates(dir, result.found.size() - 1);
    }
    Stone start_design, best_design;
    written_candidate(plan, search, result.start, start_design);
    written_candidate(plan, search, result.found[0], best_design);
    json j = {
        {"merit_terms", merit},
        {"tilts", search.tilts},
        {"head_deg", search.face_up.head_deg},
        {"critical_margin", margin},
        {"range", search.range},
        {"seed", search.seed},
        {"step", search.step},
        {"width_mm", width_mm},
        {"ri", stone.refractive_index},
        {"start", judged_design_json(plan, search, result.start, start_design, width_mm)},
        {"best", judged_design_json(plan, search, result.found[0], best_design, width_mm)},
        {"guards", guards_json(search, start_design, best_design, result.start, result.found[0])},
        {"see_through_slack", slack},
        {"candidates", others},
        {"evaluations", result.evaluations},
        {"refused", result.refused},
        {"seconds", seconds},
        {"on_bound", on_bound},
        {"stopped", result.stopped},
        {"write_errors", write_errors}};
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return std::max(status, output_status());
}

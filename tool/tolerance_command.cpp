// orlith-tool tolerance: how much of a design survives a machine's errors.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

// Beyond these the errors are no machine's, or the run no one's to wait for.
constexpr double MAX_ANGLE_ERROR = 5;  // degrees
constexpr double MAX_INDEX_ERROR = 5;  // teeth
constexpr double MAX_DEPTH_ERROR = 1;  // millimetres
constexpr double MAX_SAMPLES = 100000;
// Below 2^53, so each whole seed up to here is exact in the double it is read into, and the cast
// to uint64_t loses nothing.
constexpr double MAX_SEED = 1e15;
constexpr int MIN_SIZE = 16, MAX_SIZE = 4096;

// Prints the text as it stands, without printable: the callers here pass only option names and
// fixed words, not what the user typed.
static int refuse_usage(const std::string& text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", text.c_str());
    return usage();
}

// Both low and high belong to the range. takes repeats them in words, so a changed bound needs its
// words changed as well.
struct Bound {
    const char* name;
    double low, high;
    bool whole;         // a whole number
    const char* takes;  // the refusal's words
};

const Bound BOUNDS[] = {
    {"--angle-error", 0, MAX_ANGLE_ERROR, false, "degrees from 0 to 5"},
    {"--index-error", 0, MAX_INDEX_ERROR, false, "teeth from 0 to 5"},
    {"--depth-error", 0, MAX_DEPTH_ERROR, false, "millimetres from 0 to 1"},
    {"--samples", 1, MAX_SAMPLES, true, "a whole number from 1 to 100000"},
    {"--seed", 0, MAX_SEED, true, "a whole number from 0 to 10^15"},
    {"--size", MIN_SIZE, MAX_SIZE, true, "a whole number from 16 to 4096"},
};

// Each bounded option within its bounds, kept at value when not given;
// false after a message.
static bool bounded(const ToolArguments& args, const char* name, double& value)
{
    // A name without a row in BOUNDS ends in false with no message, so a new option needs its row
    // before it is passed here.
    for (const Bound& b : BOUNDS)
        if (std::string(name) == b.name) {
            if (option(args, name).empty())
                return true;
            // For a whole-number option, 20 passes and 20.5 is refused, not rounded.
            if (number_option(args, name, value) && value >= b.low && value <= b.high &&
                (!b.whole || value == std::trunc(value)))
                return true;
            refuse_usage(std::string(name) + " takes " + b.takes);
            return false;
        }
    return false;
}

// The run's settings from the options; false after a message.
static bool tolerance_options(const ToolArguments& args, ToleranceRun& run, double& depth_mm,
                              double& width_mm)
{
    // bounded works on doubles, so the run's own defaults are copied out, replaced where an option
    // is given, and cast back only after every check has passed.
    double samples = run.samples, seed = static_cast<double>(run.seed), size = run.face_up.size;
    depth_mm = 0;
    double step;  // its default: tolerance refuses --step
    if (!bounded(args, "--angle-error", run.spread.angle) ||
        !bounded(args, "--index-error", run.spread.index) ||
        !bounded(args, "--depth-error", depth_mm) || !bounded(args, "--samples", samples) ||
        !bounded(args, "--seed", seed) || !bounded(args, "--size", size) ||
        !grid_options(args, step, width_mm))
        return false;
    // Emptied so that only the tilts of --tilt count, whatever the run began with. Without the
    // option the list becomes the single tilt 0.
    run.tilts.clear();
    if (!parse_tilts(option(args, "--tilt"), run.tilts)) {
        refuse_usage("--tilt takes A,B,... or A:B:S with S > 0, at most 1000 tilts, each "
                     "within +-89");
        return false;
    }
    run.samples = static_cast<int>(samples);
    run.seed = static_cast<uint64_t>(seed);
    run.face_up.size = static_cast<int>(size);
    return true;
}

// One figure at one tilt: the design's value and the samples' spread.
static json figure_json(double design, const std::vector<double>& values)
{
    FigureSpread s = spread_of(values);
    return {{"design", design}, {"mean", s.mean}, {"sd", s.sd}, {"p5", s.p5}, {"p95", s.p95}};
}

// Collects each figure across all samples at one tilt and sets its spread beside the design's own
// value. at is the tilt's position in run.tilts, and every sample must hold its tilts in that
// order. Figures marked band go into the nested aset object, the others next to tilt.
static json tilt_spread(double tilt, const FaceUpFigures& design,
                        const std::vector<TiltFigures>& samples, size_t at)
{
    json j = {{"tilt", tilt}}, aset;
    for (const FaceUpFigure& figure : FACE_UP_FIGURES) {
        std::vector<double> values;
        for (const TiltFigures& sample : samples)
            values.push_back(sample.tilts[at].*figure.frame);
        (figure.band ? aset : j)[figure.name] = figure_json(design.*figure.frame, values);
    }
    j["aset"] = aset;
    return j;
}

// The facets of a meet: each one's tier and index as the listing gives them.
static json meet_json(const Stone& stone, const RecutPlan& plan, int meet)
{
    // A negative number means there is no meet to name, which the report shows as null.
    if (meet < 0)
        return nullptr;
    // The plan numbers facets by their position in the stone's linked list, so pointers are lined
    // up in that order to be indexed. The stone must be the one the plan was made from, with its
    // facets neither removed nor reordered, or the numbers would name other facets.
    std::vector<const Facet*> facets;
    for (const Facet* f = stone.first; f; f = f->next)
        facets.push_back(f);
    json list = json::array();
    for (int f : plan.meets[meet].facets)
        list.push_back({{"tier", tier_label(plan.tiers[plan.facet_tier[f]])},
                        {"index", listed_index(stone, *facets[f])}});
    return list;
}

static json sensitivity_json(const Stone& stone, const RecutPlan& plan, const TierSensitivity& s,
                             double width_mm)
{
    // s.tier is a place in plan.tiers, while the "tier" printed is the tier's own number. Without
    // a cut there is no change to report, so figures is null and not a row of zeros.
    const RecutTier& tier = plan.tiers[s.tier];
    return {{"tier", tier.tier},
            {"name", tier.name.empty() ? json(nullptr) : json(tier.name)},
            {"angle", tier.angle},
            {"gap_mm", s.gap * width_mm},
            {"figures", s.cut ? figures_json(s.change) : json(nullptr)},
            {"meet", meet_json(stone, plan, s.meet)}};
}

// Reads the settings, plans the closed design, cuts the samples with random errors, then prints
// their spread as JSON. No file is written: the report goes to standard output, and warnings and
// refusals to standard error.
int command_tolerance(const ToolArguments& args)
{
    ToleranceRun run;
    double depth_mm, width_mm;
    if (!tolerance_options(args, run, depth_mm, width_mm))
        return EXIT_USAGE;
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
    run.face_up.refractive_index = stone.refractive_index;
    // Turns the depth error from millimetres into the plan's own units: 0.02 mm on a 10 mm stone
    // whose plan.width is 2 gives 0.004. A larger --width-mm therefore makes the same error matter
    // less.
    run.spread.depth = depth_mm / width_mm * plan.width;
    std::atomic<int64_t> done{0};
    run.progress = [&done](int cut, int) { done = std::max<int64_t>(done, cut); };
    ToleranceResult result;
    // The work fills result by reference, so it is read only after with_progress returns. The
    // total comes from run_cuttings, in the same unit as the cut count that progress stores in
    // done.
    with_progress(run_cuttings(plan, run), done, [&] { tolerance_samples(plan, run, result); });
    // With no sample left there is nothing to take a mean or percentile of, so the run ends here
    // with no JSON.
    if (result.samples.empty()) {
        std::fprintf(
            stderr,
            "Every sample lost a tier or did not close: the errors are too large for the design\n");
        return EXIT_REFUSED;
    }
    // Some losses are only a warning, but the spreads then describe the surviving samples alone.
    if (result.lost > 0)
        std::fprintf(stderr, "Warning: %d sample%s lost a tier or did not close and %s left out\n",
                     result.lost, result.lost > 1 ? "s" : "", result.lost > 1 ? "are" : "is");

    // The unchanged design is measured with the run's own settings, so its values can be compared
    // with the samples' at the same tilts, picture size and R.I.
    const TiltFigures design = run_figures(stone, run);
    json tilts = json::array();
    for (size_t i = 0; i < run.tilts.size(); i++)
        tilts.push_back(tilt_spread(run.tilts[i], design.tilts[i], result.samples, i));
    // Scaled before spread_of, so the mean and p95 come out in millimetres, as design_gap does
    // below.
    std::vector<double> gaps_mm;
    for (double gap : result.gaps)
        gaps_mm.push_back(gap * width_mm);
    const FigureSpread gaps = spread_of(gaps_mm);
    json tiers = json::array();
    for (const TierSensitivity& s : result.sensitivities)
        tiers.push_back(sensitivity_json(stone, plan, s, width_mm));
    // samples is the number asked for, lost ones included: 200 with 3 lost means 197 behind the
    // spreads. step is the fixed SENSITIVITY_STEP, not an option, and the seed is given so that a
    // run can be repeated.
    json j = {{"samples", run.samples},
              {"lost", result.lost},
              {"seed", run.seed},
              {"angle_error", run.spread.angle},
              {"index_error", run.spread.index},
              {"depth_error_mm", depth_mm},
              {"width_mm", width_mm},
              {"size", run.face_up.size},
              {"ri", stone.refractive_index},
              {"tilts", tilts},
              {"largest_gap_mm",
               {{"design", result.design_gap * width_mm}, {"mean", gaps.mean}, {"p95", gaps.p95}}},
              {"step", SENSITIVITY_STEP},
              {"tiers", tiers}};
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return output_status();
}

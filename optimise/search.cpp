// The search for better tier angles: a seeded multi-start of NLopt's
// derivative-free local search within the ranges, each candidate re-cut with
// its meets kept and judged by its face-up figures over the tilts.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <nlopt.hpp>

#include "files/files.h"
#include "optimise/optimise.h"

// NLopt's algorithms by LocalMethod.
constexpr nlopt::algorithm LOCAL_METHODS[] = {nlopt::LN_SBPLX, nlopt::LN_BOBYQA,
                                              nlopt::LN_NELDERMEAD};
// A local search's first steps, as a share of the range.
constexpr double FIRST_STEP = 0.5;
// An angle this close to a bound (degrees) is on it: the local search stops
// within its tolerance of where it would go.
constexpr double ON_BOUND = ANGLE_TOLERANCE;
// The steepest and flattest a searched tier may go (degrees): steeper is the
// girdle, flatter the table or culet.
constexpr double STEEPEST = 89.9, FLATTEST = 0.1;
// Halvings of the way from the start to a bound that a rail fails at, in
// narrowing the bounds: a 5 degree range to 0.04 degrees.
constexpr int NARROWING_STEPS = 7;
// The bounds are narrowed only where it takes no more than this share of
// the budget.
constexpr double NARROWING_SHARE = 0.25;
// Judging a point refuses this many before the rest are left: the rails
// read on the candidate's own frames may refuse what the search took.
constexpr int MOST_REJECTED = 4 * MOST_CANDIDATES;
// The share of the evaluations the second phase, the followers searched
// too, takes where every follower can move on its own; less where fewer
// can. Measured on the calibration designs against a half: the second
// phase's gains need the longer share.
constexpr double FOLLOWERS_SHARE = 0.75;
// Degrees a follower is moved, with every other tier held, to tell whether
// it can move on its own: a step the second phase's first steps exceed.
constexpr double FOLLOWER_PROBE = 0.5;
// The second phase's local searches, from the best of the first and then
// from random points as its share lasts, and their method: Subplex, which
// followed the narrow ridges between the rails there further than BOBYQA,
// whose model of the merit the refused candidates break, and than several
// starts sharing the budget.
constexpr int FOLLOWERS_STARTS = 1;
constexpr int FOLLOWERS_METHOD = METHOD_SUBPLEX;

namespace {

constexpr double MOST_FIGURE = 100;  // every figure is in per cent

// One evaluated point of the search.
struct Evaluated {
    std::vector<double> angles;  // per tier of the plan
    double merit;                // at the search's size
    bool refused;                // the re-cut refused the angles, or the candidate failed a rail
    bool traced;                 // cut within the rails read on the cut: its frames were traced
    std::vector<double> held;    // the held proportions, as the guards' holds
    std::vector<int> following;  // places in the plan: tiers at the angles they follow to
};

// What the starts share while they run on their threads.
struct Shared {
    std::mutex progress;  // the progress callback, one at a time
    int done = 0;         // evaluations, all starts together
    std::atomic<bool> stopped{false};
};

// What the objective of one start needs while NLopt runs.
struct Run {
    const RecutPlan& plan;
    const Search& search;
    Shared& shared;
    FaceUp face_up;                    // the search's frames on this start's share of the threads
    std::vector<double> angles;        // the plan's angles, the searched ones overwritten
    Stone stone;                       // the re-cut, reused
    std::vector<Evaluated> evaluated;  // every point, in order
    std::string failure;               // the library's refusal that ended this start
    TiltFigures start;                 // the design's own at the search's size
    // Places in the plan of the followers searched as offsets from where
    // they follow the searched tiers, after those in the unknowns; none in
    // the first phase.
    std::vector<int> offset_tiers;
    int streams = 0;  // the random streams of earlier phases: this start's is k past them
};

}  // namespace

bool face_up_figure(const FaceUpFigures& figures, const std::string& name, double& value)
{
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        if (name == figure.name) {
            value = figures.*figure.frame;
            return true;
        }
    return false;
}

std::vector<int> searchable_tiers(const RecutPlan& plan)
{
    std::vector<int> tiers;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (!plan.tiers[t].horizontal && std::fabs(plan.tiers[t].angle) <= STEEPEST)
            tiers.push_back(static_cast<int>(t));
    return tiers;
}

std::vector<int> leading_tiers(const RecutPlan& plan)
{
    const std::vector<int> searchable = searchable_tiers(plan);
    const int tiers = static_cast<int>(plan.tiers.size());
    std::vector<bool> sloped(tiers, false), reached(tiers, false);
    for (int t : searchable)
        sloped[t] = true;
    std::vector<int> leading;
    for (int t : searchable) {
        if (reached[t])
            continue;
        leading.push_back(t);
        reached[t] = true;
        // What a tier set here makes follow: the sloped tiers of its side
        // that share a meet with it or with one that follows.
        for (bool grown = true; grown;) {
            grown = false;
            for (const Meet& meet : plan.meets) {
                bool moving = false;
                for (int f : meet.facets) {
                    const int u = plan.facet_tier[f];
                    moving = moving || (reached[u] && plan.tiers[u].side == plan.tiers[t].side);
                }
                for (int f : meet.facets) {
                    const int u = plan.facet_tier[f];
                    if (moving && sloped[u] && !reached[u] &&
                        plan.tiers[u].side == plan.tiers[t].side)
                        reached[u] = grown = true;
                }
            }
        }
    }
    return leading;
}

// The tiers the second phase searches as offsets (places in the plan): the
// sloped ones not searched on a side of the girdle that a searched tier is
// on.
static std::vector<int> searched_followers(const RecutPlan& plan, const Search& search)
{
    std::vector<int> followers;
    for (int t : searchable_tiers(plan)) {
        const bool searched =
            std::find(search.tiers.begin(), search.tiers.end(), t) != search.tiers.end();
        const bool beside = std::any_of(search.tiers.begin(), search.tiers.end(), [&](int u) {
            return plan.tiers[u].side == plan.tiers[t].side;
        });
        if (!searched && beside)
            followers.push_back(t);
    }
    return followers;
}

double candidate_gap_allowed(const Search& search)
{
    return search.step > 0 ? std::fmax(search.max_gap, GRID_GAP) : search.max_gap;
}

double nothing_scored(const Search& search)
{
    double least = 0;
    for (const MeritTerm& term : search.merit)
        least += std::fmin(0, term.weight) * MOST_FIGURE;
    return least;
}

double merit_of(const Search& search, const TiltFigures& figures)
{
    double merit = 0;
    for (const MeritTerm& term : search.merit) {
        double value = 0;
        face_up_figure(figures.mean, term.figure, value);
        merit += term.weight * value;
    }
    return merit;
}

static TiltFigures tilt_figures_with(const Stone& stone, const Search& search,
                                     const FaceUp& face_up, int size)
{
    const OpticsPlanes planes = optics_planes(stone);
    FaceUp settings = face_up;
    settings.size = size;
    TiltFigures result;
    for (double tilt : search.tilts) {
        settings.tilt_deg = tilt;
        FaceUpFigures figures;
        face_up_figures(planes, settings, figures);
        result.tilts.push_back(figures);
        for (const FaceUpFigure& figure : FACE_UP_FIGURES)
            result.mean.*figure.frame += figures.*figure.frame / search.tilts.size();
    }
    return result;
}

TiltFigures tilt_figures(const Stone& stone, const Search& search, int size)
{
    return tilt_figures_with(stone, search, search.face_up, size);
}

// The merit of the angles at the search's size, and the held proportions;
// nothing when the re-cut refuses them (a tier vanishing, meets that cannot
// be kept), less when the cut fails a rail. Traced tells whether the cut
// kept the rails read on it, so that its frames were traced.
static double evaluate(Run& run, const std::vector<double>& angles, std::vector<double>& held,
                       bool& traced)
{
    RecutReport report;
    // Searched as offsets, the followers and the tiers they follow keep the
    // angles given, even those where they were: only the others follow.
    std::vector<int> pinned;
    if (!run.offset_tiers.empty()) {
        pinned = run.search.tiers;
        pinned.insert(pinned.end(), run.offset_tiers.begin(), run.offset_tiers.end());
    }
    RecutResult result = recut(run.plan, angles, run.stone, report, run.search.max_gap, pinned);
    traced = false;
    if (result != RECUT_DONE || !stone_is_closed(run.stone))
        return refused_merit(run.search, result == RECUT_GAP ? report.largest_gap : 1);
    const std::vector<RailReading> rails = read_rails(run.search.guards, run.stone);
    for (const RailReading& r : rails)
        if (r.rail == RAIL_HOLD)
            held.push_back(r.value);
    if (rails_failure(rails) > 0)
        return refused_merit(run.search, rails_failure(rails));
    traced = true;
    const TiltFigures figures =
        tilt_figures_with(run.stone, run.search, run.face_up, run.search.size);
    const double excess = see_through_excess(run.search.guards, run.start, figures);
    return excess > 0 ? refused_merit(run.search, excess) : merit_of(run.search, figures);
}

// The angles of the unknowns x of a run that searches followers as offsets:
// the searched tiers set, the followers where the re-cut takes them, each
// searched one's offset added, the others (following) held there; true
// without offsets. False with the refused merit when the re-cut refuses the
// searched tiers' angles.
static bool followed_angles(Run& run, const std::vector<double>& x, std::vector<double>& angles,
                            std::vector<int>& following, double& merit)
{
    if (run.offset_tiers.empty())
        return true;
    RecutReport report;
    const RecutResult result = recut(run.plan, run.angles, run.stone, report, run.search.max_gap);
    if (result != RECUT_DONE) {
        merit = refused_merit(run.search, result == RECUT_GAP ? report.largest_gap : 1);
        return false;
    }
    angles = report.angles;
    for (size_t j = 0; j < run.offset_tiers.size(); j++)
        angles[run.offset_tiers[j]] += x[run.search.tiers.size() + j];
    for (size_t t = 0; t < angles.size(); t++)
        if (report.roles[t] == ROLE_FOLLOWS &&
            std::find(run.offset_tiers.begin(), run.offset_tiers.end(), t) ==
                run.offset_tiers.end())
            following.push_back(static_cast<int>(t));
    return true;
}

static double objective(const std::vector<double>& x, std::vector<double>&, void* data)
{
    Run& run = *static_cast<Run*>(data);
    if (run.search.stop && run.search.stop->load()) {
        run.shared.stopped = true;
        throw nlopt::forced_stop();
    }
    const size_t searched = run.search.tiers.size();
    for (size_t i = 0; i < searched; i++)
        run.angles[run.search.tiers[i]] = x[i];
    std::vector<double> held, angles = run.angles;
    std::vector<int> following;
    bool traced = false;
    double merit;
    if (followed_angles(run, x, angles, following, merit))
        merit = evaluate(run, angles, held, traced);
    run.evaluated.push_back(
        {angles, merit, merit < nothing_scored(run.search), traced, held, following});
    std::lock_guard<std::mutex> lock(run.shared.progress);
    run.shared.done++;
    if (run.search.progress)
        run.search.progress(run.shared.done, run.search.evaluations);
    return merit;
}

// A number in [0, 1) from the generator, the same on every platform (the
// standard distributions are not).
static double uniform(std::mt19937_64& random)
{
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// One local search from x within the bounds, spending at most budget
// evaluations; false when the library refused to go on (its reason in the
// run's failure), so that the start ends rather than try again.
static bool local_search(Run& run, std::vector<double> x, const std::vector<double>& lower,
                         const std::vector<double>& upper, int budget)
{
    try {
        nlopt::opt opt(LOCAL_METHODS[run.search.method], static_cast<unsigned>(x.size()));
        opt.set_lower_bounds(lower);
        opt.set_upper_bounds(upper);
        opt.set_max_objective(objective, &run);
        opt.set_maxeval(budget);
        opt.set_xtol_abs(ANGLE_TOLERANCE);
        std::vector<double> step(x.size());
        for (size_t i = 0; i < x.size(); i++)
            step[i] = FIRST_STEP * (upper[i] - lower[i]) / 2;
        opt.set_initial_step(step);
        double merit;
        opt.optimize(x, merit);
    } catch (const nlopt::forced_stop&) {
    } catch (const nlopt::roundoff_limited&) {
    } catch (const std::exception& e) {
        // Escaping a search thread would end the program with nothing written.
        run.failure = e.what();
        return false;
    }
    return true;
}

// The bounds of each searched tier's range, within the angles the re-cut
// allows it (its side of the girdle, below 89.9 degrees).
static void range_bounds(const RecutPlan& plan, const Search& search, std::vector<double>& lower,
                         std::vector<double>& upper)
{
    for (int t : search.tiers) {
        double start = plan.tiers[t].angle;
        double low = start - search.range, high = start + search.range;
        if (plan.tiers[t].side > 0) {
            low = std::fmax(low, FLATTEST);
            high = std::fmin(high, STEEPEST);
        } else {
            low = std::fmax(low, -STEEPEST);
            high = std::fmin(high, -FLATTEST);
        }
        lower.push_back(std::fmin(low, start));
        upper.push_back(std::fmax(high, start));
    }
}

// The range's bounds of each searched tier within its floor above the
// critical angle, which a candidate beyond could only fail.
static void search_bounds(const RecutPlan& plan, const Search& search, std::vector<double>& lower,
                          std::vector<double>& upper)
{
    range_bounds(plan, search, lower, upper);
    for (size_t i = 0; i < search.tiers.size(); i++) {
        const RecutTier& tier = plan.tiers[search.tiers[i]];
        for (const AngleFloor& floor : search.guards.floors)
            if (floor.tier == tier.tier)
                upper[i] = std::fmax(std::fmin(upper[i], -floor.least), tier.angle);
    }
}

std::vector<int> tiers_on_bound(const RecutPlan& plan, const Search& search,
                                const std::vector<double>& angles)
{
    std::vector<double> lower, upper;
    range_bounds(plan, search, lower, upper);
    std::vector<int> on_bound;
    for (size_t i = 0; i < search.tiers.size(); i++) {
        double angle = angles[search.tiers[i]];
        if (angle <= lower[i] + ON_BOUND || angle >= upper[i] - ON_BOUND)
            on_bound.push_back(search.tiers[i]);
    }
    return on_bound;
}

// Offers keep the points from the best down, each CANDIDATE_APART in some
// searched tier or HELD_APART in some held proportion from every point it
// took; keep judges one and says whether it takes it. Ends after
// MOST_CANDIDATES taken or MOST_REJECTED refused.
static void distinct_best(const std::vector<Evaluated>& evaluated, const Search& search,
                          const std::function<bool(const Evaluated&)>& keep)
{
    const double nothing = nothing_scored(search);
    std::vector<int> order(evaluated.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int i, int j) { return evaluated[i].merit > evaluated[j].merit; });
    std::vector<Evaluated> picked;
    int rejected = 0;
    for (int i : order) {
        const Evaluated& e = evaluated[i];
        if (e.merit <= nothing || static_cast<int>(picked.size()) == MOST_CANDIDATES ||
            rejected == MOST_REJECTED)
            break;
        bool apart = true;
        for (const Evaluated& p : picked) {
            double most = 0;
            for (int t : search.tiers)
                most = std::fmax(most, std::fabs(e.angles[t] - p.angles[t]));
            double held = 0;
            for (size_t h = 0; h < e.held.size() && h < p.held.size(); h++)
                held = std::fmax(held, std::fabs(e.held[h] - p.held[h]));
            apart = apart && (most >= CANDIDATE_APART || held >= HELD_APART);
        }
        if (!apart)
            continue;
        if (keep(e))
            picked.push_back(e);
        else
            rejected++;
    }
}

// The found angles with the searched tiers' on the grid of step degrees:
// the nearest grid angle, or where that is beyond a tier's bounds the next
// one back, which a range of at least a step holds.
static std::vector<double> on_grid_within(const RecutPlan& plan, const Search& search,
                                          const std::vector<double>& found, double step)
{
    std::vector<double> lower, upper;
    search_bounds(plan, search, lower, upper);
    std::vector<double> on = angles_on_grid(found, search.tiers, step);
    for (size_t i = 0; i < search.tiers.size(); i++) {
        const int t = search.tiers[i];
        if (on[t] >= lower[i] && on[t] <= upper[i])
            continue;
        std::vector<double> back = on;
        back[t] += on[t] > upper[i] ? -step : step;
        on[t] = angles_on_grid(back, {t}, step)[t];
    }
    return on;
}

// The candidate at the candidate size, its searched tiers' angles on the
// grid of step degrees, measured on the design as its text project holds
// it, the tiers following (places in the plan) held where they followed to;
// false when the re-cut refuses it.
static bool judge(const RecutPlan& plan, const Search& search, const std::vector<double>& found,
                  const std::vector<int>& following, double step, Candidate& candidate)
{
    Stone stone, written;
    RecutReport report;
    std::string text;
    std::vector<double> angles = on_grid_within(plan, search, found, step);
    std::vector<int> offset;  // the followers the second phase held or moved
    for (int t : searched_followers(plan, search))
        if (angles[t] != plan.tiers[t].angle)
            offset.push_back(t);
    angles = angles_on_grid(angles, offset, step);
    std::vector<int> pinned = offset;
    if (!offset.empty())
        pinned.insert(pinned.end(), search.tiers.begin(), search.tiers.end());
    if (recut_on_grid(plan, angles, step, candidate_gap_allowed(search), pinned, stone, report) !=
            RECUT_DONE ||
        !text_project_text(stone, text))
        return false;
    written.time_lapse = 0;
    written.hooks = silent_hooks();
    if (read_text_project_text(written, text) != 0)
        return false;
    candidate.angles = angles;
    candidate.cut = report.angles;
    candidate.roles = report.roles;
    for (int t : following)
        candidate.roles[t] = ROLE_FOLLOWS;
    candidate.largest_gap = design_meets_gap(plan, report.angles, written);
    candidate.figures = tilt_figures(written, search, search.candidate_size);
    candidate.merit = merit_of(search, candidate.figures);
    candidate.failure = rails_failure(read_rails(search.guards, written));
    return true;
}

// Evaluates the searched tiers at x, as the local searches do; true when the
// candidate can be cut and keeps every rail read on the cut.
static bool candidate_kept(Run& run, const std::vector<double>& x)
{
    std::vector<double> unused;
    try {
        objective(x, unused, &run);
    } catch (const nlopt::forced_stop&) {
        return false;
    }
    return run.evaluated.back().traced;
}

// Narrows the bounds of each searched tier that is the only one searched on
// its side of the girdle, along its own axis from the start with the others
// at theirs, to where the candidates can be cut and keep every rail read on
// the cut: those rails (its followers' floors, the proportions of its side)
// then depend on it alone, so that the search spends nothing on candidates
// beyond them. The window is left out: it depends on both sides at once.
// Each way whose bound fails is halved NARROWING_STEPS times between the
// last kept angle and the first failed. Nothing is narrowed where the start
// itself fails, or where it would take more than NARROWING_SHARE of the
// budget; the evaluations are the run's.
static void narrow_to_rails(Run& run, const std::vector<double>& start, std::vector<double>& lower,
                            std::vector<double>& upper)
{
    const std::vector<int>& tiers = run.search.tiers;
    std::vector<int> alone;  // places in tiers
    for (size_t i = 0; i < tiers.size(); i++)
        if (std::count_if(tiers.begin(), tiers.end(), [&](int t) {
                return run.plan.tiers[t].side == run.plan.tiers[tiers[i]].side;
            }) == 1)
            alone.push_back(static_cast<int>(i));
    const int n = static_cast<int>(alone.size());
    if (n == 0 || 1 + 2 * n * (1 + NARROWING_STEPS) > NARROWING_SHARE * run.search.evaluations ||
        !candidate_kept(run, start))
        return;
    for (int i : alone)
        for (std::vector<double>* bound : {&lower, &upper}) {
            std::vector<double> x = start;
            x[i] = (*bound)[i];
            if (x[i] == start[i] || candidate_kept(run, x))
                continue;
            double kept = start[i], failed = x[i];
            for (int step = 0; step < NARROWING_STEPS; step++) {
                x[i] = (kept + failed) / 2;
                (candidate_kept(run, x) ? kept : failed) = x[i];
            }
            (*bound)[i] = kept;
        }
}

// Start k's share of the evaluations: local searches from its start point,
// the design's angles for start 0 and a random one for the others, and, as
// long as its share lasts, from further random points of its own generator.
// What it finds depends on the seed and k alone.
static void run_start(Run& run, int k, int budget, const std::vector<double>& start,
                      const std::vector<double>& lower, const std::vector<double>& upper)
{
    const Search& search = run.search;
    int share = budget / search.starts + (k < budget % search.starts ? 1 : 0);
    // The second phase's starts draw their own points.
    std::mt19937_64 random(search.seed * 0x9E3779B97F4A7C15ull +
                           static_cast<uint64_t>(run.streams + k));
    std::vector<double> x = start;
    for (bool first = true; !run.shared.stopped; first = false) {
        int left = share - static_cast<int>(run.evaluated.size());
        if (left <= 0)
            break;
        if (k > 0 || !first)
            for (size_t i = 0; i < x.size(); i++)
                x[i] = lower[i] + uniform(random) * (upper[i] - lower[i]);
        if (!local_search(run, x, lower, upper, left))
            break;
    }
    clear_stone(run.stone);
}

// What the starts of a phase need beside the search.
struct Phase {
    std::vector<int> tiers;            // places in the plan: the searched tiers of this phase
    std::vector<int> offset_tiers;     // Run's
    std::vector<double> angles;        // the plan's angles with those this phase keeps
    std::vector<double> start;         // the unknowns of start 0
    std::vector<double> lower, upper;  // their bounds
    int starts = 0;                    // local searches sharing the budget
    int method = METHOD_BOBYQA;        // LocalMethod
    int budget = 0;                    // evaluations, all starts together
    int streams = 0;                   // Run's
};

// The phase's search: the search with the phase's tiers, starts and method.
static Search phase_search(const Search& search, const Phase& phase)
{
    Search s = search;
    s.tiers = phase.tiers;
    s.starts = phase.starts;
    s.method = phase.method;
    return s;
}

// The phase's starts on the threads, each frame on its share of them; their
// evaluations in the order of the starts, and the first library refusal.
static void run_phase(const RecutPlan& plan, const Search& search, const Phase& phase,
                      Shared& shared, const TiltFigures& start_figures, int threads,
                      std::vector<Evaluated>& evaluated, std::string& failure)
{
    const Search within = phase_search(search, phase);
    const int runners = std::min(threads, within.starts);
    std::vector<std::unique_ptr<Run>> runs;
    for (int k = 0; k < within.starts; k++) {
        runs.push_back(std::unique_ptr<Run>(new Run{plan,
                                                    within,
                                                    shared,
                                                    search.face_up,
                                                    phase.angles,
                                                    {},
                                                    {},
                                                    {},
                                                    start_figures,
                                                    phase.offset_tiers,
                                                    phase.streams}));
        runs.back()->face_up.threads = (threads + runners - 1) / runners;
    }
    std::atomic<int> next{0};
    auto work = [&]() {
        for (int k; (k = next.fetch_add(1)) < within.starts;)
            run_start(*runs[k], k, phase.budget, phase.start, phase.lower, phase.upper);
    };
    run_on_threads(runners, work);
    for (const auto& run : runs) {
        evaluated.insert(evaluated.end(), run->evaluated.begin(), run->evaluated.end());
        if (failure.empty())
            failure = run->failure;
    }
}

// Of the followers on the sides of the searched tiers (places in the plan),
// those that can move on their own: moved FOLLOWER_PROBE either way at the
// given angles with every other tier held, the design can be cut and keeps
// the rails read on the cut. A tier cut to the meets of two others (a
// highlight) has no angle of its own. The evaluations are the run's.
static std::vector<int> free_followers(Run& run, const std::vector<double>& angles)
{
    const std::vector<int>& searched = run.search.tiers;
    std::vector<double> x;
    for (int t : searched)
        x.push_back(angles[t]);
    std::vector<int> free;
    const std::vector<int> followers = searched_followers(run.plan, run.search);
    x.resize(searched.size() + followers.size(), 0);
    for (int t : followers) {
        // The others held before it, so that x's last unknown is its offset.
        run.offset_tiers = followers;
        run.offset_tiers.erase(std::find(run.offset_tiers.begin(), run.offset_tiers.end(), t));
        run.offset_tiers.push_back(t);
        for (double way : {1.0, -1.0}) {
            x.back() = way * FOLLOWER_PROBE;
            if (candidate_kept(run, x)) {
                free.push_back(t);
                break;
            }
        }
    }
    run.offset_tiers.clear();
    return free;
}

// The second phase from the best of the first: the free followers, as
// offsets within the range from where they follow, and the searched tiers
// of their sides within their bounds; the other side keeps the best's
// angles, which the first phase searched alone. Without a best that could
// be cut, nothing.
static Phase followers_phase(const RecutPlan& plan, const Search& search,
                             const std::vector<Evaluated>& first, const std::vector<int>& free)
{
    Phase phase;
    const auto best =
        std::max_element(first.begin(), first.end(),
                         [](const Evaluated& p, const Evaluated& q) { return p.merit < q.merit; });
    if (free.empty() || best == first.end() || best->refused)
        return phase;
    std::vector<double> lower, upper;
    search_bounds(plan, search, lower, upper);
    phase.angles = best->angles;
    for (size_t i = 0; i < search.tiers.size(); i++) {
        const int t = search.tiers[i];
        if (std::none_of(free.begin(), free.end(),
                         [&](int f) { return plan.tiers[f].side == plan.tiers[t].side; }))
            continue;
        phase.tiers.push_back(t);
        phase.start.push_back(best->angles[t]);
        phase.lower.push_back(lower[i]);
        phase.upper.push_back(upper[i]);
    }
    phase.offset_tiers = free;
    for (size_t j = 0; j < free.size(); j++) {
        phase.start.push_back(0);
        phase.lower.push_back(-search.range);
        phase.upper.push_back(search.range);
    }
    phase.starts = FOLLOWERS_STARTS;
    phase.method = FOLLOWERS_METHOD;
    phase.streams = search.starts;
    return phase;
}

void search_angles(const RecutPlan& plan, const Search& search, SearchResult& result)
{
    result = SearchResult();
    Phase leading;
    leading.tiers = search.tiers;
    leading.angles = start_angles(plan);
    leading.starts = search.starts;
    leading.method = search.method;
    search_bounds(plan, search, leading.lower, leading.upper);
    for (int t : search.tiers)
        leading.start.push_back(plan.tiers[t].angle);
    // The starts share the threads; each frame has what is left of them.
    int threads = search.face_up.threads > 0
                      ? search.face_up.threads
                      : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(1, threads);
    Shared shared;
    Stone start_stone;
    RecutReport report;
    TiltFigures start_figures;
    if (search.guards.see_through_slack >= 0 &&
        recut(plan, start_angles(plan), start_stone, report, search.max_gap) == RECUT_DONE)
        start_figures = tilt_figures(start_stone, search, search.size);
    clear_stone(start_stone);
    Run narrowing{plan, search, shared, search.face_up, start_angles(plan),
                  {},   {},     {},     start_figures,  {}};
    narrowing.face_up.threads = threads;
    narrow_to_rails(narrowing, leading.start, leading.lower, leading.upper);
    const std::vector<int> free = search.followers_searched
                                      ? free_followers(narrowing, start_angles(plan))
                                      : std::vector<int>();
    clear_stone(narrowing.stone);
    std::vector<Evaluated> evaluated = narrowing.evaluated;
    const int budget = search.evaluations - static_cast<int>(evaluated.size());
    // The more of the followers can move, the more the second phase has to
    // find: where most cannot, what it moves is hemmed in by those that
    // follow, and its candidates are mostly refused.
    const double free_share = static_cast<double>(free.size()) /
                              std::max<double>(1, searched_followers(plan, search).size());
    const double share = FOLLOWERS_SHARE * free_share * free_share;
    leading.budget = budget - static_cast<int>(budget * share);
    run_phase(plan, search, leading, shared, start_figures, threads, evaluated, result.failure);
    Phase second = followers_phase(plan, search, evaluated, free);
    second.budget = search.evaluations - static_cast<int>(evaluated.size());
    if (!second.tiers.empty() && second.budget > 0 && !shared.stopped)
        run_phase(plan, search, second, shared, start_figures, threads, evaluated, result.failure);
    result.evaluations = static_cast<int>(evaluated.size());
    result.refused = static_cast<int>(std::count_if(evaluated.begin(), evaluated.end(),
                                                    [](const Evaluated& e) { return e.refused; }));
    result.stopped = shared.stopped;
    judge(plan, search, start_angles(plan), {}, 0, result.start);
    distinct_best(evaluated, search, [&](const Evaluated& e) {
        Candidate candidate;
        if (!judge(plan, search, e.angles, e.following, search.step, candidate) ||
            candidate.failure + see_through_excess(search.guards, result.start.figures,
                                                   candidate.figures, SEE_THROUGH_ROUNDING) >
                0)
            return false;
        result.found.push_back(candidate);
        return true;
    });
    std::stable_sort(result.found.begin(), result.found.end(),
                     [](const Candidate& p, const Candidate& q) { return p.merit > q.merit; });
}

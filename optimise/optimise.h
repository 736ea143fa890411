// The search for better tier angles built on the re-cut (recut/), the rails
// its candidates keep, and a design cut again by a machine with errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "optics/optics.h"
#include "recut/recut.h"
#include "stone/stone.h"

// ---- guards.cpp: the rails a candidate keeps, and the score of one that cannot be cut
struct Search;
struct TiltFigures;

// The proportions a hold keeps, by their keys in info: table, crown,
// pavilion and total height, each in units of the width.
constexpr const char* HELD_PROPORTIONS[] = {"tw", "cw", "pw", "hw"};
// The default holds on tw and cw let each move this share of its start
// value either way: enough for a brighter cut, not for another design.
constexpr double DEFAULT_HOLD_SHARE = 0.15;
// Degrees a pavilion tier keeps above the critical angle by default: a
// machine's slip of a few tenths then opens no window.
constexpr double DEFAULT_CRITICAL_MARGIN = 0.5;
// A facet below this share of its start area is gone to a cutter's eye.
constexpr double LEAST_AREA_SHARE = 0.01;

enum GuardRail : int {
    RAIL_CRITICAL = 0,     // a pavilion tier steep enough to reflect what comes down the axis
    RAIL_HOLD = 1,         // a proportion within its hold
    RAIL_AREA = 2,         // no facet shrinks to nothing
    RAIL_SEE_THROUGH = 3,  // no more window than the start's at a searched tilt
};
// The rails' names in the JSON, by GuardRail.
constexpr const char* RAIL_NAMES[] = {"critical_margin", "hold", "facet_area", "see_through"};

struct AngleFloor {
    int16_t tier;       // its number in the design
    std::string label;  // tier_label
    double least;       // degrees from the horizontal its facets keep at least
};
struct Hold {
    std::string key;   // one of HELD_PROPORTIONS
    double low, high;  // units of the width
};
// The rails as the start design sets them.
struct Guards {
    std::vector<AngleFloor> floors;  // pavilion tiers above the critical angle at the start
    std::vector<Hold> holds;
    std::vector<int16_t> facet_tiers;  // per facet of the start in list order: its tier
    std::vector<double> start_areas;   // per facet of the start: its area
    // Points of see_through a candidate may show beyond the start's at any
    // searched tilt, read on its frames; negative: no such rail.
    double see_through_slack = -1;
};
// One rail read on a design.
struct RailReading {
    int rail;          // GuardRail
    std::string what;  // the tier's label, the proportion's key; empty for the areas
    double low, high;  // the values the rail allows
    double value;      // the design's: degrees, units of the width, share of the start area
    double excess;     // how far the value is outside, 0 within
    bool touches;      // outside or as near the bound as the search can tell
};

// The proportion of a cut stone by its key; false for an unknown key or one
// the stone has not (a pavilion depth without a pavilion).
bool held_proportion(const Stone& stone, const std::string& key, double& value);
// The rails of the start design: floors of min(start, critical + margin) for
// its pavilion tiers above the critical angle at refractive_index, the holds
// given and, for tw and cw not given, the start's x (1 +- DEFAULT_HOLD_SHARE),
// and its facets' areas.
Guards start_guards(const Stone& start, const RecutPlan& plan, double refractive_index,
                    double margin, const std::vector<Hold>& holds);
// Every rail read on a cut stone, in the order floors, holds, areas.
std::vector<RailReading> read_rails(const Guards& guards, const Stone& cut);
// How far a cut stone fails the rails: the sum of their excesses, 0 when it
// keeps them all.
double rails_failure(const std::vector<RailReading>& readings);
// Points of see_through a judged candidate may show beyond its rail: its
// angles put on the grid and its design read back from its file move its
// figures by a few hundredths.
constexpr double SEE_THROUGH_ROUNDING = 0.1;
// How far a traced candidate's figures let through more than the start's,
// the slack and the tolerance at its tilts: points summed over them, 0
// within.
double see_through_excess(const Guards& guards, const TiltFigures& start,
                          const TiltFigures& figures, double tolerance = 0);
// The merit of a candidate that cannot be cut or fails a rail by failure (a
// gap in widths, 1 for a tier gone, a share, an excess): below every
// feasible merit, and lower the
// farther it fails, so that the search can climb out.
double refused_merit(const Search& search, double failure);

// ---- search.cpp: better tier angles -------------------------------------------
// One term of a merit: a face-up figure as optics prints it per tilt, weighed.
struct MeritTerm {
    std::string figure;  // "iso", "cos", ...
    double weight;       // may be negative
};
// The tiers (places in the plan) that have an angle to search: every crown and
// pavilion tier, not the table, culet or girdle.
std::vector<int> searchable_tiers(const RecutPlan& plan);
// The tiers a search sets by default (places in the plan): of the searchable
// ones in the design's order, each that no tier before it on its side of
// the girdle reaches through the meets. The tiers it reaches are cut to
// their meets on the bench: they follow it rather than being searched, so
// that a candidate keeps the design's meets.
std::vector<int> leading_tiers(const RecutPlan& plan);
// The figure of a frame by its name; false when no figure has it.
bool face_up_figure(const FaceUpFigures& figures, const std::string& name, double& value);

// A local search ends when its steps fall below this (degrees): the figures
// of a 128-pixel frame do not tell finer changes apart, and a range narrower
// than it leaves nothing to search.
constexpr double ANGLE_TOLERANCE = 0.01;
// The designs a search returns: the best and four more.
constexpr int MOST_CANDIDATES = 5;
// The head's half-angle the search judges under (degrees): a viewer's head
// hides the light from straight above, which a head-less merit rewards.
constexpr double SEARCH_HEAD_DEG = 10;

// NLopt's derivative-free local methods the search can use.
enum LocalMethod : int { METHOD_SUBPLEX = 0, METHOD_BOBYQA = 1, METHOD_NELDER_MEAD = 2 };

// What to search and how.
struct Search {
    std::vector<int> tiers;  // places in the plan's tiers whose angles are searched
    // Then, from the best, the followers that can move on their own too, as
    // offsets from where they follow, with a share of the evaluations.
    bool followers_searched = false;
    double range = 5;  // degrees either way of each tier's start angle
    // A window is dark to a viewer, but only see_through tells it from the
    // light returned elsewhere.
    std::vector<MeritTerm> merit = {{"iso", 1}, {"cos", 1}, {"see_through", -2}};
    std::vector<double> tilts = {0, 10, 20, 30};
    FaceUp face_up = {.head_deg = SEARCH_HEAD_DEG};  // the frames' settings but their size
    int size = 256;                                  // pixels along the frames while searching
    int evaluations = 800;                           // recuts and frames the search may spend
    int starts = 8;              // local searches: the design's angles, then random ones
    int method = METHOD_BOBYQA;  // measured best on the calibration designs
    uint64_t seed = 1;           // of the random starts
    int candidate_size = 256;    // the frames of the results
    double step = 0;             // degrees: the results' angles on this grid, 0 for none
    double max_gap = MEET_GAP;   // the most a candidate's meets may be left open
    Guards guards;               // the rails every candidate keeps; none by default
    const std::atomic<bool>* stop = nullptr;            // set to stop with the best so far
    std::function<void(int done, int total)> progress;  // after each evaluation
};

// A design's face-up figures over the tilts, and their mean.
struct TiltFigures {
    std::vector<FaceUpFigures> tilts;
    FaceUpFigures mean;
};

// A candidate as its text project holds it: its figures and gap are those
// of the design read back from the file the optimiser writes.
struct Candidate {
    std::vector<double> angles;  // per tier of the plan, degrees, as the search set them
    std::vector<double> cut;     // per tier, degrees, as cut: the followers' moved
    std::vector<int> roles;      // per tier, a TierRole in its re-cut
    double largest_gap = 0;      // at a meet, units of the width
    double merit = 0;            // at the candidate size
    TiltFigures figures;         // at the candidate size
    double failure = 0;          // how far it fails the rails; 0 when it keeps them
};

struct SearchResult {
    Candidate start;               // the design as it was
    std::vector<Candidate> found;  // the best first, then up to four more, each apart
                                   // from every better one (CANDIDATE_APART, HELD_APART)
    int evaluations = 0;           // done
    int refused = 0;               // of them, the re-cut refused or a rail failed
    bool stopped = false;          // the stop flag ended the search
    std::string failure;           // why the library ended a start early; empty when none
};

// The most a found candidate's meets may be left open once its angles are on
// the search's grid: the grid's bound, or the search's own without a grid.
double candidate_gap_allowed(const Search& search);

// Candidates differ from every better one by this much in some searched
// tier (degrees) or in some held proportion (units of the width): less is
// what a cutter's slip gives.
constexpr double CANDIDATE_APART = 1, HELD_APART = 0.02;

// The least merit any design can have.
double nothing_scored(const Search& search);
// The merit of figures over the search's tilts.
double merit_of(const Search& search, const TiltFigures& figures);
// The figures of a cut stone over the search's tilts at the given size.
TiltFigures tilt_figures(const Stone& stone, const Search& search, int size);
// The searched tiers (places in the plan) whose angle is on a bound of its range.
std::vector<int> tiers_on_bound(const RecutPlan& plan, const Search& search,
                                const std::vector<double>& angles);
// Searches the tiers' angles, each within the range of its start, for the
// highest merit: a seeded multi-start of a derivative-free local search,
// every candidate re-cut with its meets kept; with followers_searched, a
// second phase from the best then searches the free followers as offsets
// within the range from where they follow, and the searched tiers of their
// sides. The same seed and budget give the same result whatever the thread
// count.
void search_angles(const RecutPlan& plan, const Search& search, SearchResult& result);

// ---- tolerance.cpp: the design cut again by a machine with errors ---------------
// The spread of a machine's errors, each normal about 0.
struct MachineErrors {
    double angle = 0.05;  // sigma of each tier's angle, degrees
    double index = 0;     // sigma of each tier's index, teeth of the gear
    double depth = 0;     // sigma of each tier's depth past its first touch, stone units
};
// One tier's errors in one cutting.
struct TierError {
    double angle = 0;  // degrees
    double index = 0;  // teeth of the gear
    double depth = 0;  // stone units past the touch, towards the centre
};
// Sample k's errors, per tier of the plan, drawn from a generator seeded by
// (seed, k) alone: the same whichever thread draws them. A table or culet
// takes a depth error only.
std::vector<TierError> sample_errors(const RecutPlan& plan, const MachineErrors& spread,
                                     uint64_t seed, int k);

enum MachineCutResult : int {
    MACHINE_CUT = 0,
    MACHINE_TIER_LOST = 1,   // a tier cut nothing, or was cut away
    MACHINE_NOT_CLOSED = 2,  // the stone has a hole: no figures
    MACHINE_NOT_TIERED = 3,  // a tier's copies are not its facets in the design
};
// A design as a machine cut it.
struct MachineCut {
    int result = MACHINE_CUT;
    std::vector<double> distances;  // per tier cut, stone units
    int lost_tier = -1;             // place in the plan's tiers, with MACHINE_TIER_LOST
    double largest_gap = 0;         // at the design's meets, units of the design's width
    int widest_meet = -1;           // place in the plan's meets of that gap; -1 when none
};
// Cuts the design into out (emptied first) as a cutter with these errors
// would: each tier in the design's order at its angle and index plus their
// errors, lowered until it first reaches one of its meets with the tiers cut
// before it (the largest n.p over those points), then its depth error
// further; a tier with no such meet at the design's distance. The gaps are
// those of the design's meets, whether or not they are still corners.
// Cuts into different stones may run on different threads at once.
int machine_cut(const RecutPlan& plan, const std::vector<TierError>& errors, Stone& out,
                MachineCut& cut);

// A figure over the samples.
struct FigureSpread {
    double mean = 0, sd = 0;  // sd with n - 1; 0 for one value
    double p5 = 0, p95 = 0;   // percentiles, between the order statistics
};
FigureSpread spread_of(std::vector<double> values);

// The angle change (degrees) by which each tier's sensitivity is told,
// down and up: the figures and gaps are given per this much.
constexpr double SENSITIVITY_STEP = 0.1;

// What to cut and how to judge it.
struct ToleranceRun {
    MachineErrors spread;
    int samples = 200;
    uint64_t seed = 1;
    std::vector<double> tilts = {0};
    FaceUp face_up;   // the frames' settings and size; each frame on one thread
    int threads = 0;  // 0: every core
    std::function<void(int done, int total)> progress;  // after each cutting, from any thread
};
// One tier's angle error alone, by central differences.
struct TierSensitivity {
    int tier = -1;         // place in the plan's tiers
    bool cut = true;       // false when a step lost a tier: no figure change
    FaceUpFigures change;  // per SENSITIVITY_STEP, averaged over the tilts
    double gap = 0;        // the meets' gap it opens per SENSITIVITY_STEP, units of the width
    int meet = -1;         // place in the plan's meets that opens most; -1 when none
};
struct ToleranceResult {
    std::vector<TiltFigures> samples;  // of the samples cut, in the order of k
    std::vector<double> gaps;          // per sample cut: units of the width
    int lost = 0;                      // samples that lost a tier or did not close
    double design_gap = 0;             // the same measure on the design cut without errors
    std::vector<TierSensitivity> sensitivities;  // sloped tiers, most sensitive first
};
// The tiers (places in the plan) with an angle a machine can set wrong: all
// but the table and culet.
std::vector<int> sloped_tiers(const RecutPlan& plan);
// The cuttings a run makes: the samples, two per sloped tier, the design.
inline int64_t run_cuttings(const RecutPlan& plan, const ToleranceRun& run)
{
    return run.samples + 2 * static_cast<int64_t>(sloped_tiers(plan).size()) + 1;
}
// The figures of a stone over the run's tilts.
TiltFigures run_figures(const Stone& stone, const ToleranceRun& run);
// Cuts the samples and each sloped tier's steps on the run's threads; the
// same seed gives the same result whatever their number.
void tolerance_samples(const RecutPlan& plan, const ToleranceRun& run, ToleranceResult& result);

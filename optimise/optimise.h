// Changing tier angles with the meets kept, and the search for better ones:
// the corners where four or more facets meet, the re-cut that chooses each
// tier's distance so that they meet again, and the optimiser built on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "optics/optics.h"
#include "stone/stone.h"

// A meet's planes may miss its point by this much (units of the stone's
// width): what a design written with four decimals holds, and what a re-cut
// may leave and still be taken for the same design.
constexpr double MEET_GAP = 1e-4;

// ---- meets.cpp: the corners where four or more facets meet -------------------
struct Meet {
    Vec3 point;               // the point nearest to all its planes
    std::vector<int> facets;  // places in the facet list (from 0), ascending
    double gap;               // farthest of its planes from the point, units of the width
};
// Every corner of the stone where four or more facets meet, in the order of
// their first corner in the facet list.
std::vector<Meet> stone_meets(const Stone& stone);
// The stone's width as the listing measures it (W).
double stone_width(const Stone& stone);

// ---- recut.cpp: new tier angles with the meets kept ----------------------------
// One tier as the re-cut cuts it: cut_tier(azimuth, angle, side * distance, name).
struct RecutTier {
    int16_t tier;      // its number in the design
    std::string name;  // empty when no facet of the tier is named
    double azimuth;    // radians, the copy cut_tier starts from
    double angle;      // degrees as the text project gives it: negative on the pavilion
    double distance;   // of its planes from the centre, stone units
    int side;          // 1 crown, girdle and table, -1 pavilion and culet
    bool horizontal;   // a table or culet: one facet, no other angle
    bool kept;         // the girdle whose distance stays
};

// What a re-cut needs of a design, found once: the tiers in the design's
// order, which tier and azimuth each facet has, the meets and the gaps the
// design has at them (kept as they are, so that an imported design does not
// move).
struct RecutPlan {
    std::vector<RecutTier> tiers;
    std::vector<int> facet_tier;        // per facet in list order: place in tiers
    std::vector<double> facet_azimuth;  // per facet: radians
    std::vector<Meet> meets;
    std::vector<double> start_residual;  // per facet of each meet in turn: its plane's miss
    int16_t symmetry = 8, mirror = 1, gear_teeth = 64, bottom_index = 0;
    double refractive_index = DEFAULT_REFRACTIVE;
    double width = 0;  // the stone's width, for the gaps
};

enum RecutResult : int {
    RECUT_DONE = 0,
    RECUT_BAD_ANGLE = 1,   // "Bad angle for tier NAME"
    RECUT_VANISHES = 2,    // "Tier NAME vanishes at these angles"
    RECUT_GAP = 3,         // "Meets cannot be kept: gap G at tier NAME"
    RECUT_NOT_TIERED = 4,  // the design's tiers are not what cutting them anew gives
};

// What a re-cut did, or why it refused.
struct RecutReport {
    RecutResult result = RECUT_DONE;
    int tier = -1;                  // place in the plan's tiers the refusal names
    double largest_gap = 0;         // units of the width, beyond the design's own
    std::vector<double> distances;  // per tier, as cut
    std::string message;            // the refusal's text, empty when done
};

// "NAME" of a refusal: the tier's name, or its number when it has none.
std::string tier_label(const RecutTier& tier);
// The plan of the stone's re-cuts; RECUT_NOT_TIERED, with the message, when
// cutting its tiers anew at their own angles would not give back its facets
// (a stretched outline, facets off the gear).
RecutResult plan_recut(const Stone& stone, RecutPlan& plan, std::string& message);
// The tiers' angles as the plan has them, for recut to change.
std::vector<double> start_angles(const RecutPlan& plan);
// Cuts the design anew into out (emptied first) with angles (degrees, one per
// tier of the plan), each tier's distance chosen by least squares so that
// every meet is again a corner of the same facets; the kept girdle keeps its
// distance. On a refusal out holds whatever was cut and the report says why.
// Re-cuts into different stones may run on different threads at once.
RecutResult recut(const RecutPlan& plan, const std::vector<double>& angles, Stone& out,
                  RecutReport& report);

// ---- search.cpp: better tier angles -------------------------------------------
// One term of a merit: a face-up figure as optics prints it per tilt, weighed.
struct MeritTerm {
    std::string figure;  // "iso", "cos", ...
    double weight;       // may be negative
};
// The tiers (places in the plan) that have an angle to search: every crown and
// pavilion tier, not the table, culet or girdle.
std::vector<int> searchable_tiers(const RecutPlan& plan);
// The figure of a frame by its name; false when no figure has it.
bool face_up_figure(const FaceUpFigures& figures, const std::string& name, double& value);

// NLopt's derivative-free local methods the search can use.
enum LocalMethod : int { METHOD_SUBPLEX = 0, METHOD_BOBYQA = 1, METHOD_NELDER_MEAD = 2 };

// What to search and how.
struct Search {
    std::vector<int> tiers;  // places in the plan's tiers whose angles are searched
    double range = 5;        // degrees either way of each tier's start angle
    std::vector<MeritTerm> merit = {{"iso", 1}, {"cos", 1}};
    std::vector<double> tilts = {0, 10, 20, 30};
    FaceUp face_up;               // the frames' settings but their size
    int size = 128;               // pixels along the frames while searching
    int evaluations = 800;        // recuts and frames the search may spend
    int starts = 8;               // local searches: the design's angles, then random ones
    int method = METHOD_SUBPLEX;  // measured best on the calibration designs
    uint64_t seed = 1;            // of the random starts
    int candidate_size = 256;     // the frames of the results
    const std::atomic<bool>* stop = nullptr;            // set to stop with the best so far
    std::function<void(int done, int total)> progress;  // after each evaluation
};

// A design's face-up figures over the tilts, and their mean.
struct TiltFigures {
    std::vector<FaceUpFigures> tilts;
    FaceUpFigures mean;
};

struct Candidate {
    std::vector<double> angles;  // per tier of the plan, degrees
    double largest_gap = 0;      // at a meet, units of the width, as the re-cut left it
    double merit = 0;            // at the candidate size
    TiltFigures figures;         // at the candidate size
};

struct SearchResult {
    Candidate start;               // the design as it was
    std::vector<Candidate> found;  // the best first, then up to four more, each 0.5
                                   // degrees or more from every better one in some tier
    int evaluations = 0;           // done
    bool stopped = false;          // the stop flag ended the search
};

// The merit that a design the re-cut refuses scores: the least any design can.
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
// every candidate re-cut with its meets kept. The same seed and budget give
// the same result whatever the thread count.
void search_angles(const RecutPlan& plan, const Search& search, SearchResult& result);

// Changing tier angles with the meets kept: the corners where four or more
// facets meet, and the re-cut that chooses each tier's distance (and the
// followers' angles) so that they meet again. Eigen only, no search: the
// program's bench uses it as the batch tool and the optimiser do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stone/stone.h"

// A meet's planes may miss its point by this much (units of the stone's
// width): what a design written with four decimals holds, and what a re-cut
// may leave and still be taken for the same design.
constexpr double MEET_GAP = 1e-4;
// What a re-cut at continuous angles may leave open beyond the design's own
// gap (units of the width): rounding, where the meets close exactly.
constexpr double EXACT_GAP = 1e-9;
// On a machine's angle grid the meets close only as well as the grid allows:
// what a re-cut may leave open there, 0.01 mm on a 10 mm stone.
constexpr double GRID_GAP = 1e-3;
// Degrees: the grid a cutter's machine sets, and so the re-cut's unless told.
constexpr double CUTTER_STEP = 0.01;

// ---- meets.cpp: the corners where four or more facets meet -------------------
struct Meet {
    Vec3 point;               // the point nearest to all its planes
    std::vector<int> facets;  // places in the facet list (from 0), ascending
    double gap;               // farthest of its planes from the point, units of the width
};
// Every corner of the stone where four or more facets meet within max_gap, in the order of
// their first corner in the facet list.
std::vector<Meet> stone_meets(const Stone& stone, double max_gap = MEET_GAP);
// The gap of a design's meets: over every corner held by four or more
// facets, the largest distance from the point nearest to their planes to
// one of them, in units of the width; 0 without such a corner.
double largest_meet_gap(const Stone& stone);
// The point nearest to the planes n.p = h (unit normals) and the farthest
// plane's distance from it, in stone units: a meet's gap. False when the
// planes pass through no single point (through a line, say).
bool planes_gap(const std::vector<Vec3>& normals, const std::vector<double>& distances, Vec3& point,
                double& gap);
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

// A tier's part in a re-cut.
enum TierRole : int {
    ROLE_KEPT = 0,     // its angle stays
    ROLE_SET = 1,      // its angle was given
    ROLE_FOLLOWS = 2,  // its angle is what brings it to the meets again
};

// What a re-cut did, or why it refused.
struct RecutReport {
    RecutResult result = RECUT_DONE;
    int tier = -1;                  // place in the plan's tiers the refusal names
    double largest_gap = 0;         // units of the width, beyond the design's own
    std::vector<int> roles;         // per tier, a TierRole
    std::vector<double> angles;     // per tier, degrees, as cut: the followers' moved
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
// The angles with those of the tiers given (places in the plan) on the grid
// of step degrees; a step of 0 leaves them.
std::vector<double> angles_on_grid(const std::vector<double>& angles, const std::vector<int>& tiers,
                                   double step);
// The most a re-cut's meets may be left open with angles on the grid of
// step degrees (0 for continuous ones), units of the width.
double gap_allowed(double step);
// Cuts the design anew into out (emptied first) with angles (degrees, one per
// tier of the plan), each tier's distance chosen by least squares so that
// every meet is again a corner of the same facets; the kept girdle keeps its
// distance, and a side of the girdle where no angle changes keeps all of
// them. Where distances alone cannot keep the meets (or keep them only with a
// tier vanishing), the followers move: the tiers on a changed side that share
// a meet with a set or following tier, but the girdle, a table or culet and
// the pinned ones (places in the plan); their angles are then what keeps
// the meets where the earlier tiers left them. Meets left open by more than max_gap (units of the
// width, beyond the design's own) are refused. On a refusal out holds whatever was cut and the
// report says why. Re-cuts into different stones may run on different threads at once.
RecutResult recut(const RecutPlan& plan, const std::vector<double>& angles, Stone& out,
                  RecutReport& report, double max_gap = MEET_GAP,
                  const std::vector<int>& pinned = {});

// The largest gap of the plan's meets, units of the design's width, with
// each facet's plane given per facet of the plan (unit normal, distance):
// a meet that has come apart into corners of fewer facets counts as much
// as one still whole. widest is the meet's place, -1 when none has a gap.
double plan_meets_gap(const RecutPlan& plan, const std::vector<Vec3>& normals,
                      const std::vector<double>& distances, int& widest);
// plan_meets_gap with the planes of stone, a cut of the plan's design at
// angles (one per tier): each facet of the plan takes the plane of the
// stone's facet nearest in direction to where angles turn it. Units of
// the stone's width: where every meet is still a corner, largest_meet_gap.
double design_meets_gap(const RecutPlan& plan, const std::vector<double>& angles,
                        const Stone& stone);

// Clears out and gives it the plan's settings, silent, for a design cut
// anew from the plan's tiers.
void start_plan_stone(const RecutPlan& plan, Stone& out);

// recut, then with the followers' angles put on the grid of step degrees
// (0 leaves them) and the distances solved again for them; the report keeps
// the tiers' roles of the first.
RecutResult recut_on_grid(const RecutPlan& plan, const std::vector<double>& angles, double step,
                          double max_gap, std::vector<int> pinned, Stone& out, RecutReport& report);

// The re-cut of a cutter's new angles, as orlith-tool recut and the bench
// make it: the set tiers (places in the plan) at their angles put on the
// grid of step degrees and pinned there, with the pinned ones too; the
// others follow as recut_on_grid lets them, and the meets may be left open
// by gap_allowed(step).
RecutResult recut_set_tiers(const RecutPlan& plan, const std::vector<double>& angles,
                            const std::vector<int>& set_tiers, const std::vector<int>& pinned,
                            double step, Stone& out, RecutReport& report);

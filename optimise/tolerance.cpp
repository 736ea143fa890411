// How forgiving a design is at the machine: the design cut again many times
// as a cutter with a machine's errors would cut it, each tier lowered until
// it touches its meets, and the figures and meet gaps of those stones.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include <Eigen/Dense>

#include "optimise/optimise.h"

// A tier tilted less than this (degrees) is a table or culet: a flat lap,
// no angle or index to set wrong.
constexpr double FLAT_TIER = 0.01;

namespace {

// A number in [0, 1) from the generator, the same on every platform (the
// standard distributions are not).
double uniform(std::mt19937_64& random)
{
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// A standard normal number (Box and Muller), likewise the same everywhere.
double normal(std::mt19937_64& random)
{
    const double u = 1 - uniform(random), v = uniform(random);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

bool flat(const RecutTier& tier)
{
    return tier.horizontal || std::fabs(tier.angle) < FLAT_TIER;
}

// A meet of the design with facets of a tier and of tiers cut before it.
struct Touch {
    int meet;                  // place in the plan's meets
    std::vector<int> own;      // the tier's facets there, places in the facet list
    std::vector<int> earlier;  // the earlier tiers' facets there
};

std::vector<Touch> touches_of(const RecutPlan& plan, int tier)
{
    std::vector<Touch> touches;
    for (size_t m = 0; m < plan.meets.size(); m++) {
        Touch touch{static_cast<int>(m), {}, {}};
        for (int f : plan.meets[m].facets) {
            if (plan.facet_tier[f] == tier)
                touch.own.push_back(f);
            else if (plan.facet_tier[f] < tier)
                touch.earlier.push_back(f);
        }
        if (!touch.own.empty() && !touch.earlier.empty())
            touches.push_back(touch);
    }
    return touches;
}

// Where the earlier facets leave the meet: the point nearest to the design's
// meet point on all their planes (one point where three or more cross, else
// the nearest of their line or plane).
Eigen::Vector3d touch_point(const Vec3& design_point, const std::vector<int>& earlier,
                            const std::vector<Vec3>& normals, const std::vector<double>& distances)
{
    const Eigen::Vector3d p0(design_point.x, design_point.y, design_point.z);
    Eigen::MatrixX3d n(earlier.size(), 3);
    Eigen::VectorXd miss(earlier.size());
    for (size_t i = 0; i < earlier.size(); i++) {
        const Vec3& v = normals[earlier[i]];
        n.row(i) << v.x, v.y, v.z;
        miss[i] = distances[earlier[i]] - n.row(i).dot(p0);
    }
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixX3d> cod(n);
    return p0 + cod.solve(miss);
}

}  // namespace

std::vector<TierError> sample_errors(const RecutPlan& plan, const MachineErrors& spread,
                                     uint64_t seed, int k)
{
    std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                           static_cast<uint32_t>(k)};
    std::mt19937_64 random(sequence);
    std::vector<TierError> errors(plan.tiers.size());
    for (size_t t = 0; t < plan.tiers.size(); t++) {
        // Drawn for every tier, so that a tier's errors do not hang on another's kind.
        const double angle = normal(random), index = normal(random), depth = normal(random);
        if (!flat(plan.tiers[t])) {
            errors[t].angle = spread.angle * angle;
            errors[t].index = spread.index * index;
        }
        errors[t].depth = spread.depth * depth;
    }
    return errors;
}

int machine_cut(const RecutPlan& plan, const std::vector<TierError>& errors, Stone& out,
                MachineCut& cut)
{
    cut = MachineCut();
    start_plan_stone(plan, out);
    const int tiers = static_cast<int>(plan.tiers.size());
    const int facets = static_cast<int>(plan.facet_tier.size());
    std::vector<Vec3> normals(facets);
    std::vector<double> distances(facets, 0);
    const double tooth = plan.gear_teeth != 0 ? TWO_PI / std::abs(plan.gear_teeth) : 0;
    for (int t = 0; t < tiers; t++) {
        const RecutTier& tier = plan.tiers[t];
        const double theta = (tier.angle + errors[t].angle) * M_PI / 180;
        // The copies at unit distance are the unit normals, in the facets'
        // order; an index error turns every facet of the tier alike (mirror
        // images too: a copy on a mirror line stays one facet).
        std::vector<TierCopy> copies = tier_copies(out, tier.azimuth, theta, tier.side);
        const double turn = errors[t].index * tooth;
        for (TierCopy& copy : copies)
            copy.plane = {copy.plane.x * std::cos(turn) + copy.plane.y * std::sin(turn),
                          copy.plane.y * std::cos(turn) - copy.plane.x * std::sin(turn),
                          copy.plane.z};
        std::vector<int> own;
        for (int f = 0; f < facets; f++)
            if (plan.facet_tier[f] == t)
                own.push_back(f);
        if (copies.size() != own.size())
            return cut.result = MACHINE_NOT_TIERED;
        for (size_t i = 0; i < own.size(); i++)
            normals[own[i]] = copies[i].plane;
        // Lowered until the first of its meets with what is cut is reached.
        double distance = tier.distance;
        const std::vector<Touch> touches = touches_of(plan, t);
        if (!touches.empty())
            distance = -HUGE_VAL;
        for (const Touch& touch : touches) {
            Eigen::Vector3d p =
                touch_point(plan.meets[touch.meet].point, touch.earlier, normals, distances);
            for (int f : touch.own)
                distance = std::max(distance, normals[f].x * p.x() + normals[f].y * p.y() +
                                                  normals[f].z * p.z());
        }
        distance -= errors[t].depth;  // past the touch, nearer the centre
        cut.distances.push_back(distance);
        for (int f : own)
            distances[f] = distance;
        for (TierCopy& copy : copies)
            copy.plane = scaled(copy.plane, 1 / distance);
        if (distance <= 0 ||
            cut_copies(out, copies, tier.name.empty() ? nullptr : tier.name.c_str()) ==
                ADD_REFUSED) {
            cut.lost_tier = t;
            return cut.result = MACHINE_TIER_LOST;
        }
    }
    if (out.cutoff_count)
        purge_cut_off(out);
    std::vector<bool> kept(tiers, false);
    for (const Facet* f = out.first; f; f = f->next)
        if (has_polygon(*f) && f->tier >= 1 && f->tier <= tiers)
            kept[f->tier - 1] = true;
    for (int t = 0; t < tiers; t++)
        if (!kept[t]) {
            cut.lost_tier = t;
            return cut.result = MACHINE_TIER_LOST;
        }
    // The gaps at the design's meets, whether or not they are still corners.
    cut.largest_gap = plan_meets_gap(plan, normals, distances, cut.widest_meet);
    return cut.result = stone_is_closed(out) ? MACHINE_CUT : MACHINE_NOT_CLOSED;
}

std::vector<int> sloped_tiers(const RecutPlan& plan)
{
    std::vector<int> sloped;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (!flat(plan.tiers[t]))
            sloped.push_back(static_cast<int>(t));
    return sloped;
}

FigureSpread spread_of(std::vector<double> values)
{
    FigureSpread s;
    if (values.empty())
        return s;
    const double n = static_cast<double>(values.size());
    for (double v : values)
        s.mean += v / n;
    for (double v : values)
        s.sd += (v - s.mean) * (v - s.mean);
    s.sd = values.size() > 1 ? std::sqrt(s.sd / (n - 1)) : 0;
    std::sort(values.begin(), values.end());
    // Between the order statistics, as most statistics packages take them.
    auto percentile = [&values](double q) {
        const double at = q * static_cast<double>(values.size() - 1);
        const size_t below = static_cast<size_t>(std::floor(at));
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
    };
    s.p5 = percentile(0.05);
    s.p95 = percentile(0.95);
    return s;
}

TiltFigures run_figures(const Stone& stone, const ToleranceRun& run)
{
    Search frames;
    frames.tilts = run.tilts;
    frames.face_up = run.face_up;
    frames.face_up.threads = 1;
    return tilt_figures(stone, frames, run.face_up.size);
}

namespace {

// One cutting to be done and what it gave.
struct Cutting {
    std::vector<TierError> errors;
    int result = MACHINE_CUT;
    double gap = 0;        // units of the width
    int widest_meet = -1;  // place in the plan's meets
    TiltFigures figures;   // when cut
};

}  // namespace

void tolerance_samples(const RecutPlan& plan, const ToleranceRun& run, ToleranceResult& result)
{
    result = ToleranceResult();
    // The samples first, then per sloped tier its angle up and down alone.
    std::vector<Cutting> cuttings(run.samples);
    for (int k = 0; k < run.samples; k++)
        cuttings[k].errors = sample_errors(plan, run.spread, run.seed, k);
    const std::vector<int> sloped = sloped_tiers(plan);
    for (int t : sloped)
        for (double sign : {1.0, -1.0}) {
            Cutting c;
            c.errors.assign(plan.tiers.size(), TierError());
            c.errors[t].angle = sign * SENSITIVITY_STEP;
            cuttings.push_back(c);
        }
    Cutting design;
    design.errors.assign(plan.tiers.size(), TierError());
    cuttings.push_back(design);

    // Each thread cuts its own stone.
    std::atomic<int> next{0}, done{0};
    const int total = static_cast<int>(cuttings.size());
    auto work = [&]() {
        Stone stone;
        for (int i; (i = next.fetch_add(1)) < total;) {
            Cutting& c = cuttings[i];
            MachineCut cut;
            c.result = machine_cut(plan, c.errors, stone, cut);
            c.gap = cut.largest_gap;
            c.widest_meet = cut.widest_meet;
            if (c.result == MACHINE_CUT)
                c.figures = run_figures(stone, run);
            if (run.progress)
                run.progress(++done, total);
        }
        clear_stone(stone);
    };
    int threads =
        run.threads > 0 ? run.threads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(1, std::min(threads, total));
    run_on_threads(threads, work);

    const Cutting& uncut = cuttings.back();
    result.design_gap = uncut.gap;
    for (int k = 0; k < run.samples; k++) {
        if (cuttings[k].result != MACHINE_CUT) {
            result.lost++;
            continue;
        }
        result.samples.push_back(cuttings[k].figures);
        result.gaps.push_back(cuttings[k].gap);
    }
    for (size_t s = 0; s < sloped.size(); s++) {
        const Cutting& up = cuttings[run.samples + 2 * s];
        const Cutting& down = cuttings[run.samples + 2 * s + 1];
        TierSensitivity sensitivity;
        sensitivity.tier = sloped[s];
        sensitivity.cut = up.result == MACHINE_CUT && down.result == MACHINE_CUT;
        if (sensitivity.cut)
            for (const FaceUpFigure& figure : FACE_UP_FIGURES)
                sensitivity.change.*figure.frame =
                    (up.figures.mean.*figure.frame - down.figures.mean.*figure.frame) / 2;
        const Cutting& wider = up.gap >= down.gap ? up : down;
        // A gap within rounding of the design's own is no meet opened.
        const double opened = wider.gap - uncut.gap;
        sensitivity.gap = opened > EXACT_GAP ? opened : 0;
        sensitivity.meet = opened > EXACT_GAP ? wider.widest_meet : -1;
        result.sensitivities.push_back(sensitivity);
    }
    // Most sensitive first: the meets a slip opens, then the light it costs.
    auto light = [](const TierSensitivity& s) {
        return std::fabs(s.change.iso) + std::fabs(s.change.cos);
    };
    std::stable_sort(result.sensitivities.begin(), result.sensitivities.end(),
                     [&](const TierSensitivity& p, const TierSensitivity& q) {
                         return p.gap != q.gap ? p.gap > q.gap : light(p) > light(q);
                     });
}

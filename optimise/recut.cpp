// Re-cutting a design with new tier angles: each tier's distance from the
// meets by least squares, the girdle's kept, the stone cut anew tier by tier.
#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "files/files.h"
#include "listing/listing.h"
#include "optimise/optimise.h"

// cut_tier cuts a tier tilted less than this (radians) as one horizontal facet.
constexpr double HORIZONTAL_TILT = 0.001;
constexpr double ANGLE_DIGITS = 1e9;  // per degree
// The steepest a tier may be set to either way, degrees: at 90 a crown and a
// pavilion tier would be one.
constexpr double MAX_SET_ANGLE = 89.9;
// A normal this close to horizontal is a girdle facet at 90 degrees (rounding
// of the text project's cosine of 90 degrees is far below it).
constexpr double GIRDLE_NZ = 1e-9;
// Cutting the tiers anew at their own angles must give back every plane this
// closely (relative to the coefficient) for the design to be re-cut.
constexpr double SAME_PLANE = 1e-9;
// Directions of the distances that the meets fix less than this, relative to
// the strongest, are left as they are.
constexpr double RANK_THRESHOLD = 1e-10;
// A meet's condition on the distances weaker than this is rounding: the
// mirror-image meets hold at any distance, and their rows cancel to about 1e-15.
constexpr double NO_CONDITION = 1e-9;

std::string tier_label(const RecutTier& tier)
{
    return tier.name.empty() ? formatted("%d", tier.tier) : tier.name;
}

std::vector<double> start_angles(const RecutPlan& plan)
{
    std::vector<double> angles;
    for (const RecutTier& t : plan.tiers)
        angles.push_back(t.angle);
    return angles;
}

// A tier as its first facet shows it.
static RecutTier tier_of(const Stone& stone, const Facet& f)
{
    RecutTier t;
    t.tier = f.tier;
    t.name = tier_index_and_name(stone, f).name;
    double r = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    double tilt = facet_tilt(f.a, f.b, f.c);
    // Rounded far below any angle a cutter sets, so that a tier read as
    // 42.00 is listed as 42 and not 42.000000000000014.
    t.angle = std::round(tilt * 180 / M_PI * ANGLE_DIGITS) / ANGLE_DIGITS;
    t.distance = 1 / r;
    t.side = f.c < 0 ? -1 : 1;
    t.horizontal = std::fabs(tilt) < HORIZONTAL_TILT;
    // cut_tier cuts a mirrored tier's reflection first, at minus its azimuth:
    // starting from minus the first facet's azimuth gives the facets back in
    // their order.
    double first = facet_azimuth(f.a, f.b);
    double half_step = M_PI / stone.symmetry;
    bool mirrored = stone.mirror && !t.horizontal && !on_mirror_line(first, half_step);
    t.azimuth = mirrored && first > 0 ? TWO_PI - first : first;
    t.kept = false;
    return t;
}

// The unit normal of facet i at angle (degrees) for its tier.
static Eigen::Vector3d normal_at(const RecutPlan& plan, int i, double angle)
{
    const RecutTier& t = plan.tiers[plan.facet_tier[i]];
    double theta = angle * M_PI / 180, psi = plan.facet_azimuth[i];
    return t.side * Eigen::Vector3d(std::sin(psi) * std::sin(theta),
                                    std::cos(psi) * std::sin(theta), std::cos(theta));
}

// True when each tier's facets in from and to have the same planes.
static bool same_tiers(const Stone& from, const Stone& to, const RecutPlan& plan, int& differing)
{
    auto close = [](double p, double q) {
        return std::fabs(p - q) <= SAME_PLANE * std::fmax(1, std::fabs(p));
    };
    for (size_t k = 0; k < plan.tiers.size(); k++) {
        differing = static_cast<int>(k);
        std::vector<const Facet*> old_facets, new_facets;
        for (const Facet* f = from.first; f; f = f->next)
            if (f->tier == plan.tiers[k].tier)
                old_facets.push_back(f);
        int16_t cut_number = static_cast<int16_t>(k + 1);  // the re-cut numbers tiers from 1
        for (const Facet* f = to.first; f; f = f->next)
            if (f->tier == cut_number)
                new_facets.push_back(f);
        if (old_facets.size() != new_facets.size())
            return false;
        for (size_t i = 0; i < old_facets.size(); i++) {
            const Facet& p = *old_facets[i];
            const Facet& q = *new_facets[i];
            if (!close(p.a, q.a) || !close(p.b, q.b) || !close(p.c, q.c))
                return false;
        }
    }
    return true;
}

RecutResult plan_recut(const Stone& stone, RecutPlan& plan, std::string& message)
{
    plan = RecutPlan();
    plan.symmetry = stone.symmetry;
    plan.mirror = stone.mirror;
    plan.gear_teeth = stone.gear_teeth;
    plan.bottom_index = stone.bottom_index;
    plan.refractive_index = stone.refractive_index;
    plan.width = stone_width(stone);
    std::vector<int> place_of_tier(INT16_MAX + 1, -1);
    int kept = -1;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0) {
            message = "A facet outside every tier cannot be re-cut";
            return RECUT_NOT_TIERED;
        }
        if (place_of_tier[f->tier] < 0) {
            place_of_tier[f->tier] = static_cast<int>(plan.tiers.size());
            plan.tiers.push_back(tier_of(stone, *f));
            const RecutTier& t = plan.tiers.back();
            double nz = f->c * t.distance;
            if (std::fabs(nz) < GIRDLE_NZ && (kept < 0 || t.distance > plan.tiers[kept].distance))
                kept = place_of_tier[f->tier];
        }
        plan.facet_tier.push_back(place_of_tier[f->tier]);
        plan.facet_azimuth.push_back(facet_azimuth(f->a, f->b));
    }
    if (kept >= 0)
        plan.tiers[kept].kept = true;
    plan.meets = stone_meets(stone);
    for (const Meet& meet : plan.meets) {
        Eigen::Vector3d p(meet.point.x, meet.point.y, meet.point.z);
        for (int i : meet.facets) {
            const RecutTier& t = plan.tiers[plan.facet_tier[i]];
            plan.start_residual.push_back(normal_at(plan, i, t.angle).dot(p) - t.distance);
        }
    }
    // Only a design that its tiers, cut anew, give back can be re-cut.
    Stone trial;
    RecutReport report;
    int differing = 0;
    if (recut(plan, start_angles(plan), trial, report) != RECUT_DONE ||
        !same_tiers(stone, trial, plan, differing)) {
        int named = report.result != RECUT_DONE ? report.tier : differing;
        message = "Tier " + tier_label(plan.tiers[named]) +
                  " cannot be re-cut: its facets are not the copies its angle, index and the "
                  "symmetry give";
        return RECUT_NOT_TIERED;
    }
    return RECUT_DONE;
}

static RecutResult refuse(RecutReport& report, RecutResult result, int tier,
                          const std::string& message)
{
    report.result = result;
    report.tier = tier;
    report.message = message;
    return result;
}

// The angle the tier may take: its own, or one on its side of the girdle,
// sloped, within the range.
static bool angle_allowed(const RecutTier& t, double angle)
{
    if (angle == t.angle)
        return true;
    return std::isfinite(angle) && !t.horizontal && std::fabs(angle) <= MAX_SET_ANGLE &&
           angle * t.side > 0 && std::fabs(angle) * M_PI / 180 >= HORIZONTAL_TILT;
}

// One meet's planes at the new angles.
struct MeetRows {
    Eigen::MatrixXd normals;     // k x 3, unit
    Eigen::MatrixXd projection;  // k x k, onto the complement of the normals' span
    Eigen::VectorXd target;      // each plane's h + r, at the start distances until solved
    Eigen::Vector3d point;       // the point nearest to the planes, likewise
    Eigen::MatrixXd point_move;  // 3 x free: how the point moves with the free distances
};

// The meets on a tier that keeps its distance are where the tiers cut after
// it are placed: they move this much less readily than the others.
constexpr double FIXED_MEET_WEIGHT = 1000;

// True when one of the meet's facets is of the kept girdle or a held tier
// (holds: per free tier in order).
static bool on_fixed_tier(const RecutPlan& plan, const Meet& meet, const std::vector<bool>& holds)
{
    for (int f : meet.facets) {
        int t = plan.facet_tier[f], column = 0;
        if (plan.tiers[t].kept)
            return true;
        for (int u = 0; u < t; u++)
            column += !plan.tiers[u].kept;
        if (holds[column])
            return true;
    }
    return false;
}

// The change of the free distances that keeps the meets: a * change = rhs
// by least squares. Where the meets leave a choice (a brilliant's crown
// height, say), the tiers cut before the first that changes keep their
// distances, as a cutter re-cutting from that tier on keeps what is already
// cut, earlier ones first; what is still free then moves the meets' points
// least, those on tiers that keep their distances far less than the rest.
static Eigen::VectorXd least_change(const Eigen::MatrixXd& a, const Eigen::VectorXd& rhs,
                                    const std::vector<bool>& holds, const RecutPlan& plan,
                                    const std::vector<MeetRows>& meets)
{
    const int free = static_cast<int>(a.cols());
    if (a.rows() == 0 || free == 0 || a.colwise().norm().maxCoeff() <= NO_CONDITION)
        return Eigen::VectorXd::Zero(free);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    svd.setThreshold(std::fmax(RANK_THRESHOLD, NO_CONDITION / svd.singularValues()[0]));
    Eigen::VectorXd change = svd.solve(rhs);
    Eigen::MatrixXd freedom = svd.matrixV().rightCols(free - svd.rank());
    for (int t = 0; t < free && freedom.cols() > 0; t++) {
        Eigen::RowVectorXd z = freedom.row(t);
        double strength = z.squaredNorm();
        if (!holds[t] || strength <= NO_CONDITION * NO_CONDITION)
            continue;
        change -= freedom * z.transpose() * (change[t] / strength);
        freedom -= freedom * z.transpose() * z / strength;
    }
    if (freedom.cols() == 0 || freedom.norm() <= NO_CONDITION)
        return change;
    const int count = static_cast<int>(meets.size());
    Eigen::MatrixXd move(3 * count, free);
    Eigen::VectorXd moved(3 * count);
    for (int m = 0; m < count; m++) {
        const Vec3& start = plan.meets[m].point;
        double weight = on_fixed_tier(plan, plan.meets[m], holds) ? FIXED_MEET_WEIGHT : 1;
        move.middleRows(3 * m, 3) = weight * meets[m].point_move;
        moved.segment(3 * m, 3) = weight * (meets[m].point + meets[m].point_move * change -
                                            Eigen::Vector3d(start.x, start.y, start.z));
    }
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod;
    cod.setThreshold(RANK_THRESHOLD);
    cod.compute(move * freedom);
    return change - freedom * cod.solve(moved);
}

// The distances that keep the meets at the angles, by least squares: per meet
// the facets' planes n.p = h + r (r the design's own miss) through a common
// point p. The point is eliminated by projecting each meet's rows onto the
// complement of its normals' span, leaving the distances alone. Sets the
// report's distances and the meets' rows at them.
static void solve_distances(const RecutPlan& plan, const std::vector<double>& angles,
                            RecutReport& report, std::vector<MeetRows>& meets)
{
    const int tiers = static_cast<int>(plan.tiers.size());
    std::vector<int> column(tiers, -1);
    std::vector<bool> holds;  // per free tier: cut before the first tier that changes
    int free = 0;
    bool changed = false;
    for (int t = 0; t < tiers; t++) {
        changed = changed || angles[t] != plan.tiers[t].angle;
        if (!plan.tiers[t].kept) {
            column[t] = free++;
            holds.push_back(!changed);
        }
    }
    const int rows = static_cast<int>(plan.start_residual.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(rows, free);
    Eigen::VectorXd rhs(rows);
    meets.clear();
    int row = 0;
    for (const Meet& meet : plan.meets) {
        const int k = static_cast<int>(meet.facets.size());
        MeetRows m{Eigen::MatrixXd(k, 3), {}, Eigen::VectorXd(k), {}, {}};
        Eigen::MatrixXd selection = Eigen::MatrixXd::Zero(k, free);
        for (int i = 0; i < k; i++) {
            int f = meet.facets[i], t = plan.facet_tier[f];
            m.normals.row(i) = normal_at(plan, f, angles[t]).transpose();
            m.target[i] = plan.tiers[t].distance + plan.start_residual[row + i];
            if (column[t] >= 0)
                selection(i, column[t]) = 1;
        }
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(m.normals);
        Eigen::MatrixXd span = Eigen::MatrixXd(qr.householderQ()).leftCols(qr.rank());
        m.projection = Eigen::MatrixXd::Identity(k, k) - span * span.transpose();
        m.point = qr.solve(m.target);
        m.point_move = qr.solve(selection);
        a.middleRows(row, k) = m.projection * selection;
        rhs.segment(row, k) = -(m.projection * m.target);
        meets.push_back(std::move(m));
        row += k;
    }
    Eigen::VectorXd change = least_change(a, rhs, holds, plan, meets);
    report.distances.assign(tiers, 0);
    for (int t = 0; t < tiers; t++)
        report.distances[t] = plan.tiers[t].distance + (column[t] >= 0 ? change[column[t]] : 0);
    for (size_t m = 0; m < plan.meets.size(); m++) {
        meets[m].point += meets[m].point_move * change;
        for (size_t i = 0; i < plan.meets[m].facets.size(); i++) {
            int t = plan.facet_tier[plan.meets[m].facets[i]];
            meets[m].target[i] += report.distances[t] - plan.tiers[t].distance;
        }
    }
}

// The largest distance of a meet's point from one of its planes, in units
// of the width, and that plane's tier.
static double largest_gap(const RecutPlan& plan, const std::vector<MeetRows>& meets, int& farthest)
{
    double largest = 0;
    for (size_t m = 0; m < meets.size(); m++) {
        Eigen::VectorXd miss = meets[m].projection * meets[m].target;
        for (int i = 0; i < miss.size(); i++) {
            double gap = std::fabs(miss[i]) / plan.width;
            if (gap > largest) {
                largest = gap;
                farthest = plan.facet_tier[plan.meets[m].facets[i]];
            }
        }
    }
    return largest;
}

// The farthest a meet's point lies outside a facet that is not one of its
// own, in units of the width, and that facet's tier: a meet cut away by
// another facet is no corner of the stone.
static double largest_cut_away(const RecutPlan& plan, const std::vector<double>& angles,
                               const std::vector<double>& distances,
                               const std::vector<MeetRows>& meets, int& farthest)
{
    const int facets = static_cast<int>(plan.facet_tier.size());
    std::vector<Eigen::Vector3d> normals(facets);
    for (int i = 0; i < facets; i++)
        normals[i] = normal_at(plan, i, angles[plan.facet_tier[i]]);
    double largest = 0;
    for (size_t m = 0; m < meets.size(); m++) {
        const Eigen::Vector3d& p = meets[m].point;
        const std::vector<int>& own = plan.meets[m].facets;
        for (int i = 0; i < facets; i++) {
            double outside = (normals[i].dot(p) - distances[plan.facet_tier[i]]) / plan.width;
            if (outside > largest && !std::binary_search(own.begin(), own.end(), i)) {
                largest = outside;
                farthest = plan.facet_tier[i];
            }
        }
    }
    return largest;
}

static RecutResult refuse_gap(RecutReport& report, const RecutPlan& plan, double gap, int tier)
{
    report.largest_gap = std::fmax(report.largest_gap, gap);
    return refuse(report, RECUT_GAP, tier,
                  formatted("Meets cannot be kept: gap %.3g at tier %s", gap,
                            tier_label(plan.tiers[tier]).c_str()));
}

RecutResult recut(const RecutPlan& plan, const std::vector<double>& angles, Stone& out,
                  RecutReport& report)
{
    report = RecutReport();
    const int tiers = static_cast<int>(plan.tiers.size());
    for (int t = 0; t < tiers; t++)
        if (!angle_allowed(plan.tiers[t], angles[t]))
            return refuse(report, RECUT_BAD_ANGLE, t,
                          "Bad angle for tier " + tier_label(plan.tiers[t]));
    std::vector<MeetRows> meets;
    solve_distances(plan, angles, report, meets);
    int farthest = -1;
    report.largest_gap = largest_gap(plan, meets, farthest);
    if (report.largest_gap > MEET_GAP)
        return refuse_gap(report, plan, report.largest_gap, farthest);
    clear_stone(out);
    out.symmetry = plan.symmetry;
    out.mirror = plan.mirror;
    out.gear_teeth = plan.gear_teeth;
    out.bottom_index = plan.bottom_index;
    out.refractive_index = plan.refractive_index;
    out.time_lapse = 0;
    out.hooks = silent_hooks();
    out.hooks.show_message = [](const char*) {};  // a refused tier is reported as vanishing
    for (int t = 0; t < tiers; t++) {
        const RecutTier& tier = plan.tiers[t];
        if (report.distances[t] <= 0 ||
            cut_tier(out, tier.azimuth, angles[t] * M_PI / 180, tier.side * report.distances[t],
                     tier.name.empty() ? nullptr : tier.name.c_str()) == ADD_REFUSED)
            return refuse(report, RECUT_VANISHES, t,
                          "Tier " + tier_label(tier) + " vanishes at these angles");
    }
    if (out.cutoff_count)
        purge_cut_off(out);
    std::vector<int> cut(tiers, 0);
    for (const Facet* f = out.first; f; f = f->next)
        if (has_polygon(*f))
            cut[f->tier - 1] = 1;
    for (int t = 0; t < tiers; t++)
        if (!cut[t])
            return refuse(report, RECUT_VANISHES, t,
                          "Tier " + tier_label(plan.tiers[t]) + " vanishes at these angles");
    double cut_away = largest_cut_away(plan, angles, report.distances, meets, farthest);
    if (cut_away > MEET_GAP)
        return refuse_gap(report, plan, cut_away, farthest);
    return RECUT_DONE;
}

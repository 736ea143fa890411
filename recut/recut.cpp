// Re-cutting a design with new tier angles: each tier's distance from the
// meets by least squares, the girdle's kept, the stone cut anew tier by tier.
#include <algorithm>
#include <cmath>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include "files/files.h"
#include "listing/listing.h"
#include "recut/recut.h"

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
// A step whose parts of a degree come this close to a whole number is that
// number of parts (0.01 is not exactly a hundredth).
constexpr double WHOLE_PARTS = 1e-12;
// A tier this close to 90 degrees (either way) is a girdle tier: it never
// follows.
constexpr double GIRDLE_ANGLE = 1e-6;
// The pull of the meets' start points in the first solve: small beside the
// meets' conditions, enough to pick where they leave a choice the followers'
// angles that keep each meet where the earlier tiers left it, as a tier cut
// to its meets on the bench is; the angles' own pull, a tenth of it, keeps
// a follower that no meet moves where it is.
constexpr double FOLLOW_WEIGHT = 1e-3;
constexpr double FOLLOW_ANGLE_PULL = 0.1;
// The solves stop when a step changes the misses or the unknowns less, and
// after this many evaluations.
constexpr double FOLLOW_TOLERANCE = 1e-15;
constexpr int FOLLOW_EVALUATIONS = 400;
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

std::vector<double> angles_on_grid(const std::vector<double>& angles, const std::vector<int>& tiers,
                                   double step)
{
    std::vector<double> on = angles;
    if (step <= 0)
        return on;
    // A step of a whole number of parts of a degree divides, so that 41.5 on
    // 0.01 is 4150 / 100 and not 4150 * 0.01 = 41.50000000000001.
    const double parts = std::round(1 / step);
    const bool whole = std::fabs(parts * step - 1) < WHOLE_PARTS;
    for (int t : tiers)
        on[t] = whole ? std::round(angles[t] * parts) / parts : std::round(angles[t] / step) * step;
    return on;
}

double gap_allowed(double step)
{
    return step > 0 ? GRID_GAP : EXACT_GAP;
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
        // With nothing free (no angle changes) there is nothing to solve: Eigen
        // does not define products and solves of no columns.
        m.point_move = Eigen::MatrixXd::Zero(3, free);
        if (free > 0) {
            m.point_move = qr.solve(selection);
            a.middleRows(row, k) = m.projection * selection;
        }
        rhs.segment(row, k) = -(m.projection * m.target);
        meets.push_back(std::move(m));
        row += k;
    }
    Eigen::VectorXd change = least_change(a, rhs, holds, plan, meets);
    report.distances.assign(tiers, 0);
    for (int t = 0; t < tiers; t++)
        report.distances[t] = plan.tiers[t].distance + (column[t] >= 0 ? change[column[t]] : 0);
    for (size_t m = 0; m < plan.meets.size(); m++) {
        if (free > 0)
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

// Each tier's part in a re-cut: set where its angle changes; follows where
// it is on the side of the girdle of a set tier, shares a meet with a set or
// following tier and is neither pinned, the girdle, nor a table or culet.
static std::vector<int> tier_roles(const RecutPlan& plan, const std::vector<double>& angles,
                                   const std::vector<int>& pinned)
{
    const int tiers = static_cast<int>(plan.tiers.size());
    std::vector<int> roles(tiers, ROLE_KEPT);
    bool side_set[3] = {false, false, false};  // by side + 1
    for (int t = 0; t < tiers; t++)
        if (angles[t] != plan.tiers[t].angle) {
            roles[t] = ROLE_SET;
            side_set[plan.tiers[t].side + 1] = true;
        }
    auto may_follow = [&](int t) {
        const RecutTier& tier = plan.tiers[t];
        return roles[t] == ROLE_KEPT && side_set[tier.side + 1] && !tier.horizontal &&
               std::fabs(std::fabs(tier.angle) - 90) > GIRDLE_ANGLE &&
               std::find(pinned.begin(), pinned.end(), t) == pinned.end();
    };
    for (bool grown = true; grown;) {
        grown = false;
        for (const Meet& meet : plan.meets) {
            bool moving = false;
            for (int f : meet.facets)
                moving = moving || roles[plan.facet_tier[f]] != ROLE_KEPT;
            for (int f : meet.facets)
                if (moving && may_follow(plan.facet_tier[f])) {
                    roles[plan.facet_tier[f]] = ROLE_FOLLOWS;
                    grown = true;
                }
        }
    }
    return roles;
}

// The meets' conditions on the followers' angles, the distances of the tiers
// on the changed sides and the meets' points: per facet of each meet that
// holds one of them, n(angle) . p - (h + r), r the design's own miss; and,
// weighed, how far each follower's angle (radians) and each meet's point
// (stone units) moved from its start.
struct FollowProblem {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const RecutPlan& plan;
    std::vector<int> angle_of = {}, distance_of = {};  // per tier: place in x, -1 when fixed
    std::vector<int> meets = {};                       // places in plan.meets
    std::vector<int> point_of = {};                    // per meet in meets: place of p in x
    std::vector<int> residual_of = {};   // per meet in meets: its first miss in plan order
    std::vector<double> weight_of = {};  // per meet in meets: the root of the copies it stands for
    std::vector<double> start = {};      // per tier: angle (radians) and distance fixed
    std::vector<double> start_distance = {};
    int unknowns = 0, rows = 0;
    double weight = 0;

    int inputs() const { return unknowns; }
    int values() const { return rows; }

    double angle(const Eigen::VectorXd& x, int t) const
    {
        return angle_of[t] >= 0 ? x[angle_of[t]] : start[t];
    }
    double distance(const Eigen::VectorXd& x, int t) const
    {
        return distance_of[t] >= 0 ? x[distance_of[t]] : start_distance[t];
    }
    Eigen::Vector3d normal(int f, double theta, bool derivative) const
    {
        const RecutTier& tier = plan.tiers[plan.facet_tier[f]];
        double psi = plan.facet_azimuth[f];
        double s = derivative ? std::cos(theta) : std::sin(theta);
        double c = derivative ? -std::sin(theta) : std::cos(theta);
        return tier.side * Eigen::Vector3d(std::sin(psi) * s, std::cos(psi) * s, c);
    }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& miss) const
    {
        miss.resize(rows);
        int row = 0;
        for (size_t m = 0; m < meets.size(); m++) {
            const Meet& meet = plan.meets[meets[m]];
            Eigen::Vector3d p = x.segment<3>(point_of[m]);
            for (size_t i = 0; i < meet.facets.size(); i++) {
                int f = meet.facets[i], t = plan.facet_tier[f];
                miss[row++] =
                    weight_of[m] * (normal(f, angle(x, t), false).dot(p) - distance(x, t) -
                                    plan.start_residual[residual_of[m] + i]);
            }
        }
        for (size_t t = 0; t < angle_of.size(); t++)
            if (angle_of[t] >= 0)
                miss[row++] = FOLLOW_ANGLE_PULL * weight * (x[angle_of[t]] - start[t]);
        for (size_t m = 0; m < meets.size(); m++) {
            const Vec3& p = plan.meets[meets[m]].point;
            miss.segment<3>(row) = weight_of[m] * weight *
                                   (x.segment<3>(point_of[m]) - Eigen::Vector3d(p.x, p.y, p.z));
            row += 3;
        }
        return 0;
    }
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const
    {
        jacobian = Eigen::MatrixXd::Zero(rows, unknowns);
        int row = 0;
        for (size_t m = 0; m < meets.size(); m++) {
            const Meet& meet = plan.meets[meets[m]];
            Eigen::Vector3d p = x.segment<3>(point_of[m]);
            const double w = weight_of[m];
            for (size_t i = 0; i < meet.facets.size(); i++, row++) {
                int f = meet.facets[i], t = plan.facet_tier[f];
                jacobian.block<1, 3>(row, point_of[m]) =
                    w * normal(f, angle(x, t), false).transpose();
                if (angle_of[t] >= 0)
                    jacobian(row, angle_of[t]) = w * normal(f, angle(x, t), true).dot(p);
                if (distance_of[t] >= 0)
                    jacobian(row, distance_of[t]) = -w;
            }
        }
        for (size_t t = 0; t < angle_of.size(); t++)
            if (angle_of[t] >= 0)
                jacobian(row++, angle_of[t]) = FOLLOW_ANGLE_PULL * weight;
        for (size_t m = 0; m < meets.size(); m++) {
            jacobian.block<3, 3>(row, point_of[m]) =
                weight_of[m] * weight * Eigen::Matrix3d::Identity();
            row += 3;
        }
        return 0;
    }
};

// A meet's copy under the design's symmetry lies this close to where the
// turn or mirror puts the meet (units of the width; radians for the facets'
// azimuths): rounding, far below any gap a re-cut leaves.
constexpr double COPY_TOLERANCE = 1e-9;

// True when meet m is meet r turned by turn radians about the axis, after
// mirroring across the plane x = 0 where mirrored: its point and each of its
// facets, tier by tier.
static bool meet_copy(const RecutPlan& plan, const Meet& r, const Meet& m, double turn,
                      bool mirrored)
{
    if (r.facets.size() != m.facets.size())
        return false;
    const double x = mirrored ? -r.point.x : r.point.x, y = r.point.y;
    const double c = std::cos(turn), s = std::sin(turn);
    if (std::hypot(x * c + y * s - m.point.x, y * c - x * s - m.point.y, r.point.z - m.point.z) >
        COPY_TOLERANCE * plan.width)
        return false;
    for (int f : r.facets) {
        const double azimuth = (mirrored ? -plan.facet_azimuth[f] : plan.facet_azimuth[f]) + turn;
        bool found = false;
        for (int g : m.facets) {
            const double apart = std::remainder(plan.facet_azimuth[g] - azimuth, TWO_PI);
            found = found ||
                    (plan.facet_tier[g] == plan.facet_tier[f] && std::fabs(apart) < COPY_TOLERANCE);
        }
        if (!found)
            return false;
    }
    return true;
}

// Per meet of the plan, how many meets (itself and its copies later in the
// list) it stands for; 0 for a copy of one before it. A copy's conditions
// are the same as its original's, the tiers' angles and distances being
// the same for every copy of a facet.
static std::vector<int> meet_copies(const RecutPlan& plan)
{
    const int count = static_cast<int>(plan.meets.size());
    std::vector<int> copies(count, 1);
    for (int m = 0; m < count; m++)
        for (int r = 0; r < m && copies[m] > 0; r++) {
            if (copies[r] == 0)
                continue;
            for (int k = 0; k < plan.symmetry && copies[m] > 0; k++)
                for (bool mirrored : {false, true})
                    if ((!mirrored || plan.mirror) && copies[m] > 0 &&
                        meet_copy(plan, plan.meets[r], plan.meets[m], TWO_PI * k / plan.symmetry,
                                  mirrored)) {
                        copies[r]++;
                        copies[m] = 0;
                    }
        }
    return copies;
}

// The followers' angles (degrees) and the distances on the changed sides
// that keep every meet, into the report, by nonlinear least squares from the
// design's own values: first drawn towards their start angles, so that where
// the meets leave a choice they move least, then without, to close the
// meets. The other tiers keep their angles and distances.
static void follow(const RecutPlan& plan, const std::vector<double>& angles, RecutReport& report)
{
    const std::vector<int>& roles = report.roles;
    const int tiers = static_cast<int>(plan.tiers.size());
    FollowProblem problem{plan};
    problem.angle_of.assign(tiers, -1);
    problem.distance_of.assign(tiers, -1);
    bool side_moving[3] = {false, false, false};
    for (int t = 0; t < tiers; t++)
        if (roles[t] != ROLE_KEPT)
            side_moving[plan.tiers[t].side + 1] = true;
    for (int t = 0; t < tiers; t++) {
        problem.start.push_back(angles[t] * M_PI / 180);
        problem.start_distance.push_back(plan.tiers[t].distance);
        if (roles[t] == ROLE_FOLLOWS)
            problem.angle_of[t] = problem.unknowns++;
        if (side_moving[plan.tiers[t].side + 1] && !plan.tiers[t].kept)
            problem.distance_of[t] = problem.unknowns++;
    }
    // A copy's conditions are its original's: solved once, weighed by the
    // copies, the least squares are those of every meet.
    const std::vector<int> copies = meet_copies(plan);
    int residual = 0;
    for (size_t m = 0; m < plan.meets.size(); m++) {
        const Meet& meet = plan.meets[m];
        bool free = false;
        for (int f : meet.facets) {
            int t = plan.facet_tier[f];
            free = free || problem.angle_of[t] >= 0 || problem.distance_of[t] >= 0;
        }
        if (free && copies[m] > 0) {
            problem.meets.push_back(static_cast<int>(m));
            problem.point_of.push_back(problem.unknowns);
            problem.residual_of.push_back(residual);
            problem.weight_of.push_back(std::sqrt(copies[m]));
            problem.unknowns += 3;
            problem.rows += static_cast<int>(meet.facets.size()) + 3;
        }
        residual += static_cast<int>(meet.facets.size());
    }
    for (int t = 0; t < tiers; t++)
        problem.rows += problem.angle_of[t] >= 0;
    Eigen::VectorXd x(problem.unknowns);
    for (int t = 0; t < tiers; t++) {
        if (problem.angle_of[t] >= 0)
            x[problem.angle_of[t]] = problem.start[t];
        if (problem.distance_of[t] >= 0)
            x[problem.distance_of[t]] = plan.tiers[t].distance;
    }
    for (size_t m = 0; m < problem.meets.size(); m++) {
        const Vec3& p = plan.meets[problem.meets[m]].point;
        x.segment<3>(problem.point_of[m]) = Eigen::Vector3d(p.x, p.y, p.z);
    }
    for (double weight : {FOLLOW_WEIGHT, 0.0}) {
        problem.weight = weight;
        Eigen::LevenbergMarquardt<FollowProblem> solver(problem);
        solver.parameters.xtol = FOLLOW_TOLERANCE;
        solver.parameters.ftol = FOLLOW_TOLERANCE;
        solver.parameters.maxfev = FOLLOW_EVALUATIONS;
        solver.minimize(x);
    }
    report.angles = angles;
    report.distances.clear();
    for (int t = 0; t < tiers; t++) {
        if (problem.angle_of[t] >= 0)
            report.angles[t] =
                std::round(x[problem.angle_of[t]] * 180 / M_PI * ANGLE_DIGITS) / ANGLE_DIGITS;
        report.distances.push_back(problem.distance(x, t));
    }
}

// The meets' rows at the angles and distances given.
static void rows_at(const RecutPlan& plan, const std::vector<double>& angles,
                    const std::vector<double>& distances, std::vector<MeetRows>& meets)
{
    meets.clear();
    int row = 0;
    for (const Meet& meet : plan.meets) {
        const int k = static_cast<int>(meet.facets.size());
        MeetRows m{Eigen::MatrixXd(k, 3), {}, Eigen::VectorXd(k), {}, {}};
        for (int i = 0; i < k; i++) {
            int f = meet.facets[i], t = plan.facet_tier[f];
            m.normals.row(i) = normal_at(plan, f, angles[t]).transpose();
            m.target[i] = distances[t] + plan.start_residual[row + i];
        }
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(m.normals);
        Eigen::MatrixXd span = Eigen::MatrixXd(qr.householderQ()).leftCols(qr.rank());
        m.projection = Eigen::MatrixXd::Identity(k, k) - span * span.transpose();
        m.point = qr.solve(m.target);
        meets.push_back(std::move(m));
        row += k;
    }
}

void start_plan_stone(const RecutPlan& plan, Stone& out)
{
    clear_stone(out);
    out.symmetry = plan.symmetry;
    out.mirror = plan.mirror;
    out.gear_teeth = plan.gear_teeth;
    out.bottom_index = plan.bottom_index;
    out.refractive_index = plan.refractive_index;
    out.time_lapse = false;
    out.hooks = silent_hooks();
    // A tier that cannot be cut is the caller's result, not a message.
    out.hooks.show_message = [](const char*) {};
}

// Cuts the design at the report's angles and distances, the meets' rows at
// them, into out; refuses as recut says.
static RecutResult cut_design(const RecutPlan& plan, const std::vector<MeetRows>& meets,
                              double max_gap, Stone& out, RecutReport& report)
{
    const int tiers = static_cast<int>(plan.tiers.size());
    const std::vector<double>& angles = report.angles;
    int farthest = -1;
    report.largest_gap = largest_gap(plan, meets, farthest);
    if (report.largest_gap > max_gap)
        return refuse_gap(report, plan, report.largest_gap, farthest);
    const int most_open = farthest;
    start_plan_stone(plan, out);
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
    if (cut_away > max_gap)
        return refuse_gap(report, plan, cut_away, farthest);
    // Meets left open beyond rounding may have come apart into corners of
    // fewer facets, which no measure of the stone's corners sees: each meet
    // must still be one, open by no more than its own gap and the new one.
    if (report.largest_gap > EXACT_GAP &&
        stone_meets(out, max_gap + MEET_GAP).size() < plan.meets.size())
        return refuse_gap(report, plan, report.largest_gap, most_open);
    return RECUT_DONE;
}

// The plan with every tier on a side of the girdle where no angle changes
// kept as well: a change on one side moves nothing on the other.
static RecutPlan with_sides_kept(const RecutPlan& plan, const std::vector<double>& angles)
{
    RecutPlan local = plan;
    bool changed[3] = {false, false, false};  // by side + 1
    for (size_t t = 0; t < plan.tiers.size(); t++)
        changed[plan.tiers[t].side + 1] |= angles[t] != plan.tiers[t].angle;
    for (RecutTier& tier : local.tiers)
        tier.kept = tier.kept || !changed[tier.side + 1];
    return local;
}

RecutResult recut(const RecutPlan& whole_plan, const std::vector<double>& set_angles, Stone& out,
                  RecutReport& report, double max_gap, const std::vector<int>& pinned)
{
    const RecutPlan plan = with_sides_kept(whole_plan, set_angles);
    report = RecutReport();
    const int tiers = static_cast<int>(plan.tiers.size());
    for (int t = 0; t < tiers; t++)
        if (!angle_allowed(plan.tiers[t], set_angles[t]))
            return refuse(report, RECUT_BAD_ANGLE, t,
                          "Bad angle for tier " + tier_label(plan.tiers[t]));
    report.roles = tier_roles(plan, set_angles, pinned);
    report.angles = set_angles;
    std::vector<MeetRows> meets;
    solve_distances(plan, report.angles, report, meets);
    if (cut_design(plan, meets, max_gap, out, report) == RECUT_DONE ||
        std::count(report.roles.begin(), report.roles.end(), ROLE_FOLLOWS) == 0)
        return report.result;
    // The distances alone cannot keep the meets, or keep them where a tier
    // vanishes: the followers' angles move, as little as the meets allow.
    const RecutReport alone = report;
    follow(plan, set_angles, report);
    for (int t = 0; t < tiers; t++)
        if (!angle_allowed(plan.tiers[t], report.angles[t])) {
            report = alone;
            return report.result;
        }
    rows_at(plan, report.angles, report.distances, meets);
    report.result = RECUT_DONE;
    report.message.clear();
    if (cut_design(plan, meets, max_gap, out, report) != RECUT_DONE)
        report = alone;
    return report.result;
}

double plan_meets_gap(const RecutPlan& plan, const std::vector<Vec3>& normals,
                      const std::vector<double>& distances, int& widest)
{
    widest = -1;
    double largest = 0;
    for (size_t m = 0; m < plan.meets.size(); m++) {
        std::vector<Vec3> n;
        std::vector<double> h;
        for (int f : plan.meets[m].facets) {
            n.push_back(normals[f]);
            h.push_back(distances[f]);
        }
        Vec3 point;
        double gap;
        if (planes_gap(n, h, point, gap) && gap / plan.width > largest) {
            largest = gap / plan.width;
            widest = static_cast<int>(m);
        }
    }
    return largest;
}

double design_meets_gap(const RecutPlan& plan, const std::vector<double>& angles,
                        const Stone& stone)
{
    const int facets = static_cast<int>(plan.facet_tier.size());
    std::vector<Vec3> normals(facets, {0, 0, 1});
    std::vector<double> distances(facets, 0);
    for (int i = 0; i < facets; i++) {
        const Eigen::Vector3d want = normal_at(plan, i, angles[plan.facet_tier[i]]);
        double nearest = -HUGE_VAL;
        for (const Facet* f = stone.first; f; f = f->next) {
            const double r = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
            const Vec3 n = {f->a / r, f->b / r, f->c / r};
            const double along = n.x * want.x() + n.y * want.y() + n.z * want.z();
            if (has_polygon(*f) && along > nearest) {
                nearest = along;
                normals[i] = n;
                distances[i] = 1 / r;
            }
        }
    }
    int widest;
    return plan_meets_gap(plan, normals, distances, widest) * plan.width / stone_width(stone);
}

RecutResult recut_on_grid(const RecutPlan& plan, const std::vector<double>& angles, double step,
                          double max_gap, std::vector<int> pinned, Stone& out, RecutReport& report)
{
    if (recut(plan, angles, out, report, max_gap, pinned) != RECUT_DONE || step <= 0)
        return report.result;
    std::vector<int> moved;
    for (size_t t = 0; t < plan.tiers.size(); t++)
        if (report.roles[t] == ROLE_FOLLOWS && report.angles[t] != plan.tiers[t].angle)
            moved.push_back(static_cast<int>(t));
    if (moved.empty())
        return RECUT_DONE;
    const std::vector<int> roles = report.roles;
    const std::vector<double> on_grid = angles_on_grid(report.angles, moved, step);
    pinned.insert(pinned.end(), moved.begin(), moved.end());
    if (recut(plan, on_grid, out, report, max_gap, pinned) == RECUT_DONE)
        report.roles = roles;
    return report.result;
}

RecutResult recut_set_tiers(const RecutPlan& plan, const std::vector<double>& angles,
                            const std::vector<int>& set_tiers, const std::vector<int>& pinned,
                            double step, Stone& out, RecutReport& report)
{
    // A tier set to its own angle stays there.
    std::vector<int> kept = set_tiers;
    kept.insert(kept.end(), pinned.begin(), pinned.end());
    return recut_on_grid(plan, angles_on_grid(angles, set_tiers, step), step, gap_allowed(step),
                         kept, out, report);
}

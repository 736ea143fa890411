// Facet planes from an angle, an index and points, and the pending cut that
// collects those inputs until they suffice.
#include <cmath>
#include <cstdio>
#include <utility>

#include "stone/stone.h"

// Below 45 degrees the first facet of a design touches the top or bottom
// of the unit sphere; steeper, its side.
constexpr double STEEP_ANGLE = 45;
// Two points this close in height cannot fix a tilt for a given index.
constexpr double SAME_Z = 0.01;
// x this close to 0 for both points: the index construction swaps x and y.
constexpr double NEAR_ZERO_X = 0.01;
// An azimuth this close (radians) to the y axis makes tan blow up: swap x and y.
constexpr double NEAR_Y_AXIS = 0.3;
// A solved plane this small (squared) lies impossibly far out.
constexpr double TINY_PLANE = 0.0001;
// Within this many degrees of vertical a facet is made vertical through both points.
constexpr double NEAR_VERTICAL = 1;

static void show(const char* text, Stone& stone)
{
    stone.hooks.show_message(text);
}

static double azimuth_of_index(const Stone& stone, double index)
{
    // Index bottom_index lies at azimuth 0. With 96 teeth and bottom_index 0, index 24 gives 24 *
    // 2 pi / 96 = pi / 2, the x axis. With 0 teeth the division gives an infinity or a NaN, which
    // callers must catch.
    return (index - stone.bottom_index) * TWO_PI / stone.gear_teeth;
}

// cos theta slightly above 1 from rounding is taken as 1.
static double tilt_of(double cos_theta)
{
    if (cos_theta > 1 && cos_theta < 1.1)
        cos_theta = 1;
    return std::acos(cos_theta);
}

// Cuts the tier of the plane; NO_TIER when cut_tier refused it.
static PlaneResult cut_plane(Stone& stone, double phi, double theta, double d)
{
    // A tier that was cut but missed the stone still counts as TIER_CUT, since its facets were
    // appended and its tier number is used up.
    return cut_tier(stone, phi, theta, d, nullptr) == ADD_REFUSED ? NO_TIER : TIER_CUT;
}

Vec3 first_point(const Stone& stone, double angle, double index)
{
    // An angle of 0 takes the top point. At 45 or steeper the point lies on the equator at the
    // facet's own azimuth, so the plane leans against the sphere's side there.
    if (std::fabs(angle) < STEEP_ANGLE)
        return {0, 0, angle < 0 ? -1.0 : 1.0};
    double phi = azimuth_of_index(stone, index);
    return {std::sin(phi), std::cos(phi), 0};
}

PlaneResult plane_at_point(Stone& stone, const Vec3& p, double index, double angle)
{
    if (angle == 0)
        index = 0;
    double phi = azimuth_of_index(stone, index);
    double theta = angle * TWO_PI / 360;
    // d is the dot product of the plane's normal and p. A negative angle may make d negative too:
    // angle -40 at (0, 0, -1) gives d = -0.77, and tier_copies divides by d, which turns the
    // normal to point down and outwards.
    double d = std::sin(theta) * std::sin(phi) * p.x + std::sin(theta) * std::cos(phi) * p.y +
               std::cos(theta) * p.z;
    return cut_plane(stone, phi, theta, d);
}

// pi/2 - phi, wrapped once into [0, 2 pi].
static double exchanged_azimuth(double phi)
{
    // Swapping x and y exchanges sine and cosine, hence pi/2 - phi. Applying it twice restores the
    // azimuth: 3.0 becomes 4.85, then 3.0 again.
    phi = M_PI / 2 - phi;
    if (phi < 0)
        phi += TWO_PI;
    else if (phi > TWO_PI)
        phi -= TWO_PI;
    return phi;
}

// Solves u*x + v*y + w*z = 1 for a plane through both points whose u/v is tan phi. Putting u = t*v
// leaves two equations in v and w, and u then follows from one of the points.
PlaneResult plane_two_points_index(Stone& stone, const Vec3 points[], double index)
{
    double px[2] = {points[0].x, points[1].x}, py[2] = {points[0].y, points[1].y};
    double phi = azimuth_of_index(stone, index);
    // This test must come before the loops below, because adding or subtracting a turn never
    // brings an infinite azimuth into range.
    if (!std::isfinite(phi)) {
        show("Can't make facet: through center", stone);
        return NO_TIER;
    }
    while (phi < 0)
        phi += TWO_PI;
    while (phi >= TWO_PI)
        phi -= TWO_PI;
    int flipped = std::fabs(phi) < NEAR_Y_AXIS || std::fabs(phi - M_PI) < NEAR_Y_AXIS ||
                  (std::fabs(px[0]) < NEAR_ZERO_X && std::fabs(px[1]) < NEAR_ZERO_X);
    // If both x are near 0, u could not be found by dividing by x. The azimuth and both points
    // must be exchanged together, or they would describe different planes.
    if (flipped) {
        phi = exchanged_azimuth(phi);
        std::swap(px[0], py[0]);
        std::swap(px[1], py[1]);
    }
    double t = std::tan(phi);
    if (std::fabs(points[0].z - points[1].z) < SAME_Z) {
        show("Can't make facet: same Z", stone);
        return NO_TIER;
    }
    if (std::fabs(px[0]) < NEAR_ZERO_X && std::fabs(px[1]) < NEAR_ZERO_X) {
        show("Can't make facet: X=0", stone);
        char text[80];
        std::snprintf(text, sizeof text, "flipped = %d, theta = %.2f", flipped, phi);
        show(text, stone);
        return NO_TIER;
    }
    // The larger |z| and the larger |x| serve as divisors to limit rounding. The heights differ by
    // at least 0.01 here, so the chosen |z| is at least about 0.005.
    int k = std::fabs(points[0].z) > std::fabs(points[1].z) ? 0 : 1;
    int m = std::fabs(px[0]) > std::fabs(px[1]) ? 0 : 1;
    double v = (points[0].z - points[1].z) /
               ((py[1] + t * px[1]) * points[0].z - (py[0] + t * px[0]) * points[1].z);
    double w = (1 - v * (py[k] + t * px[k])) / points[k].z;
    double u = (1 - v * py[m] - w * points[m].z) / px[m];
    double q = u * u + v * v + w * w;
    // A zero divisor above shows up here as a q that is not finite. The lower limit of 0.0001
    // corresponds to d = 1 / sqrt(0.0001) = 100.
    if (!std::isfinite(q) || q < TINY_PLANE) {
        show("Can't make facet: through center", stone);
        return NO_TIER;
    }
    double d = 1 / std::sqrt(q);
    double theta = tilt_of(w * d);
    // The exchange swaps u and v but leaves w and q alone, so d and theta already hold and just
    // the azimuth has to be turned back.
    if (flipped)
        phi = exchanged_azimuth(phi);
    return cut_plane(stone, phi, theta, d);
}

// points must have room for three entries: the near-vertical case overwrites points[2].
PlaneResult plane_two_points_angle(Stone& stone, Vec3 points[], double angle)
{
    double theta = angle * TWO_PI / 360;
    if (std::fabs(std::fabs(angle) - 90) < NEAR_VERTICAL) {
        // The third point stands straight above the midpoint, so the plane through all three is
        // vertical and the exact angle given is dropped.
        points[2] = {(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2,
                     (points[0].z + points[1].z) / 2 + 1};
        return plane_three_points(stone, points);
    }
    double sn = std::sin(theta), cs = std::cos(theta);
    if (sn == 0) {
        show("Can't handle angle = 0", stone);
        return NO_TIER;
    }
    double dx = points[1].x - points[0].x, dy = points[1].y - points[0].y,
           dz = points[1].z - points[0].z;
    // Without a horizontal distance p below would be 0, and p is a divisor.
    if (dx == 0 && dy == 0) {
        show("Points align vertically", stone);
        return NO_TIER;
    }
    // With s = sin phi, the line through both points lies in the plane when sn*s*dx +
    // sn*cos(phi)*dy + cs*dz = 0. Isolating the cosine term and squaring gives p*s*s + 2*q*s + r =
    // 0. For 45 degrees, dx = 1, dy = -1, dz = 0: p = 1, q = 0, r = -0.5, so s = 0.71 and phi is
    // 45 degrees.
    double p = sn * sn * (dx * dx + dy * dy);
    double q = sn * cs * dx * dz;
    double r = cs * cs * dz * dz - sn * sn * dy * dy;
    double disc = q * q - p * r;
    // The value 2 marks a missing real root, since no sine reaches it; the range check below then
    // rejects it.
    double s = disc < 0 ? 2 : (std::sqrt(disc) - q) / p;
    if (std::fabs(s) > 1 && disc >= 0)
        s = (-q - std::sqrt(disc)) / p;
    // Written as a negated <= so that a NaN is rejected as well.
    if (!(std::fabs(s) <= 1)) {
        show("Can't figure it out", stone);
        return NO_TIER;
    }
    double phi = std::asin(s);
    double d = sn * s * points[0].x + sn * std::cos(phi) * points[0].y + cs * points[0].z;
    // tier_copies divides by d, so a plane through the centre cannot be expressed.
    if (d == 0) {
        show("Plane cuts through center of stone!\n", stone);
        return NO_TIER;
    }
    return cut_plane(stone, phi, theta, d);
}

static double det3(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The determinant of the points' matrix with column col replaced by ones.
static double det_with_ones(const double m[3][3], int col)
{
    double r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = j == col ? 1 : m[i][j];
    return det3(r);
}

// Solves u*x + v*y + w*z = 1 for the three points by Cramer's rule. Points (1,0,0), (0,1,0) and
// (0,0,1) give u = v = w = 1, so d = 0.58, theta = 54.7 degrees and phi = 45 degrees.
PlaneResult plane_three_points(Stone& stone, const Vec3 points[])
{
    double m[3][3] = {{points[0].x, points[0].y, points[0].z},
                      {points[1].x, points[1].y, points[1].z},
                      {points[2].x, points[2].y, points[2].z}};
    double det = det3(m);
    // The determinant is also 0 when the points' plane holds the centre, as such a plane has no
    // form with 1 on the right.
    if (det == 0) {
        show("Points are co-linear", stone);
        return NO_TIER;
    }
    double u = det_with_ones(m, 0) / det;
    double v = det_with_ones(m, 1) / det;
    double w = det_with_ones(m, 2) / det;
    double r = std::sqrt(u * u + v * v + w * w);
    if (r == 0 || !std::isfinite(r)) {
        show("Plane cuts through center of stone", stone);
        return NO_TIER;
    }
    double d = 1 / r;
    double theta = tilt_of(w * d);
    // u comes first because azimuth runs from the y axis towards x. The horizontal case is set to
    // 0 explicitly, since atan2 of signed zeros can return pi.
    double phi = u == 0 && v == 0 ? 0 : std::atan2(u, v);
    return cut_plane(stone, phi, theta, d);
}

static void show_pending(PendingCut& pending)
{
    if (pending.show)
        pending.show(pending);
}

static void forget_inputs(PendingCut& pending)
{
    // The stored angle, index and points keep their old values; the flags and the count decide
    // whether they are read.
    pending.angle_given = false;
    pending.index_given = false;
    pending.point_count = 0;
}

enum Construction : int {
    NO_CONSTRUCTION,
    AT_POINT,  // angle and index through one point
    TWO_POINTS_INDEX,
    TWO_POINTS_ANGLE,
    THREE_POINTS,
};

// Which construction the inputs call for.
static Construction construction_for(const Stone& stone, const PendingCut& p)
{
    bool both = p.angle_given && p.index_given;
    switch (p.point_count) {
    case 0:
        // An empty stone needs no point: evaluate supplies one from first_point. Once there are
        // facets, angle and index wait for a point.
        return both && stone.facet_count == 0 ? AT_POINT : NO_CONSTRUCTION;
    case 1:
        return both ? AT_POINT : NO_CONSTRUCTION;
    case 2:
        // The index takes precedence if both are given.
        return p.index_given   ? TWO_POINTS_INDEX
               : p.angle_given ? TWO_POINTS_ANGLE
                               : NO_CONSTRUCTION;
    default:
        return THREE_POINTS;
    }
}

static PlaneResult evaluate(Stone& stone, PendingCut& p)
{
    Construction construction = construction_for(stone, p);
    // The inputs stay in place here, so the next one can complete them.
    if (construction == NO_CONSTRUCTION)
        return NO_TIER;
    if (p.point_count == 0) {
        p.points[0] = first_point(stone, p.pending_angle, p.pending_index);
    }
    // Runs before the stone changes, and also when the construction then fails.
    if (p.before_construction)
        p.before_construction();
    show_pending(p);
    PlaneResult result = NO_TIER;
    switch (construction) {
    case AT_POINT:
        result = plane_at_point(stone, p.points[0], p.pending_index, p.pending_angle);
        break;
    case TWO_POINTS_INDEX:
        result = plane_two_points_index(stone, p.points, p.pending_index);
        break;
    case TWO_POINTS_ANGLE:
        result = plane_two_points_angle(stone, p.points, p.pending_angle);
        break;
    default:
        result = plane_three_points(stone, p.points);
        break;
    }
    // Inputs are dropped after a failed construction too, so the next cut starts from nothing.
    forget_inputs(p);
    show_pending(p);
    return result;
}

// Stores one input and cuts as soon as the inputs suffice, in whatever order they came. NO_TIER
// means either that more input is needed or that the construction failed.
PlaneResult cut_input(Stone& stone, PendingCut& pending, const CutInput& input)
{
    switch (input.kind) {
    case CUT_RESET:
        forget_inputs(pending);
        show_pending(pending);
        return NO_TIER;
    case CUT_SHOW:
        show_pending(pending);
        return NO_TIER;
    case CUT_ANGLE:
        pending.angle_given = true;
        // A second angle before the cut replaces the first.
        pending.pending_angle = input.angle;
        break;
    case CUT_INDEX:
        pending.index_given = true;
        pending.pending_index = input.index;
        break;
    case CUT_POINT:
        // The limit keeps the write inside the three points that the constructions use.
        if (pending.point_count < 3)
            pending.points[pending.point_count++] = input.point;
        break;
    }
    return evaluate(stone, pending);
}

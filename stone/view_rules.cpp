// What each view shows of a facet: its edges, its name and where the name goes.
#include <cmath>
#include <cstdlib>

#include "stone/stone.h"

// Coefficients this close to 0 count as edge-on.
constexpr double EDGE_ON = 0.01;
// A facet is named in a view when it faces it within about 66 degrees (cos 0.4).
constexpr double NAME_FACING = 0.4;
// A girdle facet's leader in BOTTOM, from and to these distances beyond its
// label point, outward.
constexpr double LEADER_START = 0.03;
constexpr double LEADER_END = 0.18;
// Sides that differ by less are equal: L and W do not swap on rounding noise.
constexpr double EQUAL_SIDES = 1e-9;

const ViewLayout VIEW_LAYOUTS[4] = {
    {"TOP", -1.5, 1.3, -1.5, 1.3, false, false},
    {"BOTTOM", -1.3, 1.5, -1.3, 1.5, true, true},
    {"SIDE", -1.3, 1.5, -1.5, 1.3, true, false},
    {"END", -1.5, 1.3, -1.3, 1.5, false, true},
};

// The tolerance lets a nearly edge-on facet count from both sides: c = 0.005 passes in TOP and in
// BOTTOM. The raw coefficient is compared, not a cosine.
bool edge_rule(int view, const Facet& f, bool skip_girdle)
{
    if (skip_girdle && is_girdle(f, GIRDLE_EXCLUSIVE))
        return false;
    switch (view) {
    case VIEW_TOP:
        return f.c >= -EDGE_ON;
    case VIEW_BOTTOM:
        return f.c <= EDGE_ON;
    case VIEW_SIDE:
        return f.a >= -EDGE_ON;
    default:
        return f.b >= -EDGE_ON;
    }
}

bool name_rule(int view, const Facet& f, bool skip_girdle)
{
    if (f.name.empty())
        return false;
    // Dividing by the normal's length turns a coefficient into a cosine, so the facing limit holds
    // for planes of any scale: c = 0.3 with n = 0.6 gives 0.5 and passes.
    const double n = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    switch (view) {
    case VIEW_TOP:
        return edge_rule(view, f, skip_girdle) && f.c / n >= NAME_FACING;
    case VIEW_BOTTOM:
        // A girdle facet skips the facing test, which its small c would fail, and skip_girdle is
        // not consulted here; SIDE and END leave girdle names out.
        return f.c <= EDGE_ON && (is_girdle(f, GIRDLE_EXCLUSIVE) || -f.c / n >= NAME_FACING);
    case VIEW_SIDE:
        return f.a >= -EDGE_ON && !is_girdle(f, GIRDLE_EXCLUSIVE) && f.a / n >= NAME_FACING;
    default:
        return f.b >= -EDGE_ON && !is_girdle(f, GIRDLE_EXCLUSIVE) && f.b / n >= NAME_FACING;
    }
}

// The label point is the mean of the projected edges' midpoints, weighted by length. The facet
// needs at least one corner, as the last one is read before the loop.
bool name_place(int view, const Facet& f, NamePlace& place)
{
    double su = 0, sv = 0, s = 0;
    // From the edge that ends at the entry corner round.
    const Vec3* before = &corners(f).back();
    for (const Vec3& q : corners(f)) {
        ViewPoint a = view_point(view, before->x, before->y, before->z);
        ViewPoint b = view_point(view, q.x, q.y, q.z);
        double length = std::hypot(b.h - a.h, b.v - a.v);
        // The sum of two ends is twice the midpoint, hence the 2 * s below: a lone edge from 0 to
        // 4 adds 16, and 16 / 8 = 2.
        su += (a.h + b.h) * length;
        sv += (a.v + b.v) * length;
        s += length;
        before = &q;
    }
    // All corners fall on one point in this view, so there is no length to divide by.
    if (s == 0)
        return false;
    place.at = {su / (2 * s), sv / (2 * s)};
    place.leader = view == VIEW_BOTTOM && is_girdle(f, GIRDLE_EXCLUSIVE);
    if (!place.leader)
        return true;
    const double h = std::hypot(f.a, f.b);
    if (h == 0)
        return false;
    // Outward in BOTTOM's own coordinates, where h runs against x: a = 0.6, b = 0.8 gives (-0.6,
    // 0.8).
    const double du = -f.a / h, dv = f.b / h;
    // Copied first, because place.at moves to the leader's far end.
    const ViewPoint centroid = place.at;
    place.from = {centroid.h + LEADER_START * du, centroid.v + LEADER_START * dv};
    place.at = {centroid.h + LEADER_END * du, centroid.v + LEADER_END * dv};
    return true;
}

std::vector<DialLabel> index_dial(const Stone& stone, double radius)
{
    int n = stone.symmetry > 0 ? stone.symmetry : 1;
    // Dividing by whole factors keeps the labels in step with the symmetry: 96 becomes 24, 7 is
    // doubled to 14. A count such as 29 has none of these factors and stays.
    while (n > 24 && n % 2 == 0)
        n /= 2;
    while (n > 24 && n % 3 == 0)
        n /= 3;
    while (n > 24 && n % 5 == 0)
        n /= 5;
    while (n < 12)
        n *= 2;
    const double teeth = std::abs(stone.gear_teeth);
    const double step = teeth / n;
    std::vector<DialLabel> labels;
    // The tenth of a step keeps the last label, at the full tooth count, despite rounding. With no
    // teeth step is 0, so the division by gear_teeth is not reached.
    for (int k = 1; step > 0 && k * step < teeth + step / 10; k++) {
        const double t = k * step;
        // The tooth at bottom_index lands at (0, radius); a negative gear_teeth reverses the
        // direction round the dial.
        const double theta = M_PI / 2 - (t - stone.bottom_index) * 2 * M_PI / stone.gear_teeth;
        labels.push_back(
            {formatted("%.0f", t), {radius * std::cos(theta), radius * std::sin(theta)}});
    }
    return labels;
}

std::vector<Dimension> stone_dimensions(const Stone& stone)
{
    std::vector<Dimension> dimensions;
    if (stone.facet_count <= 0)
        return dimensions;
    const Extents e = stone_extents(stone);
    const TableExtent t = table_extent(stone);
    const double gt = e.crown_bottom, gb = e.pavilion_top;
    const bool y_longer = e.max_y - e.min_y >= e.max_x - e.min_x - EQUAL_SIDES;
    const char* y_letter = y_longer ? "L" : "W";
    const char* x_letter = y_longer ? "W" : "L";
    // The two tests exclude each other and a tie goes to y, so T is given at most once.
    const bool table_along_y = t.extent > 0.1 && t.max_x - t.min_x <= t.max_y - t.min_y;
    const bool table_along_x = t.extent > 0.1 && t.max_x - t.min_x > t.max_y - t.min_y;

    if (e.min_y < e.max_y)
        dimensions.push_back({VIEW_SIDE, true, 1, e.min_y, e.max_y, y_letter, 0});
    if (table_along_y)
        dimensions.push_back({VIEW_SIDE, true, -1, t.min_y, t.max_y, "T", 0});
    if (gb <= gt) {
        // Spans are negated z, which swaps their ends: gb = -0.02 and min_z = -0.45 give 0.02 to
        // 0.45.
        if (e.min_z < gb)
            dimensions.push_back({VIEW_END, true, -1, -gb, -e.min_z, "P", 1});
        if (gt < e.max_z)
            dimensions.push_back({VIEW_END, true, -1, -e.max_z, -gt, "C", -1});
    } else {
        // With gb above gt the two parts overlap in height, so one total replaces P and C.
        dimensions.push_back({VIEW_END, true, -1, -e.max_z, -e.min_z, "H", -1});
    }
    if (e.min_x < e.max_x)
        dimensions.push_back({VIEW_END, false, 1, e.min_x, e.max_x, x_letter, 0});
    if (table_along_x)
        dimensions.push_back({VIEW_END, false, -1, t.min_x, t.max_x, "T", 0});
    return dimensions;
}

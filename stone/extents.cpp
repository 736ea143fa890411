// The stone's bounding box, girdle limits and table, and moving the stone
// along an axis without recomputing any polygon.
#include <algorithm>
#include <cmath>

#include "stone/stone.h"

// A facet with |a| + |b| at or below this is horizontal (table or culet).
constexpr double HORIZONTAL_AB = 0.01;
// Starting values of minima and maxima.
constexpr double FAR = 1e10;

static void widen(double& low, double& high, double value)
{
    low = std::min(low, value);
    high = std::max(high, value);
}

Extents stone_extents(const Stone& stone)
{
    Extents e{FAR, -FAR, FAR, -FAR, FAR, -FAR, -FAR, FAR};
    for (const Facet* f = stone.first; f; f = f->next) {
        // Girdle facets take no part in the extents.
        if (f->tier < 0 || is_girdle(*f, GIRDLE_INCLUSIVE))
            continue;
        for (const Vec3& v : corners(*f)) {
            widen(e.min_x, e.max_x, v.x);
            widen(e.min_y, e.max_y, v.y);
            widen(e.min_z, e.max_z, v.z);
            if (is_crown(*f, GIRDLE_INCLUSIVE))
                e.crown_bottom = std::min(e.crown_bottom, v.z);
            else
                e.pavilion_top = std::max(e.pavilion_top, v.z);
        }
    }
    return e;
}

// The narrowest width the merge distance goes with, per unit of the stone's
// reach: a needle a hundred times longer than it is wide is still measured.
constexpr double NARROWEST = 1e-3;

// The width designs are drawn at, which the block holds: a stone's before
// it has a corner, so that a design of that width is cut once.
constexpr double DRAWN_WIDTH = 2;

// The listing's width: the smaller of the x and y ranges of the corners,
// here the girdle's too, which a stone of girdle facets alone has only.
static double listed_width(const Stone& stone)
{
    double min_x = FAR, max_x = -FAR, min_y = FAR, max_y = -FAR;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0)
            continue;
        for (const Vec3& v : corners(*f)) {
            widen(min_x, max_x, v.x);
            widen(min_y, max_y, v.y);
        }
    }
    if (min_x > max_x)
        return DRAWN_WIDTH;  // no corner
    const double width = std::min(max_x - min_x, max_y - min_y);
    // An open stone may be flat, and a flat one has no width to merge by.
    return std::max(width, NARROWEST * corner_reach(stone));
}

double width_merge_distance(const Stone& stone)
{
    return MERGE_DISTANCE * listed_width(stone) / 2;
}

TableExtent table_extent(const Stone& stone)
{
    TableExtent t{0, FAR, -FAR, FAR, -FAR};
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !has_polygon(*f) || std::fabs(f->a) + std::fabs(f->b) > HORIZONTAL_AB)
            continue;
        TableExtent box{0, FAR, -FAR, FAR, -FAR};
        for (const Vec3& v : corners(*f)) {
            widen(box.min_x, box.max_x, v.x);
            widen(box.min_y, box.max_y, v.y);
        }
        for (double range : {box.max_x - box.min_x, box.max_y - box.min_y}) {
            if (range > t.extent) {
                t = box;
                t.extent = range;
            }
        }
    }
    return t;
}

static double& coordinate(Vec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

static double coefficient(const Facet& f, int axis)
{
    return axis == 0 ? f.a : axis == 1 ? f.b : f.c;
}

bool translate_axis(Stone& stone, int axis, double d)
{
    // A plane through the new origin has no a*x + b*y + c*z = 1 form: refuse
    // the whole move rather than leave planes or corners no clip can take.
    for (const Facet* f = stone.first; f; f = f->next) {
        double k = 1 / (1 - coefficient(*f, axis) * d);
        if (!plane_is_sound(k * f->a, k * f->b, k * f->c))
            return false;
        for (Vec3 moved : corners(*f)) {
            coordinate(moved, axis) -= d;
            if (!corner_is_sound(moved.x, moved.y, moved.z))
                return false;
        }
    }
    for (Facet* f = stone.first; f; f = f->next) {
        double k = 1 / (1 - coefficient(*f, axis) * d);
        f->a *= k;
        f->b *= k;
        f->c *= k;
        for (Vec3& v : corners(*f))
            coordinate(v, axis) -= d;
        // The planes across the edges move as every plane does.
        for (Vec3& n : f->edge_planes)
            n = scaled(n, 1 / (1 - coordinate(n, axis) * d));
    }
    forget_bounds(stone);
    return true;
}

bool translate_z(Stone& stone, double d)
{
    return translate_axis(stone, 2, d);
}

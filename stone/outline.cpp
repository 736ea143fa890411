// Outlines made afresh from the planes, and the check that each polygon is
// the face its plane cuts from the intersection of all the planes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "stone/stone.h"

AddResult insert_facet(Stone& stone, Facet* f)
{
    if (f == stone.first) {
        cube_section(stone, f, false);
        stone.hooks.draw_facet(*f);
        return ADD_CUT;
    }
    const AddResult result = add_facet(stone, f);
    if (f == stone.first->next && result == ADD_MISSED) {
        // Its section lies wholly on one side of the first facet's plane:
        // inside, it bounds the stone with the first; outside, it misses.
        const int16_t cutoff_count = stone.cutoff_count;
        cube_section(stone, f, false);
        if (clip_facet(stone, f, stone.first, false) == CLIP_CUT_OFF) {
            stone.cutoff_count = cutoff_count;
            f->status = 0;
        } else {
            stone.hooks.draw_facet(*f);
        }
    }
    return result;
}

void recut_outlines(Stone& stone)
{
    for (Facet* f = stone.first; f; f = f->next) {
        free_ring(f);
        if (f->status == -1)
            stone.cutoff_count--;
        f->status = 0;
    }
    // The stone grows again from the block: no facet is known to miss it.
    forget_outside(stone);
    for (Facet* f = stone.first; f; f = f->next)
        insert_facet(stone, f);
}

bool cut_afresh(const Stone& stone, Stone& fresh, double grow)
{
    clear_stone(fresh);
    fresh.hooks.show_message = [](const char*) {};
    fresh.time_lapse = false;
    fresh.symmetry = stone.symmetry;
    fresh.mirror = stone.mirror;
    fresh.gear_teeth = stone.gear_teeth;
    fresh.bottom_index = stone.bottom_index;
    fresh.refractive_index = stone.refractive_index;
    fresh.merge_distance = stone.merge_distance / grow;
    for (const Facet* f = stone.first; f; f = f->next) {
        fresh.tier_counter = f->tier;
        append_facet(fresh, f->a * grow, f->b * grow, f->c * grow, f->name.c_str());
    }
    fresh.tier_counter = stone.tier_counter;
    recut_outlines(fresh);
    return grow == 1 || scale_stone(fresh, uniform_scaling(grow));
}

// A corner this close to the block's faces, per unit of its half edge, is on them.
constexpr double AT_BLOCK = 1e-9;
// The block a design past it is cut from again, in units of its furthest plane.
constexpr double BLOCK_PER_PLANE = 2;

void fit_block(Stone& stone)
{
    double furthest = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier >= 0)
            furthest = std::max(furthest, 1 / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c));
    const double grow = BLOCK_PER_PLANE * furthest / CUBE_HALF;
    const double reach = corner_reach(stone);
    const bool on_block = reach == 0 || reach >= CUBE_HALF * (1 - AT_BLOCK);
    if (!on_block || grow <= 1)
        return;
    // Its width is about that of its furthest plane, a girdle's.
    stone.merge_distance = MERGE_DISTANCE * furthest;
    Stone fresh;
    if (factor_is_sound(grow) && cut_afresh(stone, fresh, grow) && stone_is_closed(fresh))
        take_design(stone, fresh);
}

std::vector<Vec3> ring_corners(const Facet& f)
{
    const std::span<const Vec3> ring = corners(f);
    return {ring.begin(), ring.end()};
}

PolygonMeasure measure_polygon(const std::vector<Vec3>& corners)
{
    PolygonMeasure m;
    Vec3 twice_area = {0, 0, 0};
    for (size_t i = 0; i < corners.size(); i++) {
        const Vec3 &p = corners[i], &q = corners[(i + 1) % corners.size()];
        twice_area = plus(twice_area, cross(minus(p, corners[0]), minus(q, corners[0])));
        const Vec3 edge = minus(q, p);
        m.perimeter += std::sqrt(dot(edge, edge));
    }
    m.area = std::sqrt(dot(twice_area, twice_area)) / 2;
    return m;
}

static double distance_to_segment(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 ab = minus(b, a), ap = minus(p, a);
    const double length = dot(ab, ab);
    const double t = length > 0 ? std::clamp(dot(ap, ab) / length, 0.0, 1.0) : 0;
    const Vec3 off = minus(ap, scaled(ab, t));
    return std::sqrt(dot(off, off));
}

// From p to the convex polygon: to its plane where p stands over it, else
// to its nearest edge.
static double distance_to_polygon(const Vec3& p, const std::vector<Vec3>& polygon)
{
    const size_t n = polygon.size();
    Vec3 normal = {0, 0, 0};
    for (size_t i = 0; i < n; i++)
        normal = plus(normal, cross(polygon[i], polygon[(i + 1) % n]));
    bool over = dot(normal, normal) > 0;
    double nearest = HUGE_VAL;
    for (size_t i = 0; i < n; i++) {
        const Vec3 &a = polygon[i], &b = polygon[(i + 1) % n];
        over = over && dot(cross(minus(b, a), minus(p, a)), normal) >= 0;
        nearest = std::min(nearest, distance_to_segment(p, a, b));
    }
    if (over)
        return std::fabs(dot(minus(p, polygon[0]), normalised(normal)));
    return nearest;
}

double polygon_gap(const std::vector<Vec3>& p, const std::vector<Vec3>& q)
{
    if (p.empty() || q.empty())
        return p.empty() && q.empty() ? 0 : HUGE_VAL;
    double gap = 0;
    for (const Vec3& v : p)
        gap = std::max(gap, distance_to_polygon(v, q));
    for (const Vec3& v : q)
        gap = std::max(gap, distance_to_polygon(v, p));
    return gap;
}

double outline_tolerance(const Stone& stone)
{
    return stone.merge_distance;
}

bool polygons_agree(const std::vector<Vec3>& p, const std::vector<Vec3>& q, double tolerance)
{
    if (!p.empty() && !q.empty())
        return polygon_gap(p, q) <= tolerance;
    // Where one side has a sliver the other cut off, the sliver is thin.
    const PolygonMeasure m = measure_polygon(p.empty() ? q : p);
    return m.area <= tolerance * m.perimeter;
}

// Corners on the block's faces differ from its half edge by rounding alone.
constexpr double PAST_BLOCK = 1e-9;

OutlineCheck check_outlines(const Stone& stone, int& facet)
{
    // Cut from the block, as the stone was. A closed stone is the same
    // whatever block holds it: one a transform grew past the block is cut
    // smaller and grown back.
    const double reach = corner_reach(stone);
    const bool past_block = reach > CUBE_HALF * (1 + PAST_BLOCK);
    const double grow = past_block && stone_is_closed(stone) ? reach : 1;
    Stone fresh;
    cut_afresh(stone, fresh, grow);
    const double tolerance = std::max(outline_tolerance(stone), outline_tolerance(fresh));
    double volume = 0, fresh_volume = 0, surface = 0;
    facet = 1;
    for (const Facet *f = stone.first, *g = fresh.first; f; f = f->next, g = g->next, facet++) {
        if (f->tier < 0)
            continue;
        const std::vector<Vec3> mine = ring_corners(*f), theirs = ring_corners(*g);
        if (!polygons_agree(mine, theirs, tolerance))
            return OUTLINE_STALE;
        // Each polygon is the base of a cone from the centre.
        const double distance = 1 / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        const PolygonMeasure m = measure_polygon(mine), n = measure_polygon(theirs);
        volume += m.area * distance / 3;
        fresh_volume += n.area * distance / 3;
        surface += std::max(m.area, n.area);
    }
    facet = 0;
    return std::fabs(volume - fresh_volume) > tolerance * surface ? VOLUME_STALE : OUTLINES_HOLD;
}

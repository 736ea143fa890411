// Polygon clipping: each facet keeps its own polygon, cut from a cube and
// clipped by the facets that bound it.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "stone/stone.h"

// Half the edge of the block every new polygon is cut from; its faces are the
// planes with one coefficient +-1/1.25 = +-0.8.
constexpr double CUBE_HALF = 1.25;
// A polygon is untouched when every corner is inside by at least this much
// less than nothing: rounding must not clip a facet against its own neighbour.
constexpr double INSIDE_TOLERANCE = 1e-6;
// Consecutive corners closer than this (sum of coordinate differences) are one
// corner; clipping through a meet point would otherwise leave slivers.
constexpr double MERGE_DISTANCE = 0.003;

void free_ring(Facet* f)
{
    Vertex* v = f->ring;
    if (!v)
        return;
    v->prev->next = nullptr;
    while (v) {
        Vertex* next = v->next;
        free_vertex(v);
        v = next;
    }
    f->ring = nullptr;
    f->bound_radius = -1;
}

void mark_cut_off(Stone& stone, Facet* f)
{
    free_ring(f);
    stone.cutoff_count++;
    f->status = -1;
}

int ring_size(const Facet& f)
{
    int n = 0;
    if (const Vertex* v = f.ring) {
        do {
            n++;
            v = v->next;
        } while (v != f.ring);
    }
    return n;
}

static void link_after(Vertex* p, Vertex* s)
{
    s->prev = p;
    s->next = p->next;
    p->next->prev = s;
    p->next = s;
}

static void unlink_vertex(Vertex* p)
{
    p->prev->next = p->next;
    p->next->prev = p->prev;
    free_vertex(p);
}

static double manhattan(const Vertex& p, const Vertex& q)
{
    return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z);
}

static void compute_bound(Facet* f)
{
    Vec3 c = {0, 0, 0};
    int n = 0;
    const Vertex* v = f->ring;
    do {
        c.x += v->x;
        c.y += v->y;
        c.z += v->z;
        n++;
        v = v->next;
    } while (v != f->ring);
    c = {c.x / n, c.y / n, c.z / n};
    double r2 = 0;
    do {
        double dx = v->x - c.x, dy = v->y - c.y, dz = v->z - c.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
        v = v->next;
    } while (v != f->ring);
    f->bound_centre = c;
    f->bound_radius = std::sqrt(r2);
}

// True when the bounding sphere shows every corner inside g by more than
// the tolerance, with room to spare for rounding: the centre's value plus
// the sphere's reach |g| * r stays below it.
static bool surely_inside(Facet* f, const Facet* g)
{
    if (f->bound_radius < 0)
        compute_bound(f);
    const Vec3& c = f->bound_centre;
    double room = INSIDE_TOLERANCE - 1e-9 - (g->a * c.x + g->b * c.y + g->c * c.z - 1);
    double reach2 = (g->a * g->a + g->b * g->b + g->c * g->c) * f->bound_radius *
                    f->bound_radius * (1 + 1e-9);
    bool inside = room > 0 && room * room > reach2;
#ifndef NDEBUG
    // A sphere left stale by code that moved corners would skip real clips.
    if (inside) {
        const Vertex* v = f->ring;
        do {
            assert(g->a * v->x + g->b * v->y + g->c * v->z - 1 < INSIDE_TOLERANCE &&
                   "bounding sphere stale: call forget_bounds after moving corners");
            v = v->next;
        } while (v != f->ring);
    }
#endif
    return inside;
}

// Sets every corner's side against g; returns the corner count, or 0 when
// every corner is inside.
static int classify(Facet* f, const Facet* g)
{
    int count = 0;
    bool outside = false;
    Vertex* v = f->ring;
    do {
        v->side = g->a * v->x + g->b * v->y + g->c * v->z - 1;
        if (v->side >= INSIDE_TOLERANCE)
            outside = true;
        count++;
        v = v->next;
    } while (v != f->ring);
    return outside ? count : 0;
}

// Links a corner where each crossing edge meets the plane and counts it in;
// returns the last one inserted, or nullptr when no edge crosses.
static Vertex* insert_crossings(Facet* f, int& count)
{
    int edges = count;
    Vertex* last_inserted = nullptr;
    Vertex* p = f->ring;
    for (int i = 0; i < edges; i++) {
        Vertex* q = p->next;
        if ((p->side <= 0 && q->side > 0) || (p->side > 0 && q->side < 0)) {
            double ps = std::fabs(p->side);
            double qs = std::fabs(q->side);
            double wq = ps / (ps + qs);
            double wp = qs / (ps + qs);
            Vertex* s = new_vertex(q->x * wq + p->x * wp, q->y * wq + p->y * wp,
                                   q->z * wq + p->z * wp);
            link_after(p, s);
            last_inserted = s;
            count++;
        }
        p = q;
    }
    return last_inserted;
}

// Drops the corners outside the plane, counting them out; false when only
// one corner is left.
static bool remove_outside(Facet* f, int& count)
{
    Vertex* p = f->ring;
    do {
        Vertex* q = p->next;
        if (q == p)
            return false;
        if (p->side > 0) {
            if (p == f->ring)
                f->ring = q;
            unlink_vertex(p);
            count--;
        }
        p = q;
    } while (p != f->ring);
    return true;
}

// Folds corners closer than the merge distance into their midpoint; false
// when only one corner is left.
static bool merge_near(Facet* f, int count)
{
    Vertex* p = f->ring;
    for (int i = 0; i < count; i++) {
        Vertex* q = p->next;
        if (q == p)
            return false;
        if (manhattan(*p, *q) < MERGE_DISTANCE) {
            q->x = (p->x + q->x) / 2;
            q->y = (p->y + q->y) / 2;
            q->z = (p->z + q->z) / 2;
            if (p == f->ring)
                f->ring = q;
            unlink_vertex(p);
        }
        p = q;
    }
    return true;
}

// The clip itself; the cube's walls skip the bounding sphere, which a fresh
// square always overlaps.
static int16_t clip_by(Stone& stone, Facet* f, const Facet* g, int draw, bool use_bound)
{
    if (!f || !g || f == g || f->tier < 0 || g->tier < 0)
        return 0;
    stone.hooks.check_interrupt();
    if (!f->ring)
        cube_section(stone, f, draw);
    if (!f->ring)
        return -2;
    if (use_bound && surely_inside(f, g))
        return 0;
    int count = classify(f, g);
    if (count == 0)
        return 0;
    f->bound_radius = -1;
    if (draw)
        stone.hooks.erase_facet(*f);
    Vertex* entry = insert_crossings(f, count);
    if (!entry) {
        mark_cut_off(stone, f);
        return -2;
    }
    f->ring = entry;
    if (!remove_outside(f, count) || !merge_near(f, count) || f->ring->next == f->ring ||
        f->ring->prev == f->ring->next) {
        mark_cut_off(stone, f);
        return -2;
    }
    if (draw)
        stone.hooks.draw_facet(*f);
    return 1;
}

int16_t clip_facet(Stone& stone, Facet* f, const Facet* g, int draw)
{
    return clip_by(stone, f, g, draw, true);
}

void cube_section(Stone& stone, Facet* f, int draw)
{
    static const double square[4][2] = {
        {CUBE_HALF, CUBE_HALF}, {-CUBE_HALF, CUBE_HALF},
        {-CUBE_HALF, -CUBE_HALF}, {CUBE_HALF, -CUBE_HALF}};
    free_ring(f);
    double a = std::fabs(f->a), b = std::fabs(f->b), c = std::fabs(f->c);
    for (const auto& corner : square) {
        double u = corner[0], w = corner[1];
        Vertex* v;
        if (c >= b && c >= a)
            v = new_vertex(u, w, (1 - f->a * u - f->b * w) / f->c);
        else if (b >= a)
            v = new_vertex(u, (1 - f->a * u - f->c * w) / f->b, w);
        else
            v = new_vertex((1 - f->b * u - f->c * w) / f->a, u, w);
        if (f->ring)
            link_after(f->ring->prev, v);
        else
            f->ring = v;
    }
    const double k = 1 / CUBE_HALF;
    static const double faces[6][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0},
                                       {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (const auto& face : faces) {
        Facet wall{face[0] * k, face[1] * k, face[2] * k, 0, 0, {}, nullptr, nullptr, nullptr};
        clip_by(stone, f, &wall, 0, false);
        if (!f->ring)
            return;
    }
    if (draw)
        stone.hooks.draw_facet(*f);
}

// A facet without polygon cut no polygon when it came. Its polygon is the
// cube section clipped by every facet but f, the one being added, when that
// leaves anything (its plane crossed only the cube's walls); otherwise it
// stays without one and uncounted. A cube section clipped by f alone would
// lie outside the stone.
static bool revive(Stone& stone, Facet* r, const Facet* f)
{
    int16_t cutoff_count = stone.cutoff_count;
    int16_t status = r->status;
    for (const Facet* p = stone.first; p; p = p->next)
        if (p != f && clip_facet(stone, r, p, 0) == -2)
            break;
    if (r->ring)
        return true;
    stone.cutoff_count = cutoff_count;
    r->status = status;
    return false;
}

int16_t add_facet(Stone& stone, Facet* f)
{
    if (!f)
        return 0;
    if (stone.time_lapse)
        stone.hooks.erase_facet(*f);
    if (f == stone.first && f == stone.last) {
        cube_section(stone, f, 0);
        return 0;
    }
    // f, once cut off, is not started afresh by a later r.
    bool cut_any = false;
    bool cut_off = false;
    for (Facet* r = stone.first; r && r != f; r = r->next) {
        if (!r->ring && !revive(stone, r, f))
            continue;
        if (clip_facet(stone, r, f, stone.time_lapse) == 1) {
            cut_any = true;
            if (!cut_off)
                cut_off = clip_facet(stone, f, r, 0) == -2;
        }
    }
    if (!cut_any)
        return -2;
    if (stone.time_lapse)
        stone.hooks.draw_facet(*f);
    return 0;
}

void rebuild_facet(Stone& stone, Facet* f, int free)
{
    if (!f)
        return;
    stone.hooks.erase_facet(*f);
    if (free)
        free_ring(f);
    // Once cut off, f stays so: a further clip would start it afresh.
    for (Facet* p = stone.first; p; p = p->next)
        if (clip_facet(stone, f, p, 0) == -2)
            break;
    stone.hooks.draw_facet(*f);
}

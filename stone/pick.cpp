// Picking under the cursor: the facet surrounding it, the nearest point on an
// edge, the nearest meet point of facets. Every crossing test is half-open
// (between), so a corner lying exactly on a search line is counted once.
#include <cmath>

#include "stone/stone.h"

// Edges shorter than this in view coordinates (sum of both extents) cannot
// be crossed reliably and are ignored by findfct.
constexpr double SHORT_EDGE = 0.003;
// meet_point passes over facets that stand edge-on to the view, within this
// margin on the facing coefficient.
constexpr double EDGE_ON = 0.001;
constexpr double FAR_AWAY = 1e10;

ViewPoint view_point(int view, double x, double y, double z)
{
    switch (view) {
    case VIEW_TOP:
        return {x, y};
    case VIEW_BOTTOM:
        return {-x, y};
    case VIEW_SIDE:
        return {-z, y};
    default:
        return {x, -z};
    }
}

static ViewPoint view_point(int view, const Vec3& p)
{
    return view_point(view, p.x, p.y, p.z);
}

bool between(double p, double q, double r)
{
    return (p < q && q <= r) || (p > q && q >= r);
}

// The facet filter of findfct and edge_point: live, with a polygon, and facing
// the viewer or edge-on to it.
static bool faces_view(const Facet& f, int view)
{
    if (f.tier < 0 || !has_polygon(f))
        return false;
    switch (view) {
    case VIEW_TOP:
        return f.c >= 0;
    case VIEW_BOTTOM:
        return f.c <= 0;
    case VIEW_SIDE:
        return f.a >= 0;
    default:
        return f.b >= 0;
    }
}

// The facet filter of meet_point. BOTTOM differs on purpose: it takes girdle
// facets in, and leaves out tier 0.
static bool meets_view(const Facet& f, int view)
{
    if (!has_polygon(f))
        return false;
    switch (view) {
    case VIEW_TOP:
        return f.tier >= 0 && f.c >= EDGE_ON;
    case VIEW_BOTTOM:
        return f.tier >= 1 && f.c <= EDGE_ON;
    case VIEW_SIDE:
        return f.tier >= 0 && f.a >= EDGE_ON;
    default:
        return f.tier >= 0 && f.b >= EDGE_ON;
    }
}

// The crossings of the cursor's vertical line (v values) and horizontal line
// (h values) with one facet's outline.
struct Crossings {
    int v_count = 0, h_count = 0;
    double v[2] = {}, h[2] = {};
};

// Collects the crossings of f; 0 when a line crosses more than twice (the
// message names the coordinate of the over-crossed line), else 1.
static int outline_crossings(Stone& stone, const Facet& f, int view, double A, double B,
                             Crossings& cross)
{
    for (const PolygonEdge& e : edges(f)) {
        ViewPoint P = view_point(view, e.from), Q = view_point(view, e.to);
        if (std::fabs(Q.h - P.h) + std::fabs(Q.v - P.v) <= SHORT_EDGE)
            continue;
        if (between(P.h, A, Q.h)) {
            if (cross.v_count == 2) {
                stone.hooks.show_message("findfct: Oops y");
                return 0;
            }
            cross.v[cross.v_count++] = (A - P.h) * (Q.v - P.v) / (Q.h - P.h) + P.v;
        }
        if (between(P.v, B, Q.v)) {
            if (cross.h_count == 2) {
                stone.hooks.show_message("findfct: Oops x");
                return 0;
            }
            cross.h[cross.h_count++] = (B - P.v) * (Q.h - P.h) / (Q.v - P.v) + P.h;
        }
    }
    return 1;
}

// The point of f's plane that the view shows at (A, B).
static Vec3 point_on_plane(const Facet& f, int view, double A, double B)
{
    Vec3 r{};
    switch (view) {
    case VIEW_TOP:
    case VIEW_BOTTOM:
        r.x = view == VIEW_TOP ? A : -A;
        r.y = B;
        r.z = (1 - f.a * r.x - f.b * r.y) / f.c;
        break;
    case VIEW_SIDE:
        r.z = -A;
        r.y = B;
        r.x = (1 - f.b * r.y - f.c * r.z) / f.a;
        break;
    default:
        r.x = A;
        r.z = -B;
        r.y = (1 - f.a * r.x - f.c * r.z) / f.b;
        break;
    }
    return r;
}

Facet* findfct(Stone& stone, int view, double h, double v, Vec3* point)
{
    for (Facet* f = stone.first; f; f = f->next) {
        if (!faces_view(*f, view))
            continue;
        Crossings cross;
        if (!outline_crossings(stone, *f, view, h, v, cross))
            return nullptr;
        if (cross.v_count == 2 && cross.h_count == 2 && between(cross.h[0], h, cross.h[1]) &&
            between(cross.v[0], v, cross.v[1])) {
            if (point)
                *point = point_on_plane(*f, view, h, v);
            return f;
        }
    }
    return nullptr;
}

bool edge_point(const Stone& stone, int view, double h, double v, Vec3& point, ViewPoint& at)
{
    double best = FAR_AWAY;
    bool found = false;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (!faces_view(*f, view))
            continue;
        for (const PolygonEdge& e : edges(*f)) {
            const Vec3& P3 = e.from;
            const Vec3& Q3 = e.to;
            ViewPoint P = view_point(view, P3), Q = view_point(view, Q3);
            if (!between(P.h, h, Q.h) && !between(P.v, v, Q.v))
                continue;
            if (Q.h == P.h && Q.v == P.v)
                continue;
            bool along_h = std::fabs(Q.h - P.h) > std::fabs(Q.v - P.v);
            double m = along_h ? (h - P.h) / (Q.h - P.h) : (v - P.v) / (Q.v - P.v);
            if (!(m > 0 && m <= 1))
                continue;
            ViewPoint E{m * Q.h + (1 - m) * P.h, m * Q.v + (1 - m) * P.v};
            double distance = along_h ? std::fabs(v - E.v) : std::fabs(h - E.h);
            if (distance < best) {
                best = distance;
                found = true;
                at = E;
                point = {m * Q3.x + (1 - m) * P3.x, m * Q3.y + (1 - m) * P3.y,
                         m * Q3.z + (1 - m) * P3.z};
            }
        }
    }
    return found;
}

const Vec3* meet_point(const Stone& stone, int view, double h, double v, ViewPoint& at)
{
    double best = FAR_AWAY;
    const Vec3* nearest = nullptr;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (!meets_view(*f, view))
            continue;
        // From the corner after the entry round to the entry: on a tie the
        // first found stays.
        for (const PolygonEdge& e : edges(*f)) {
            ViewPoint P = view_point(view, e.to);
            double distance = std::fabs(P.h - h) + std::fabs(P.v - v);
            if (distance < best) {
                best = distance;
                nearest = &e.to;
                at = P;
            }
        }
    }
    return nearest;
}

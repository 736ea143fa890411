// ---- trace.cpp: the trace and its two steps -----------------------------------

#include <algorithm>
#include <cmath>

#include "display/display.h"
#include "optics/optics.h"
#include "raytrace/raytrace.h"

namespace {

constexpr double START_DISTANCE = 1.1;  // from the centre: outside a stone of reach 1
constexpr double START_MARGIN = 0.1;    // beyond a stone that reaches the start distance
constexpr double EXIT_LENGTH = 0.5;     // of the segment drawn after the ray left
// Polygon edges shorter than this (|dx| + |dy| + |dz|) cannot be crossed
// reliably and are left out of the hit test.
constexpr double SHORT_EDGE = 0.003;

// The direction a ray from each view travels: into the screen.
const Vec3 view_directions[4] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}};

Vec3 along(const Vec3& p, double t, const Vec3& d)
{
    return plus(p, scaled(d, t));
}

// The facet's outward unit normal; r gets |(a, b, c)|, the plane lying 1/r from the centre.
Vec3 unit_normal(const Facet& f, double& r)
{
    r = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    return {f.a / r, f.b / r, f.c / r};
}

double coordinate(double x, double y, double z, int axis)
{
    return axis == 0 ? x : axis == 1 ? y : z;
}

// How far from the centre a ray travelling along d starts: the start
// distance, or beyond the stone when the stone reaches that far, so that the
// ray starts outside it.
double start_distance(const Stone& stone, const Vec3& d)
{
    double reach = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        for (const Vec3& v : corners(*f))
            reach = std::max(reach, -dot(d, v));
    }
    return reach >= START_DISTANCE ? reach + START_MARGIN : START_DISTANCE;
}

// Does p, a point of f's plane, lie on f's polygon? Tested in the coordinate
// plane across the normal's largest component, by the two crossings of the
// outline with the line through p.
bool on_polygon(const Facet& f, const Vec3& p)
{
    const double a = std::fabs(f.a), b = std::fabs(f.b), c = std::fabs(f.c);
    const int across = a > b && a > c ? 0 : b > a && b > c ? 1 : 2;
    const int u = (across + 1) % 3, w = (across + 2) % 3;
    const double pu = coordinate(p.x, p.y, p.z, u), pw = coordinate(p.x, p.y, p.z, w);
    double crossing[2];
    int count = 0;
    for (const PolygonEdge& e : edges(f)) {
        const Vec3 &q1 = e.from, &q2 = e.to;
        const double q1u = coordinate(q1.x, q1.y, q1.z, u);
        const double q2u = coordinate(q2.x, q2.y, q2.z, u);
        const double length =
            std::fabs(q2.x - q1.x) + std::fabs(q2.y - q1.y) + std::fabs(q2.z - q1.z);
        if (length >= SHORT_EDGE && between(q1u, pu, q2u)) {
            const double q1w = coordinate(q1.x, q1.y, q1.z, w);
            const double q2w = coordinate(q2.x, q2.y, q2.z, w);
            crossing[count++] = (pu - q1u) * (q2w - q1w) / (q2u - q1u) + q1w;
        }
        if (count == 2)
            break;
    }
    return count == 2 && between(crossing[0], pw, crossing[1]);
}

// Where the ray meets f, when f faces it the right way and the point lies on
// its polygon; cosine gets n.d.
bool meets(const Facet& f, const Ray& ray, int outside, Vec3& point, double& cosine)
{
    if (!has_polygon(f))
        return false;
    double r;
    const Vec3 n = unit_normal(f, r);
    const double cos_nd = dot(n, ray.direction);
    if (outside ? !(cos_nd < 0) : !(cos_nd > 0))
        return false;
    point = along(ray.origin, (1 / r - dot(n, ray.origin)) / cos_nd, ray.direction);
    if (!on_polygon(f, point))
        return false;
    cosine = cos_nd;
    return true;
}

bool listed(const Stone& stone, const Facet* facet)
{
    for (const Facet* f = stone.first; f; f = f->next)
        if (f == facet)
            return true;
    return false;
}

void use_style(const RayStyle& style)
{
    setcolor(style.colour);
    setlinestyle(style.line_style, style.pattern, 1);
}

// Draws the segment from the last plotted point to p in every shown view;
// p becomes the last plotted point. A segment of no length draws nothing:
// the single pixel the raster would plot for it stays flipped.
void draw_segment(RayTrace& trace, const Vec3& p)
{
    const Vec3 from = trace.last_plotted;
    trace.last_plotted = p;
    if (from.x == p.x && from.y == p.y && from.z == p.z)
        return;
    for (int view = VIEW_TOP; view <= VIEW_END; view++) {
        if (display.zoomed && view != display.zoom_view)
            continue;
        select_view(view);
        const ViewPoint a = view_point(view, from.x, from.y, from.z);
        const ViewPoint b = view_point(view, p.x, p.y, p.z);
        view_move_to(a.h, a.v);
        view_line_to(b.h, b.v);
    }
}

}  // namespace

void trace_ray(Stone& stone, RayTrace& trace, double cursor_x, double cursor_y)
{
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    const ColourScheme& colours = screen.colours;
    const ModelPoint at = screen_to_model(cursor_x, cursor_y);
    Ray& ray = trace.ray;
    ray.direction = view_directions[at.view];
    ray.origin = along(at.point, -start_distance(stone, ray.direction), ray.direction);

    setwritemode(XOR_PUT);
    use_style(colours.ray_style_2);
    trace.last_plotted = ray.origin;
    int outside = 1;
    bool left = false;
    for (int event = 0; event < RAY_HINTS; event++) {
        double cosine = 0;
        const Facet* hit = ray_hit(stone, stone.ray_hints[event], ray, outside, cosine);
        draw_segment(trace, ray.origin);
        use_style(colours.ray_style_1);
        if (!hit)
            break;
        stone.ray_hints[event] = hit;
        outside = cross_surface(ray.direction, normalised({hit->a, hit->b, hit->c}), cosine,
                                stone.refractive_index);
        if (outside) {
            left = true;
            break;
        }
    }
    if (left) {
        ray.origin = along(ray.origin, EXIT_LENGTH, ray.direction);
        use_style(colours.ray_style_2);
        draw_segment(trace, ray.origin);
    }

    screen_move_to(pen_x, pen_y);
    setwritemode(COPY_PUT);
    setcolor(colours.foreground);
    setlinestyle(SOLID_LINE, 0xFFFF, 1);
}

const Facet* ray_hit(const Stone& stone, const Facet* hint, Ray& ray, int outside, double& cosine)
{
    // A hint no longer in the list (which saving and restoring prevent) is none.
    if (hint && !listed(stone, hint))
        hint = nullptr;
    for (const Facet* f = stone.first; f; f = f->next) {
        // The hinted facet takes the first one's place and the first one its place.
        const Facet* g = !hint ? f : f == stone.first ? hint : f == hint ? stone.first : f;
        Vec3 point;
        if (meets(*g, ray, outside, point, cosine)) {
            ray.origin = point;
            return g;
        }
    }
    return nullptr;
}

int cross_surface(Vec3& d, const Vec3& n, double cosine, double refractive_index)
{
    const int leaving = cosine < 0 ? 0 : 1;
    const double n1 = leaving ? refractive_index : 1, n2 = leaving ? 1 : refractive_index;
    const double cos_i = leaving ? cosine : -cosine;
    double cos_t;
    if (fresnel_reflectance(cos_i, n1, n2, cos_t) == 1) {
        d = reflect(d, n);  // total internal reflection
        return 0;
    }
    d = refract(d, leaving ? scaled(n, -1) : n, n1, n2, cos_i, cos_t);
    return leaving;
}

// The facet list: appending, deleting, marking neighbours stale and rebuilding.
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "stone/stone.h"

// Two facets share an edge when both ends satisfy the other plane this closely
// (units of the plane equation, about 0.01 * distance in length).
constexpr double EDGE_TOLERANCE = 0.01;

// The largest plane coefficient or corner coordinate the stone takes: such a
// plane passes within 1e-12 of the centre, and products of the two stay far
// from overflowing.
constexpr double SOUND_LIMIT = 1e12;

// A crown or pavilion facet, as sloped_count counts them.
static bool is_sloped(const Facet& f)
{
    return is_crown(f, GIRDLE_INCLUSIVE) || is_pavilion(f, GIRDLE_INCLUSIVE);
}

// NaN fails each comparison, so it is refused although fmax passes over it. A plane of (0, 0, 0)
// gives 1 / 0, which is infinite, and is refused too.
bool plane_is_sound(double a, double b, double c)
{
    double largest = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
    // The cube section's corners lie about 1 / largest from the centre.
    return std::fabs(a) < SOUND_LIMIT && std::fabs(b) < SOUND_LIMIT && std::fabs(c) < SOUND_LIMIT &&
           std::isfinite(1 / largest);
}

bool corner_is_sound(double x, double y, double z)
{
    return std::fabs(x) < SOUND_LIMIT && std::fabs(y) < SOUND_LIMIT && std::fabs(z) < SOUND_LIMIT;
}

// Drawing and status calls do nothing, but messages still reach stderr, so a refused cut is
// reported even without a display.
StoneHooks silent_hooks()
{
    StoneHooks hooks;
    hooks.draw_facet = [](const Facet&) {};
    hooks.erase_facet = [](const Facet&) {};
    hooks.redraw = [](int) {};
    hooks.show_message = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
    hooks.show_status = [](const char*) {};
    hooks.check_interrupt = [] {};
    return hooks;
}

Stone::~Stone()
{
    clear_stone(*this);
}

void append_corner(Facet& f, const Vec3& p)
{
    f.polygon.push_back(p);
    f.edge_planes.push_back(UNKNOWN_PLANE);
}

void append_facet(Stone& stone, double a, double b, double c, const char* name)
{
    Facet* f =
        new Facet{a, b, c, stone.tier_counter, 0, name ? name : "", {}, {}, stone.last, nullptr};
    if (stone.last)
        stone.last->next = f;
    else
        stone.first = f;
    stone.last = f;
    stone.facet_count++;
    index_append(stone, f);
    if (is_sloped(*f))
        stone.sloped_count++;
}

void free_facet(Facet* f)
{
    free_ring(f);
    delete f;
}

void delete_facet(Stone& stone, Facet* f, Neighbours neighbours)
{
    if (!f)
        return;
    stone.facet_count--;
    if (is_sloped(*f))
        stone.sloped_count--;
    index_remove(stone, f);
    if (f == stone.first && f == stone.last) {
        stone.first = stone.last = nullptr;
        free_facet(f);
        return;
    }
    if (f == stone.first) {
        stone.first = f->next;
        stone.first->prev = nullptr;
    } else if (f == stone.last) {
        stone.last = f->prev;
        stone.last->next = nullptr;
    } else {
        f->prev->next = f->next;
        f->next->prev = f->prev;
    }
    if (neighbours == Neighbours::marked_stale)
        mark_neighbours(stone, f);
    free_facet(f);
    forget_outside(stone);
}

static double plane_value(const Facet& g, const Vec3& p)
{
    return dot({g.a, g.b, g.c}, p) - 1;
}

static bool on_plane(const Vec3& plane, const Vec3& p)
{
    return std::fabs(dot(plane, p) - 1) < EDGE_TOLERANCE;
}

// False when no point of the box round g's polygon lies on the plane.
static bool box_meets_plane(Facet& g, const Vec3& plane)
{
    if (g.bound_half.x < 0)
        compute_bound(&g);
    const Vec3& half = g.bound_half;
    const double spread =
        std::fabs(plane.x) * half.x + std::fabs(plane.y) * half.y + std::fabs(plane.z) * half.z;
    return std::fabs(dot(plane, g.bound_centre) - 1) <= spread + EDGE_TOLERANCE;
}

// True when both ends of an edge of g lie on one of the planes. The plane
// across an edge is no guide: a sliver's short edges are merged away.
static bool has_edge_on(Facet& g, const std::vector<Vec3>& planes)
{
    for (const Vec3& plane : planes) {
        if (!box_meets_plane(g, plane))
            continue;
        for (const PolygonEdge& e : edges(g))
            if (on_plane(plane, e.from) && on_plane(plane, e.to))
                return true;
    }
    return false;
}

// Marks stale the live facets that facets without polygon, about to go, had
// kept smaller: a facet cut off still clipped the facets round the face it
// lost, those with an edge on its plane. Those left without a polygon may
// cut the stone without them.
static void mark_round_bare(Stone& stone, const std::vector<Vec3>& planes)
{
    for (Facet* g = stone.first; g; g = g->next) {
        if (g->status != 0 || g->tier < 0)
            continue;
        if (!has_polygon(*g) || has_edge_on(*g, planes))
            g->status = 1;
    }
}

void mark_neighbours(Stone& stone, const Facet* f)
{
    if (!has_polygon(*f)) {
        mark_round_bare(stone, {{f->a, f->b, f->c}});
        return;
    }
    // A facet f hid, left without a polygon, may cut the stone without f.
    for (Facet* g = stone.first; g; g = g->next)
        if (g != f && g->status == 0 && !has_polygon(*g) && g->tier >= 0)
            g->status = 1;
    for (const PolygonEdge& e : edges(*f)) {
        for (Facet* g = stone.first; g; g = g->next) {
            if (g == f || g->status != 0)
                continue;
            if (std::fabs(plane_value(*g, e.from)) < EDGE_TOLERANCE &&
                std::fabs(plane_value(*g, e.to)) < EDGE_TOLERANCE)
                g->status = 1;
        }
    }
}

void rebuild_stale(Stone& stone)
{
    for (Facet* f = stone.first; f; f = f->next) {
        // Live until the rebuild finds it cut off, then purged with the others;
        // but one without polygon that gets none missed the stone, and stays
        // uncounted as when it came.
        if (f->status != 0) {
            const bool bare = f->status == 1 && !has_polygon(*f);
            const int16_t cutoff_count = stone.cutoff_count;
            f->status = 0;
            rebuild_facet(stone, f);
            if (bare && !has_polygon(*f)) {
                stone.cutoff_count = cutoff_count;
                f->status = 0;
            }
        }
    }
}

// Symmetry, gear and refractive index stay as they are. The ray hints and the index hold facet
// pointers, so both are emptied along with the list.
void clear_stone(Stone& stone)
{
    Facet* f = stone.first;
    while (f) {
        Facet* next = f->next;
        free_facet(f);
        f = next;
    }
    stone.first = stone.last = nullptr;
    stone.facet_count = 0;
    stone.sloped_count = 0;
    stone.cutoff_count = 0;
    stone.tier_counter = 0;
    clear_ray_hints(stone);
    forget_order(stone);
}

void take_design(Stone& stone, Stone& from)
{
    clear_stone(stone);
    std::swap(stone.first, from.first);
    std::swap(stone.last, from.last);
    stone.facet_count = from.facet_count;
    stone.sloped_count = from.sloped_count;
    stone.cutoff_count = from.cutoff_count;
    stone.tier_counter = from.tier_counter;
    stone.symmetry = from.symmetry;
    stone.mirror = from.mirror;
    stone.gear_teeth = from.gear_teeth;
    stone.bottom_index = from.bottom_index;
    stone.refractive_index = from.refractive_index;
    stone.merge_distance = from.merge_distance;
    from.facet_count = from.sloped_count = from.cutoff_count = from.tier_counter = 0;
}

void clear_ray_hints(Stone& stone)
{
    for (const Facet*& hint : stone.ray_hints)
        hint = nullptr;
}

void purge_cut_off(Stone& stone)
{
    stone.cutoff_count = 0;
    std::vector<Vec3> gone;
    Facet* f = stone.first;
    while (f) {
        Facet* next = f->next;
        if (f->status == -1) {
            stone.hooks.erase_facet(*f);
            gone.push_back({f->a, f->b, f->c});
            delete_facet(stone, f, Neighbours::left);
        }
        f = next;
    }
    if (!gone.empty())
        mark_round_bare(stone, gone);
    rebuild_stale(stone);
}

void kill_tier(Stone& stone, int16_t tier)
{
    Facet* f = stone.first;
    while (f) {
        Facet* next = f->next;
        if (f->tier == tier) {
            stone.hooks.erase_facet(*f);
            delete_facet(stone, f, Neighbours::marked_stale);
        }
        f = next;
    }
}

void count_sloped(Stone& stone)
{
    stone.sloped_count = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        if (is_sloped(*f))
            stone.sloped_count++;
}

// To be called after corners or planes have moved, as translate_axis does. A negative cone_reach
// makes visit_bucket measure the cone again, and the index is built afresh at the next search.
void forget_bounds(Stone& stone)
{
    for (Facet* f = stone.first; f; f = f->next)
        f->bound_half.x = f->cone_reach = -1;
    forget_outside(stone);
    forget_order(stone);
}

void move_facet_run(Stone& stone, Facet* before, Facet* position)
{
    Facet* run = before->next;
    Facet* run_last = stone.last;
    before->next = nullptr;
    stone.last = before;
    Facet* after = position ? position->next : stone.first;
    run->prev = position;
    run_last->next = after;
    after->prev = run_last;
    if (position)
        position->next = run;
    else
        stone.first = run;
    forget_order(stone);
}

void forget_outside(Stone& stone)
{
    stone.outside_generation++;
    index_forget_bare(stone);
}

bool check_stone(const Stone& stone, double tolerance)
{
    for (const Facet* f = stone.first; f; f = f->next) {
        double scale = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        for (const Vec3& p : corners(*f))
            if (std::fabs(plane_value(*f, p)) > tolerance * (1 + scale))
                return false;
    }
    return true;
}

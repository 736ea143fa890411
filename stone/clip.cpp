// Polygon clipping: each facet keeps its own polygon, cut from a cube and
// clipped by the facets that bound it.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "stone/stone.h"

// Room a new polygon takes at once: most facets keep three to eight corners,
// and a clip that swaps its polygon with the scratch then need not grow it.
constexpr size_t CORNERS_RESERVED = 8;

void free_ring(Facet* f)
{
    f->polygon.clear();
    f->edge_planes.clear();
    f->bound_half.x = -1;
    f->cone_reach = -1;
}

void mark_cut_off(Stone& stone, Facet* f)
{
    free_ring(f);
    stone.cutoff_count++;
    f->status = -1;
    index_bare(stone, f);
}

int ring_size(const Facet& f)
{
    return static_cast<int>(f.polygon.size());
}

// Out of line, like classify and cut_ring: add_facet's loop then holds only
// the few instructions that test a facet against a plane missing it.
[[gnu::noinline]] void compute_bound(Facet* f)
{
    const Vec3& first = corners(*f).front();
    double lo_x = first.x, hi_x = first.x, lo_y = first.y, hi_y = first.y, lo_z = first.z,
           hi_z = first.z;
    for (const Vec3& v : corners(*f)) {
        lo_x = v.x < lo_x ? v.x : lo_x;
        hi_x = v.x > hi_x ? v.x : hi_x;
        lo_y = v.y < lo_y ? v.y : lo_y;
        hi_y = v.y > hi_y ? v.y : hi_y;
        lo_z = v.z < lo_z ? v.z : lo_z;
        hi_z = v.z > hi_z ? v.z : hi_z;
    }
    const double widen = (1 + BOUND_SLACK) / 2;
    f->bound_centre = {(lo_x + hi_x) / 2, (lo_y + hi_y) / 2, (lo_z + hi_z) / 2};
    f->bound_half = {(hi_x - lo_x) * widen, (hi_y - lo_y) * widen, (hi_z - lo_z) * widen};
}

// A plane about to clip, with what the box test needs of it worked out once
// for all the facets it is tested against.
struct Cutter {
    const Facet* g;
    double abs_a, abs_b, abs_c;
};

static Cutter cutter(const Facet* g)
{
    return {g, std::fabs(g->a), std::fabs(g->b), std::fabs(g->c)};
}

// True when the box shows every corner inside g by more than the tolerance:
// g's value at the centre plus the most it gains towards a corner of the
// box stays below it.
static bool surely_inside(Facet* f, const Cutter& cut)
{
    if (f->bound_half.x < 0)
        compute_bound(f);
    const Facet* g = cut.g;
    const Vec3& c = f->bound_centre;
    const Vec3& half = f->bound_half;
    double room = INSIDE_TOLERANCE - BOUND_SLACK - (dot({g->a, g->b, g->c}, c) - 1);
    bool inside = room > cut.abs_a * half.x + cut.abs_b * half.y + cut.abs_c * half.z;
#ifndef NDEBUG
    // A box left stale by code that moved corners would skip real clips.
    if (inside) {
        for (const Vec3& v : corners(*f))
            assert(dot({g->a, g->b, g->c}, v) - 1 < INSIDE_TOLERANCE &&
                   "bounding box stale: call forget_bounds after moving corners");
    }
#endif
    return inside;
}

// Sets every corner's side against the plane in sides; returns the corner count, or
// 0 when every corner is inside.
[[gnu::noinline]] static int classify(const Facet* f, const Vec3& plane, std::vector<double>& sides)
{
    const int count = ring_size(*f);
    if (sides.size() < f->polygon.size())
        sides.resize(f->polygon.size());  // never shrunk: the next clip reuses it
    const Vec3* corner = f->polygon.data();
    double* side = sides.data();
    bool outside = false;
    for (int i = 0; i < count; i++) {
        side[i] = dot(plane, corner[i]) - 1;
        outside |= side[i] >= INSIDE_TOLERANCE;
    }
    return outside ? count : 0;
}

static bool crosses(double p_side, double q_side)
{
    return (p_side <= 0 && q_side > 0) || (p_side > 0 && q_side < 0);
}

// Where the edge from corner i to corner j meets the plane, by the corners'
// sides: the fallback where the plane across the edge is not known.
static Vec3 interpolated(const std::vector<Vec3>& corners, const std::vector<double>& sides,
                         size_t i, size_t j)
{
    const Vec3 &p = corners[i], &q = corners[j];
    double ps = std::fabs(sides[i]);
    double qs = std::fabs(sides[j]);
    double wq = ps / (ps + qs);
    double wp = qs / (ps + qs);
    return {q.x * wq + p.x * wp, q.y * wq + p.y * wp, q.z * wq + p.z * wp};
}

// Three planes this close to sharing a line (their determinant against the
// product of their lengths) give no point worth more than the edge's own.
constexpr double THREE_PLANES_APART = 1e-9;

// The point where three planes n.x = 1 meet; false when they nearly share a line.
static bool three_planes_meet(const Vec3& n1, const Vec3& n2, const Vec3& n3, Vec3& point)
{
    const Vec3 c23 = cross(n2, n3);
    const double det = dot(n1, c23);
    const double scale = dot(n1, n1) * dot(n2, n2) * dot(n3, n3);
    if (!(det * det > THREE_PLANES_APART * THREE_PLANES_APART * scale))
        return false;
    point = scaled(plus(plus(c23, cross(n3, n1)), cross(n1, n2)), 1 / det);
    return true;
}

// A clip of the edge from corner i to corner j by the plane.
struct EdgeCut {
    const Vec3& own;    // the clipped facet's plane
    const Vec3& plane;  // the plane that clips
    double merge;       // the stone's merge distance
};

static bool near(const Vec3& p, const Vec3& q, double distance)
{
    double dx = std::fabs(p.x - q.x);
    return dx < distance && dx + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) < distance;
}

// Corners on the block's faces differ from its half edge by rounding alone.
constexpr double ON_BLOCK = 1e-9;

static bool in_block(const Vec3& v)
{
    const double half = CUBE_HALF * (1 + ON_BLOCK);
    return std::fabs(v.x) <= half && std::fabs(v.y) <= half && std::fabs(v.z) <= half;
}

// A corner made of two in the block stays in it: where a tier meets beyond
// the block, the block's face, not the meet, bounds the stone.
static bool stays_in_block(const Vec3& made, const Vec3& p, const Vec3& q)
{
    return in_block(made) || !in_block(p) || !in_block(q);
}

// True when v lies in the box round p and q widened by room on every side.
static bool within_edge_box(const Vec3& v, const Vec3& p, const Vec3& q, double room)
{
    return v.x >= std::min(p.x, q.x) - room && v.x <= std::max(p.x, q.x) + room &&
           v.y >= std::min(p.y, q.y) - room && v.y <= std::max(p.y, q.y) + room &&
           v.z >= std::min(p.z, q.z) - room && v.z <= std::max(p.z, q.z) + room;
}

// Where the edge from corner i to corner j meets the plane: where its own
// plane, the plane across it and the clipping plane meet, which corners
// merged earlier cannot move. The corners' sides give the point instead when
// the plane across is not known, or the three planes nearly share a line, or
// the point lies further outside the edge's box than merges can have moved
// its ends (then the plane across cannot be the edge's), or outside the
// block the ends lie in.
static Vec3 crossing(const Facet* f, const std::vector<double>& sides, const EdgeCut& cut, size_t i,
                     size_t j)
{
    const Vec3& across = f->edge_planes[i];
    Vec3 exact;
    if (plane_known(across) && three_planes_meet(cut.own, across, cut.plane, exact) &&
        within_edge_box(exact, f->polygon[i], f->polygon[j], MERGE_DRIFT * cut.merge) &&
        stays_in_block(exact, f->polygon[i], f->polygon[j]))
        return exact;
    return interpolated(f->polygon, sides, i, j);
}

static Vec3 midpoint(const Vec3& p, const Vec3& q)
{
    return {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
}

// A polygon built corner by corner, each corner closer than the merge
// distance to the one after it folded into one corner with the plane into
// the first and the plane out of the second.
struct MergingBuild {
    std::vector<Vec3>& out;
    std::vector<Vec3>& out_planes;
    const EdgeCut& cut;
    Vec3 pending;        // the last corner, not yet compared with the next
    Vec3 pending_in;     // the plane across the edge into it
    Vec3 pending_plane;  // and out of it
};

// Two near corners as one: where the planes of the edges into the first and
// out of the second meet the polygon's own, or their midpoint where those
// planes give no point, one further than the merge distance, or one outside
// the block the two lie in.
static Vec3 merged(const EdgeCut& cut, const Vec3& p, const Vec3& q, const Vec3& in,
                   const Vec3& out)
{
    const Vec3 middle = midpoint(p, q);
    Vec3 exact;
    if (plane_known(in) && plane_known(out) && three_planes_meet(cut.own, in, out, exact) &&
        near(exact, middle, cut.merge) && (in_block(exact) || !in_block(p) || !in_block(q)))
        return exact;
    return middle;
}

[[gnu::always_inline]] inline static void add_corner(MergingBuild& build, const Vec3& q,
                                                     const Vec3& q_plane)
{
    const Vec3 p = build.pending;
    if (near(p, q, build.cut.merge)) {
        build.pending = merged(build.cut, p, q, build.pending_in, q_plane);
    } else {
        build.out.push_back(p);
        build.out_planes.push_back(build.pending_plane);
        build.pending_in = build.pending_plane;
        build.pending = q;
    }
    build.pending_plane = q_plane;
}

// Compares the last corner with the first kept; false when only one corner
// is left.
static bool close_polygon(MergingBuild& build)
{
    const Vec3& p = build.pending;
    if (build.out.empty())
        return false;
    Vec3& q = build.out.front();
    if (near(p, q, build.cut.merge)) {
        q = merged(build.cut, p, q, build.pending_in, build.out_planes.front());
    } else {
        build.out.push_back(p);
        build.out_planes.push_back(build.pending_plane);
    }
    return true;
}

// One walk round the polygon into out, from the last crossing, the new entry
// corner: each corner inside, and after it the point where its edge to the
// next crosses the plane, near corners merged. An edge leaving a corner
// inside keeps its plane across; from the crossing where the polygon leaves
// the plane's inside, the edge runs along the plane. False when no edge
// crosses or one corner is left.
static bool cut_at_plane(const Facet* f, const std::vector<double>& sides, const EdgeCut& cut,
                         std::vector<Vec3>& out, std::vector<Vec3>& out_planes)
{
    const std::vector<Vec3>& in = f->polygon;
    const std::vector<Vec3>& in_planes = f->edge_planes;
    const size_t count = in.size();
    size_t last = count;
    for (size_t i = count; i-- > 0 && last == count;)
        if (crosses(sides[i], sides[i + 1 == count ? 0 : i + 1]))
            last = i;
    if (last == count)
        return false;
    out.clear();
    out_planes.clear();
    auto plane_after_crossing = [&](size_t i) -> const Vec3& {
        return sides[i] <= 0 ? cut.plane : in_planes[i];
    };
    auto plane_before_crossing = [&](size_t i) -> const Vec3& {
        return sides[i] <= 0 ? in_planes[i] : cut.plane;
    };
    MergingBuild build{out,
                       out_planes,
                       cut,
                       crossing(f, sides, cut, last, last + 1 == count ? 0 : last + 1),
                       plane_before_crossing(last),
                       plane_after_crossing(last)};
    for (size_t k = 1; k <= count; k++) {
        const size_t i = last + k < count ? last + k : last + k - count;
        const size_t j = i + 1 == count ? 0 : i + 1;
        if (sides[i] <= 0)
            add_corner(build, in[i], in_planes[i]);
        if (i != last && crosses(sides[i], sides[j]))
            add_corner(build, crossing(f, sides, cut, i, j), plane_after_crossing(i));
    }
    return close_polygon(build);
}

// The clip proper, once classify found one corner outside: the polygon is
// built in the stone's scratch and then takes its place.
[[gnu::noinline]] static ClipResult cut_ring(Stone& stone, Facet* f, const Vec3& plane, bool draw)
{
    f->bound_half.x = -1;
    f->cone_reach = -1;
    if (draw)
        stone.hooks.erase_facet(*f);
    ClipScratch& scratch = stone.clip_scratch;
    const EdgeCut cut = {{f->a, f->b, f->c}, plane, stone.merge_distance};
    if (!cut_at_plane(f, scratch.sides, cut, scratch.corners, scratch.edge_planes) ||
        scratch.corners.size() < 3) {
        mark_cut_off(stone, f);
        return CLIP_CUT_OFF;
    }
    f->polygon.swap(scratch.corners);
    f->edge_planes.swap(scratch.edge_planes);
    if (draw)
        stone.hooks.draw_facet(*f);
    return CLIP_CUT;
}

// The clip of a ring that exists, bounds aside.
static ClipResult clip_ring(Stone& stone, Facet* f, const Vec3& plane, bool draw)
{
    return classify(f, plane, stone.clip_scratch.sides) == 0 ? CLIP_UNTOUCHED
                                                             : cut_ring(stone, f, plane, draw);
}

// clip_facet of two different facets; cut, when given, prepares g for the
// box test, for callers that clip many facets by one.
static inline ClipResult clip_by(Stone& stone, Facet* f, const Facet* g, const Cutter* cut,
                                 bool draw)
{
    if (f->tier < 0 || g->tier < 0)
        return CLIP_UNTOUCHED;
    stone.hooks.check_interrupt();
    if (!has_polygon(*f))
        cube_section(stone, f, draw);
    if (!has_polygon(*f))
        return CLIP_CUT_OFF;
    if (cut && surely_inside(f, *cut))
        return CLIP_UNTOUCHED;
    return clip_ring(stone, f, {g->a, g->b, g->c}, draw);
}

ClipResult clip_facet(Stone& stone, Facet* f, const Facet* g, bool draw)
{
    if (!f || !g || f == g)
        return CLIP_UNTOUCHED;
    const Cutter cut = cutter(g);
    return clip_by(stone, f, g, &cut, draw);
}

static int solved_axis(const Facet& f)
{
    double a = std::fabs(f.a), b = std::fabs(f.b), c = std::fabs(f.c);
    return c >= b && c >= a ? 2 : b >= a ? 1 : 0;  // axis: 0 x, 1 y, 2 z
}

// The plane of the block's wall across the square's edge from corner k to
// corner k + 1: w = half, u = -half, w = -half, u = half in turn.
static Vec3 plane_square_edge(const Facet& f, double half, int k)
{
    static const double sense[4] = {1, -1, -1, 1};
    const int solved = solved_axis(f);
    const int u_axis = solved == 0 ? 1 : 0, w_axis = solved == 2 ? 1 : 2;
    const int axis = k % 2 == 0 ? w_axis : u_axis;
    Vec3 plane = {0, 0, 0};
    (axis == 0 ? plane.x : axis == 1 ? plane.y : plane.z) = sense[k] / half;
    return plane;
}

Vec3 plane_square_corner(const Facet& f, double half, int k)
{
    static const double square[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const double u = square[k][0] * half, w = square[k][1] * half;
    const int solved = solved_axis(f);
    if (solved == 2)
        return {u, w, (1 - f.a * u - f.b * w) / f.c};
    if (solved == 1)
        return {u, (1 - f.a * u - f.c * w) / f.b, w};
    return {(1 - f.b * u - f.c * w) / f.a, u, w};
}

void cube_section(Stone& stone, Facet* f, bool draw)
{
    free_ring(f);
    f->polygon.reserve(CORNERS_RESERVED);
    f->edge_planes.reserve(CORNERS_RESERVED);
    for (int k = 0; k < 4; k++) {
        f->polygon.push_back(plane_square_corner(*f, CUBE_HALF, k));
        f->edge_planes.push_back(plane_square_edge(*f, CUBE_HALF, k));
    }
    const int solved = solved_axis(*f);
    // Each wall is a clip, and asks for the interrupt like one, but only the
    // two across the solved axis can cut: on the others every corner stays
    // at +-1.25 or between, so no side reaches the tolerance. Facets that
    // take no part in clipping are not clipped by the walls either.
    const double k = 1 / CUBE_HALF;
    static const double faces[6][3] = {{0, 0, 1},  {0, 0, -1}, {0, 1, 0},
                                       {0, -1, 0}, {1, 0, 0},  {-1, 0, 0}};
    static const int wall_axis[6] = {2, 2, 1, 1, 0, 0};
    for (int i = 0; i < 6 && f->tier >= 0; i++) {
        stone.hooks.check_interrupt();
        if (wall_axis[i] != solved)
            continue;
        const double* face = faces[i];
        if (clip_ring(stone, f, {face[0] * k, face[1] * k, face[2] * k}, false) == CLIP_CUT_OFF)
            return;
    }
    index_renewed(stone, f);
    if (draw)
        stone.hooks.draw_facet(*f);
}

// Planes whose coefficients differ by less than this share of their size
// are one plane: a tier repeated, or copies a gear puts on one tooth.
constexpr double TWIN_PLANES = 1e-12;

// True when a facet before f, other than r, lies in r's plane.
static bool has_twin(const Stone& stone, const Facet* r, const Facet* f)
{
    const double size = std::fabs(r->a) + std::fabs(r->b) + std::fabs(r->c);
    for (const Facet* p = stone.first; p != f; p = p->next)
        if (p != r && p->tier >= 0 &&
            std::fabs(p->a - r->a) + std::fabs(p->b - r->b) + std::fabs(p->c - r->c) <=
                TWIN_PLANES * size)
            return true;
    return false;
}

// True when a corner of the block that the facets before f leave in the
// stone lies outside r's plane. Only such a corner can give r a face of its
// own: every other corner of the stone is a corner of some polygon, and r
// cut none.
static bool cuts_the_block(const Stone& stone, const Facet* r, const Facet* f)
{
    for (int k = 0; k < 8; k++) {
        const Vec3 corner = {k & 1 ? CUBE_HALF : -CUBE_HALF, k & 2 ? CUBE_HALF : -CUBE_HALF,
                             k & 4 ? CUBE_HALF : -CUBE_HALF};
        if (dot({r->a, r->b, r->c}, corner) - 1 < INSIDE_TOLERANCE)
            continue;
        bool in_stone = true;
        for (const Facet* p = stone.first; p != f && in_stone; p = p->next)
            in_stone =
                p == r || p->tier < 0 || dot({p->a, p->b, p->c}, corner) - 1 < INSIDE_TOLERANCE;
        if (in_stone)
            return true;
    }
    return false;
}

// A facet without polygon cut no polygon when it came. Its polygon is the
// cube section clipped by every facet before f, the one being added, when
// its plane cuts a corner of the block the stone still has, or holds the
// face of a twin; otherwise it stays without one and uncounted, and still
// outside: a plane that passes the stone within the clipping's tolerance has
// no face the other polygons make room for. A cube section clipped by f alone would lie outside the
// stone; one clipped by the facets after f, when the stone is cut again in
// list order, would not be the polygon the cutting gave.
static bool revive(Stone& stone, Facet* r, const Facet* f)
{
    if (is_still_outside(stone, *r) || r->tier < 0)
        return false;
    int16_t cutoff_count = stone.cutoff_count;
    int16_t status = r->status;
    if (cuts_the_block(stone, r, f) || has_twin(stone, r, f)) {
        for (const Facet* p = stone.first; p != f; p = p->next)
            if (clip_facet(stone, r, p, false) == CLIP_CUT_OFF)
                break;
        if (has_polygon(*r))
            return true;
    }
    stone.cutoff_count = cutoff_count;
    r->status = status;
    r->outside_mark = stone.outside_generation;
    return false;
}

// What the facets an insertion meets found so far.
struct Meeting {
    const Cutter cut;  // the new facet
    bool cut_any;      // it cut some facet
    bool cut_off;      // it was cut off, and is not started afresh by a later r
    std::vector<const Facet*>& cut_facets;  // the facets it cut
};

// An older facet r and the new f: r revived when without polygon, r clipped
// by f and, when f cut it (cutting it off is cutting too: f then bounds the
// stone where r did), f by r.
static void meet(Stone& stone, Facet* r, Facet* f, Meeting& meeting)
{
    if (!has_polygon(*r) && !revive(stone, r, f))
        return;
    if (clip_by(stone, r, f, &meeting.cut, stone.time_lapse) != CLIP_UNTOUCHED) {
        meeting.cut_any = true;
        meeting.cut_facets.push_back(r);
        // f's polygon nearly always reaches the plane of a facet f cut, so
        // the box, which every clip of f would make afresh, is skipped here.
        if (!meeting.cut_off)
            meeting.cut_off = clip_by(stone, f, r, nullptr, false) == CLIP_CUT_OFF;
    }
}

// Up to this many facets cut, f's corners are looked for among all of
// theirs; beyond, by the cells of a grid as wide as the merge distance.
constexpr size_t LOOKED_THROUGH = 16;

static CellCorner cell_corner(const Vec3& v, double cell)
{
    return {int64_t(std::floor(v.x / cell)), int64_t(std::floor(v.y / cell)),
            int64_t(std::floor(v.z / cell)), v};
}

static bool cell_before(const CellCorner& p, const CellCorner& q)
{
    return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && p.z < q.z)));
}

// True when a corner filed in cells, sorted, lies within the merge distance
// of v: in v's cell or one beside it.
static bool near_filed(const std::vector<CellCorner>& cells, const Vec3& v, double merge)
{
    const CellCorner at = cell_corner(v, merge);
    for (int64_t dx = -1; dx <= 1; dx++)
        for (int64_t dy = -1; dy <= 1; dy++)
            for (int64_t dz = -1; dz <= 1; dz++) {
                const CellCorner key = {at.x + dx, at.y + dy, at.z + dz, v};
                for (auto c = std::lower_bound(cells.begin(), cells.end(), key, cell_before);
                     c != cells.end() && !cell_before(key, *c); ++c)
                    if (near(v, c->at, merge))
                        return true;
            }
    return false;
}

// Each corner of the new f's polygon is where f's plane crossed an edge of
// a facet it cut, so that facet has a corner there too: true when every
// corner finds one.
[[gnu::noinline]] static bool corners_on_cut_facets(Stone& stone, const Facet* f,
                                                    const Meeting& meeting)
{
    const double merge = stone.merge_distance;
    if (meeting.cut_facets.size() <= LOOKED_THROUGH) {
        for (const Vec3& v : corners(*f)) {
            bool found = false;
            for (size_t i = 0; i < meeting.cut_facets.size() && !found; i++)
                for (const Vec3& w : corners(*meeting.cut_facets[i]))
                    if ((found = near(v, w, merge)))
                        break;
            if (!found)
                return false;
        }
        return true;
    }
    if (!(merge > 0))
        return false;
    std::vector<CellCorner>& cells = stone.clip_scratch.cells;
    cells.clear();
    for (const Facet* r : meeting.cut_facets)
        for (const Vec3& w : corners(*r))
            cells.push_back(cell_corner(w, merge));
    std::sort(cells.begin(), cells.end(), cell_before);
    for (const Vec3& v : corners(*f))
        if (!near_filed(cells, v, merge))
            return false;
    return true;
}

// Clips the new f by every older plane. A merged corner may stand outside a
// plane by more than the tolerance: f then cuts a facet whose neighbours'
// planes it passes within it, and those planes, not the cut facet's, bound
// f there. Only older facets: a later one finding f clipped by its plane
// already would not count f as cut, and so not be clipped by f.
[[gnu::noinline]] static void bound_by_every_plane(Stone& stone, Facet* f)
{
    for (const Facet* r = stone.first; r != f && has_polygon(*f) && f->tier >= 0; r = r->next) {
        // The box test comes first: only a plane that may cut asks for Esc.
        if (r->tier >= 0 && !surely_inside(f, cutter(r))) {
            stone.hooks.check_interrupt();
            clip_ring(stone, f, {r->a, r->b, r->c}, false);
        }
    }
}

// Visits the older facets the new f's plane may cut, in list order.
template <typename Visit> static void each_older(Stone& stone, Facet* f, Visit visit)
{
    if (stone.facet_count < INDEX_MIN_FACETS) {
        for (Facet* r = stone.first; r && r != f; r = r->next)
            visit(r);
    } else {
        for (Facet* r : facets_near_plane(stone, f))
            visit(r);
    }
}

AddResult add_facet(Stone& stone, Facet* f)
{
    if (!f)
        return ADD_CUT;
    if (stone.time_lapse)
        stone.hooks.erase_facet(*f);
    if (f == stone.first && f == stone.last) {
        cube_section(stone, f, false);
        return ADD_CUT;
    }
    stone.clip_scratch.cut_facets.clear();
    Meeting meeting{cutter(f), false, false, stone.clip_scratch.cut_facets};
    each_older(stone, f, [&](Facet* r) { meet(stone, r, f, meeting); });
    if (!meeting.cut_any)
        return ADD_MISSED;
    if (!meeting.cut_off && !corners_on_cut_facets(stone, f, meeting))
        bound_by_every_plane(stone, f);
    if (stone.time_lapse)
        stone.hooks.draw_facet(*f);
    return ADD_CUT;
}

// How far round a facet's old polygon, in its own sizes, the rebuild looks
// for the facets that bound it first.
constexpr double AROUND_OLD_POLYGON = 2;

// True when the boxes round the polygons of f and p, f's widened, meet.
static bool boxes_meet(const Vec3& centre, const Vec3& half, Facet* p)
{
    if (!has_polygon(*p))
        return false;
    if (p->bound_half.x < 0)
        compute_bound(p);
    const Vec3 d = minus(p->bound_centre, centre);
    return std::fabs(d.x) <= half.x + p->bound_half.x &&
           std::fabs(d.y) <= half.y + p->bound_half.y && std::fabs(d.z) <= half.z + p->bound_half.z;
}

void rebuild_facet(Stone& stone, Facet* f)
{
    if (!f)
        return;
    stone.hooks.erase_facet(*f);
    forget_outside(stone);
    // The new polygon holds the old one, and the facets round the old one
    // bound most of it: clipped by them first, the cube section shrinks
    // near its end, and the box test passes over nearly every other plane.
    std::vector<Facet*> around;
    if (has_polygon(*f)) {
        compute_bound(f);
        const Vec3 centre = f->bound_centre, half = scaled(f->bound_half, AROUND_OLD_POLYGON);
        for (Facet* p = stone.first; p; p = p->next)
            if (p != f && boxes_meet(centre, half, p))
                around.push_back(p);
    }
    free_ring(f);
    // Once cut off, f stays so: a further clip would start it afresh.
    bool cut_off = false;
    for (Facet* p : around)
        if ((cut_off = clip_facet(stone, f, p, false) == CLIP_CUT_OFF))
            break;
    for (Facet* p = stone.first; p && !cut_off; p = p->next)
        cut_off = clip_facet(stone, f, p, false) == CLIP_CUT_OFF;
    stone.hooks.draw_facet(*f);
}

// Unit normals this close (1 less their dot product) are one plane: a facet
// repeated holds every edge of its twin, the cube's included.
constexpr double SAME_NORMAL = 1e-12;

double corner_reach(const Stone& stone)
{
    double reach = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0)
            continue;
        for (const Vec3& v : corners(*f))
            reach = std::max({reach, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    }
    return reach;
}

// The polygons that make the outline, each with its plane's unit normal and
// distance from the centre.
struct OutlineFace {
    const Facet* facet;
    Vec3 normal;
    double distance;
};

static std::vector<OutlineFace> outline_faces(const Stone& stone)
{
    std::vector<OutlineFace> faces;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (!has_polygon(*f) || f->tier < 0)
            continue;
        double r = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        faces.push_back({f, {f->a / r, f->b / r, f->c / r}, 1 / r});
    }
    return faces;
}

static bool on_face(const OutlineFace& face, const Vec3& v, double tolerance)
{
    return std::fabs(dot(face.normal, v) - face.distance) <= tolerance;
}

// Does another face, not lying in the same plane, hold the edge from p to q?
// On the outline of a convex solid, a face whose plane holds an edge holds
// the edge itself.
static bool edge_is_shared(const std::vector<OutlineFace>& faces, const OutlineFace& own,
                           const Vec3& p, const Vec3& q, double tolerance)
{
    for (const OutlineFace& other : faces) {
        bool same_plane = dot(own.normal, other.normal) > 1 - SAME_NORMAL;
        if (&other != &own && !same_plane && on_face(other, p, tolerance) &&
            on_face(other, q, tolerance))
            return true;
    }
    return false;
}

// Corners this close to the stone's furthest reach along an axis, per unit
// of reach, are at it: the block's corners there differ by rounding alone.
constexpr double AT_EXTREME = 1e-9;

// Where the stone reaches furthest along each axis, both ways, and whether a
// facet lies in the plane there (then the block's face cannot show).
struct Extreme {
    int axis;  // 0 x, 1 y, 2 z
    double at;
    bool covered;
};

static double coordinate(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

static double component(const Vec3& n, int axis)
{
    return axis == 0 ? n.x : axis == 1 ? n.y : n.z;
}

static std::vector<Extreme> extremes(const std::vector<OutlineFace>& faces, double tolerance)
{
    std::vector<Extreme> found;
    for (int axis = 0; axis < 3; axis++) {
        for (int sense : {-1, 1}) {
            double at = -sense * HUGE_VAL;
            for (const OutlineFace& face : faces) {
                for (const Vec3& v : corners(*face.facet))
                    at = sense > 0 ? std::max(at, coordinate(v, axis))
                                   : std::min(at, coordinate(v, axis));
            }
            bool covered = false;
            for (const OutlineFace& face : faces)
                covered = covered || (component(face.normal, axis) * sense > 1 - SAME_NORMAL &&
                                      std::fabs(face.distance - at * sense) <= tolerance);
            found.push_back({axis, at, covered});
        }
    }
    return found;
}

// True when another polygon has corners at both ends of the edge.
static bool edge_has_twin(const std::vector<OutlineFace>& faces, const OutlineFace& own,
                          const Vec3& p, const Vec3& q, double tolerance)
{
    auto has_corner_at = [tolerance](const Facet* f, const Vec3& at) {
        for (const Vec3& v : corners(*f))
            if (std::fabs(v.x - at.x) + std::fabs(v.y - at.y) + std::fabs(v.z - at.z) <= tolerance)
                return true;
        return false;
    };
    // A twin in the same plane is the same face again, not its neighbour.
    for (const OutlineFace& other : faces)
        if (&other != &own && dot(other.normal, own.normal) <= 1 - SAME_NORMAL &&
            has_corner_at(other.facet, p) && has_corner_at(other.facet, q))
            return true;
    return false;
}

// An edge on a face of the block the cutting starts from lies where the
// stone reaches furthest along an axis, and scaling carries the block's faces
// along with the stone. A neighbour's plane passes within the tolerance of
// such an edge when it is short (a culet the block cut flat), so there the
// edge must have another polygon with corners at both its ends.
static bool edge_on_block(const std::vector<OutlineFace>& faces, const OutlineFace& own,
                          const std::vector<Extreme>& extremes, const Vec3& p, const Vec3& q,
                          double reach, double tolerance)
{
    for (const Extreme& e : extremes)
        if (!e.covered && std::fabs(coordinate(p, e.axis) - e.at) <= AT_EXTREME * reach &&
            std::fabs(coordinate(q, e.axis) - e.at) <= AT_EXTREME * reach)
            return !edge_has_twin(faces, own, p, q, tolerance);
    return false;
}

// The facet's place in the list, from 1.
static int facet_number(const Stone& stone, const Facet* facet)
{
    int number = 1;
    for (const Facet* f = stone.first; f != facet; f = f->next)
        number++;
    return number;
}

bool stone_is_closed(const Stone& stone)
{
    const std::vector<OutlineFace> faces = outline_faces(stone);
    if (faces.empty())
        return false;
    const double reach = corner_reach(stone);
    // A corner may lie off a neighbour's plane by what the merges moved it.
    const double tolerance = stone.merge_distance;
    const std::vector<Extreme> reaches = extremes(faces, tolerance);
    for (const OutlineFace& face : faces) {
        for (const PolygonEdge& e : edges(*face.facet))
            if (!edge_is_shared(faces, face, e.from, e.to, tolerance) ||
                edge_on_block(faces, face, reaches, e.from, e.to, reach, tolerance))
                return false;
    }
    return true;
}

bool facets_in_one_plane(const Stone& stone, int& first, int& second)
{
    const std::vector<OutlineFace> faces = outline_faces(stone);
    const double tolerance = stone.merge_distance;
    for (size_t i = 0; i < faces.size(); i++) {
        for (size_t j = i + 1; j < faces.size(); j++) {
            if (dot(faces[i].normal, faces[j].normal) > 1 - SAME_NORMAL &&
                std::fabs(faces[i].distance - faces[j].distance) <= tolerance) {
                first = facet_number(stone, faces[i].facet);
                second = facet_number(stone, faces[j].facet);
                return true;
            }
        }
    }
    return false;
}

// The facet index: facets grouped by the direction of their planes, so that
// a new plane visits only the groups whose polygons it can reach.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "stone/stone.h"

// Facets per bucket the cells are chosen for: enough that a bucket's test
// saves the tests of its members, few enough that a plane reaching the
// bucket visits little it cannot cut (2 measured best from 1 to 8).
constexpr int BUCKET_FACETS = 2;
// The index is built afresh when the stone has grown this many times over
// since its cells were chosen.
constexpr int REBUILD_GROWTH = 2;
// Room the cones leave for rounding, in cosines, shares of the reach and
// plane units: far above the few units in the last place that computing
// them loses, far below anything that would let a plane through.
constexpr double BUCKET_SLACK = 1e-9;

// The cell of the direction (a, b, c) on the cube map: the face its largest
// coefficient points to, and the cell of the other two over that one.
static int bucket_of(const FacetIndex& index, double a, double b, double c)
{
    double ax = std::fabs(a), ay = std::fabs(b), az = std::fabs(c);
    int face;
    double u, v;
    if (ax >= ay && ax >= az) {
        face = a > 0 ? 0 : 1;
        u = b / ax;
        v = c / ax;
    } else if (ay >= az) {
        face = b > 0 ? 2 : 3;
        u = a / ay;
        v = c / ay;
    } else {
        face = c > 0 ? 4 : 5;
        u = a / az;
        v = b / az;
    }
    const int n = index.cells;
    auto cell = [n](double w) {
        double k = (w + 1) / 2 * n;
        return k >= 0 && k < n ? static_cast<int>(k) : k >= n ? n - 1 : 0;
    };
    return (face * n + cell(u)) * n + cell(v);
}

// The direction through the point (u, v) of a face of the cube map.
static Vec3 face_direction(int face, double u, double v)
{
    double s = face % 2 ? -1 : 1;
    return normalised(face < 2 ? Vec3{s, u, v} : face < 4 ? Vec3{u, s, v} : Vec3{u, v, s});
}

// Each cell's axis through its middle; the cells in squares of about the
// square root of their number a side, each square a group.
static void lay_out(FacetIndex& index)
{
    const int n = index.cells;
    const int side = std::max(1, static_cast<int>(std::lround(std::sqrt(n))));
    const int groups = (n + side - 1) / side;
    index.buckets.assign(6 * n * n, IndexBucket{});
    index.groups.assign(6 * groups * groups, IndexGroup{});
    for (int face = 0; face < 6; face++) {
        for (int i = 0; i < groups; i++) {
            for (int j = 0; j < groups; j++) {
                double u = std::min(1.0, (2.0 * i + 1) * side / n - 1);
                double v = std::min(1.0, (2.0 * j + 1) * side / n - 1);
                index.groups[(face * groups + i) * groups + j].axis = face_direction(face, u, v);
            }
        }
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                int b = (face * n + i) * n + j;
                IndexBucket& bucket = index.buckets[b];
                bucket.axis = face_direction(face, (2.0 * i + 1) / n - 1, (2.0 * j + 1) / n - 1);
                bucket.group = (face * groups + i / side) * groups + j / side;
                IndexGroup& group = index.groups[bucket.group];
                group.buckets.push_back(b);
                bucket.cos_to_group = std::min(1.0, dot(bucket.axis, group.axis));
                bucket.sin_to_group = std::sqrt(1 - bucket.cos_to_group * bucket.cos_to_group);
            }
        }
    }
}

static void mark_stale(FacetIndex& index, int32_t b)
{
    index.buckets[b].stale = true;
    index.groups[index.buckets[b].group].stale = true;
}

static void join_bucket(FacetIndex& index, Facet* f)
{
    f->bucket = bucket_of(index, f->a, f->b, f->c);
    IndexBucket& bucket = index.buckets[f->bucket];
    f->bucket_slot = static_cast<int32_t>(bucket.members.size());
    bucket.members.push_back(f);
    mark_stale(index, f->bucket);
}

// Numbers the facets along the list and sorts them into cells chosen for
// their count.
static void build_index(Stone& stone)
{
    FacetIndex& index = stone.index;
    int count = 0;
    for (Facet* f = stone.first; f; f = f->next)
        f->order = count++;
    index.cells = std::max(1, static_cast<int>(std::sqrt(count / (6.0 * BUCKET_FACETS))));
    index.built_for = count;
    lay_out(index);
    for (Facet* f = stone.first; f; f = f->next) {
        join_bucket(index, f);
        f->cone_reach = -1;  // its cone was about its old bucket's axis
    }
    index.bare_known = false;
    index.built = true;
}

void forget_order(Stone& stone)
{
    FacetIndex& index = stone.index;
    index.built = false;
    index.buckets.clear();
    index.groups.clear();
    index.bare.clear();
    index.bare_known = false;
}

void index_append(Stone& stone, Facet* f)
{
    f->order = f->prev ? f->prev->order + 1 : 0;
    FacetIndex& index = stone.index;
    if (!index.built)
        return;
    join_bucket(index, f);
    if (index.bare_known)
        index.bare.push_back(f);
}

void index_remove(Stone& stone, Facet* f)
{
    FacetIndex& index = stone.index;
    if (!index.built || f->bucket < 0)
        return;
    std::vector<Facet*>& members = index.buckets[f->bucket].members;
    Facet* moved = members.back();
    members[f->bucket_slot] = moved;
    moved->bucket_slot = f->bucket_slot;
    members.pop_back();
    f->bucket = -1;
    // The list of facets without polygon may hold f.
    index.bare_known = false;
}

void index_renewed(Stone& stone, const Facet* f)
{
    if (stone.index.built && f->bucket >= 0)
        mark_stale(stone.index, f->bucket);
}

void index_bare(Stone& stone, Facet* f)
{
    if (stone.index.built && stone.index.bare_known)
        stone.index.bare.push_back(f);
}

void index_forget_bare(Stone& stone)
{
    stone.index.bare_known = false;
}

// The facets without polygon that a cut of f must try to revive.
static void find_bare(Stone& stone, const Facet* f)
{
    FacetIndex& index = stone.index;
    if (!index.bare_known) {
        index.bare.clear();
        for (Facet* r = stone.first; r; r = r->next)
            if (!has_polygon(*r))
                index.bare.push_back(r);
        index.bare_known = true;
    }
    // Facets that found a polygon since leave the list.
    size_t kept = 0;
    for (Facet* r : index.bare) {
        if (has_polygon(*r))
            continue;
        index.bare[kept++] = r;
        if (r != f && r->order < f->order && r->tier >= 0 && !is_still_outside(stone, *r))
            index.found.push_back(r);
    }
    index.bare.resize(kept);
}

static double sine(double cosine)
{
    return std::sqrt(std::max(0.0, 1 - cosine * cosine));
}

// The cone round f's corners about the axis.
static void bound_cone(Facet* f, const Vec3& m)
{
    double cos_spread = 1, reach = 0;
    for (const Vec3& v : corners(*f)) {
        double d = std::sqrt(dot(v, v));
        if (d > 0) {
            cos_spread = std::min(cos_spread, dot(m, v) / d);
            reach = std::max(reach, d);
        }
    }
    f->cone_cos = std::max(-1.0, cos_spread - BUCKET_SLACK);
    f->cone_sin = sine(f->cone_cos);
    f->cone_reach = reach * (1 + BUCKET_SLACK);
}

// True when no corner within the cone (cosine of its spread about the axis
// m) and the reach can lie beyond the plane at distance d along the unit
// normal n: the nearest a direction in the cone comes to n, times the
// reach, stays short of d.
static bool out_of_reach(const Vec3& m, double cos_spread, double sin_spread, double reach,
                         const Vec3& n, double d)
{
    double cos_apart = dot(m, n);
    if (cos_apart >= cos_spread)
        return false;
    // A sine no larger than 1 settles the distant cones without the root.
    double nearest = cos_apart * cos_spread + sin_spread;
    if (reach * (nearest + BUCKET_SLACK) < d)
        return true;
    nearest = cos_apart * cos_spread + sine(cos_apart) * sin_spread;
    return reach * (nearest + BUCKET_SLACK) < d;
}

// Bounds the bucket afresh from its members' cones while collecting the
// members before f that the plane may reach.
static void visit_bucket(IndexBucket& bucket, const Facet* f, const Vec3& n, double d,
                         std::vector<Facet*>& found)
{
    const Vec3& m = bucket.axis;
    double cos_spread = 1, reach = 0;
    for (Facet* r : bucket.members) {
        if (!has_polygon(*r))
            continue;
        if (r->cone_reach < 0)
            bound_cone(r, m);
        cos_spread = std::min(cos_spread, r->cone_cos);
        reach = std::max(reach, r->cone_reach);
        if (r != f && r->order < f->order && r->tier >= 0 &&
            !out_of_reach(m, r->cone_cos, r->cone_sin, r->cone_reach, n, d))
            found.push_back(r);
    }
    bucket.cos_spread = cos_spread;
    bucket.sin_spread = sine(cos_spread);
    bucket.reach = reach;
    bucket.stale = false;
}

// The cone of a bucket's corners seen from its group's axis: the bucket's
// spread widened by the angle between the axes.
static double cos_spread_in_group(const IndexBucket& bucket)
{
    double c = bucket.cos_spread, s = bucket.sin_spread;
    if (c < -bucket.cos_to_group)  // the two angles add up beyond a half turn
        return -1;
    return std::max(-1.0, c * bucket.cos_to_group - s * bucket.sin_to_group - BUCKET_SLACK);
}

// Visits the group's buckets the plane may reach and bounds the group
// afresh from theirs.
static void visit_group(FacetIndex& index, IndexGroup& group, const Facet* f, const Vec3& n,
                        double d)
{
    double cos_spread = 1, reach = 0;
    for (int32_t b : group.buckets) {
        IndexBucket& bucket = index.buckets[b];
        if (bucket.members.empty())
            continue;
        if (bucket.stale ||
            !out_of_reach(bucket.axis, bucket.cos_spread, bucket.sin_spread, bucket.reach, n, d))
            visit_bucket(bucket, f, n, d, index.found);
        if (bucket.reach > 0) {
            cos_spread = std::min(cos_spread, cos_spread_in_group(bucket));
            reach = std::max(reach, bucket.reach);
        }
    }
    group.cos_spread = cos_spread;
    group.sin_spread = sine(cos_spread);
    group.reach = reach;
    group.stale = false;
}

const std::vector<Facet*>& facets_near_plane(Stone& stone, const Facet* f)
{
    FacetIndex& index = stone.index;
    if (!index.built || stone.facet_count > REBUILD_GROWTH * index.built_for)
        build_index(stone);
    index.found.clear();
    find_bare(stone, f);
    const double size = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
    const Vec3 n = {f->a / size, f->b / size, f->c / size};
    const double d = 1 / size;
    for (IndexGroup& group : index.groups) {
        if (group.stale ||
            !out_of_reach(group.axis, group.cos_spread, group.sin_spread, group.reach, n, d))
            visit_group(index, group, f, n, d);
    }
    std::sort(index.found.begin(), index.found.end(),
              [](const Facet* p, const Facet* q) { return p->order < q->order; });
#ifndef NDEBUG
    // Places numbered along the list, and nothing f can cut left out.
    for (const Facet* r = stone.first; r && r->next; r = r->next)
        assert(r->order < r->next->order && "facet list relinked: call forget_order");
    for (const Facet* r = stone.first; r && r != f; r = r->next) {
        if (r->tier < 0 ||
            std::binary_search(index.found.begin(), index.found.end(), r,
                               [](const Facet* p, const Facet* q) { return p->order < q->order; }))
            continue;
        assert((has_polygon(*r) || is_still_outside(stone, *r)) &&
               "facet without polygon not found");
        for (const Vec3& v : corners(*r))
            assert(dot({f->a, f->b, f->c}, v) - 1 < INSIDE_TOLERANCE &&
                   "index box stale: call forget_bounds after moving corners");
    }
#endif
    return index.found;
}

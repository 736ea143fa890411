// The stone as a closed triangle mesh for jewellers' CAD, and its STL and OBJ
// files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "files/files.h"

namespace {

// Twice the area below this is no triangle: three corners on one line.
constexpr double FLAT_AREA = 1e-12;
// The STL header's size in bytes.
constexpr size_t STL_HEADER = 80;

int cluster_of(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The merge distance for the stone the corners make: the clip's, in
// proportion to the stone's reach, so that a stone scaled small or large
// welds as it did at its size when cut.
double merge_distance(const std::vector<Vec3>& corners)
{
    double reach = 0;
    for (const Vec3& p : corners)
        reach = std::max({reach, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return reach > 0 ? MERGE_DISTANCE * reach : MERGE_DISTANCE;
}

// Welds the corners closer than the merge distance into vertices at their
// mean. The distance is the straight one: a meet point's copies in the rings
// of its facets can drift apart further than the clip's sum of coordinate
// differences. Returns each corner's vertex number, in corner order.
std::vector<int> weld(const std::vector<Vec3>& corners, double merge, std::vector<Vec3>& vertices)
{
    const int n = static_cast<int>(corners.size());
    std::vector<int> by_x(n), parent(n);
    std::iota(by_x.begin(), by_x.end(), 0);
    std::iota(parent.begin(), parent.end(), 0);
    std::sort(by_x.begin(), by_x.end(), [&](int i, int j) { return corners[i].x < corners[j].x; });
    for (int i = 0; i < n; i++) {
        const Vec3 p = corners[by_x[i]];
        for (int j = i + 1; j < n && corners[by_x[j]].x - p.x < merge; j++) {
            const Vec3 q = corners[by_x[j]];
            const Vec3 d = minus(q, p);
            if (dot(d, d) < merge * merge)
                parent[cluster_of(parent, by_x[j])] = cluster_of(parent, by_x[i]);
        }
    }
    std::vector<int> vertex_of_cluster(n, -1), vertex(n), members;
    for (int i = 0; i < n; i++) {
        int& v = vertex_of_cluster[cluster_of(parent, i)];
        if (v < 0) {
            v = static_cast<int>(vertices.size());
            vertices.push_back({0, 0, 0});
            members.push_back(0);
        }
        vertex[i] = v;
        vertices[v].x += corners[i].x;
        vertices[v].y += corners[i].y;
        vertices[v].z += corners[i].z;
        members[v]++;
    }
    for (size_t v = 0; v < vertices.size(); v++) {
        vertices[v].x /= members[v];
        vertices[v].y /= members[v];
        vertices[v].z /= members[v];
    }
    return vertex;
}

// The facet's ring as vertex numbers, with corners welded into one dropped.
std::vector<int> welded_ring(const std::vector<int>& vertex, size_t first, size_t count)
{
    std::vector<int> ring;
    for (size_t i = first; i < first + count; i++)
        if (ring.empty() || ring.back() != vertex[i])
            ring.push_back(vertex[i]);
    while (ring.size() > 1 && ring.back() == ring.front())
        ring.pop_back();
    return ring;
}

// Twice the area of the ring, along the normal: negative when it runs
// clockwise seen from where the normal points.
double ring_area(const std::vector<Vec3>& vertices, const std::vector<int>& ring, Vec3 normal)
{
    Vec3 sum = {0, 0, 0};
    for (size_t i = 0; i < ring.size(); i++) {
        Vec3 c = cross(vertices[ring[i]], vertices[ring[(i + 1) % ring.size()]]);
        sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    }
    return dot(sum, normal);
}

// A point at t along an edge lies on it, not at one of its ends, when the
// merge distance parts it from both ends.
bool beyond_ends(double t, double length2, double merge)
{
    const double length = std::sqrt(length2);
    return t * length >= merge && (1 - t) * length >= merge;
}

// An edge of a ring that no other ring runs along the other way, seen from
// one of its ends.
struct LooseEnd {
    int other;      // the vertex at the edge's other end
    bool outgoing;  // the edge runs from this end to other
};

// True when v lies within the merge distance of the line from p along d
// (length2 its square); t is where along it, 0 at p and 1 at p + d.
bool lies_on(const std::vector<Vec3>& vertices, Vec3 p, Vec3 d, double length2, int v, double merge,
             double& t)
{
    const Vec3 r = minus(vertices[v], p);
    t = dot(r, d) / length2;
    const Vec3 off = {r.x - t * d.x, r.y - t * d.y, r.z - t * d.z};
    return dot(off, off) < merge * merge;
}

// The vertices that lie on the ring's edge from p to q, in their order from
// p; the ring's own corners are never among them. Where a neighbour's corner
// lies on the edge, a loose edge of the neighbours' runs from it along the
// edge the other way. Near a point where many facets meet, corners lie
// within the merge distance of edges they are no part of: that tells them
// apart. by_x holds the vertex numbers sorted by x.
std::vector<int> corners_on_edge(const std::vector<Vec3>& vertices, const std::vector<int>& by_x,
                                 const std::vector<std::vector<LooseEnd>>& loose,
                                 const std::vector<int>& ring, int p, int q, double merge)
{
    const Vec3 a = vertices[p], d = minus(vertices[q], a);
    const double length2 = dot(d, d);
    const double lo = std::min(a.x, a.x + d.x) - merge;
    const double hi = std::max(a.x, a.x + d.x) + merge;
    auto at_x = [&](int v, double x) { return vertices[v].x < x; };
    auto runs_back_along = [&](int v) {
        for (const LooseEnd& end : loose[v]) {
            const Vec3 run = minus(vertices[end.other], vertices[v]);
            double t;
            if ((dot(run, d) < 0) == end.outgoing &&
                lies_on(vertices, a, d, length2, end.other, merge, t) && t >= 0 && t <= 1)
                return true;
        }
        return false;
    };
    std::vector<std::pair<double, int>> on;
    for (auto it = std::lower_bound(by_x.begin(), by_x.end(), lo, at_x);
         it != by_x.end() && vertices[*it].x <= hi; ++it) {
        if (length2 == 0 || loose[*it].empty() ||
            std::find(ring.begin(), ring.end(), *it) != ring.end())
            continue;
        double t;
        if (lies_on(vertices, a, d, length2, *it, merge, t) && t > 0 && t < 1 &&
            beyond_ends(t, length2, merge) && runs_back_along(*it))
            on.push_back({t, *it});
    }
    std::sort(on.begin(), on.end());
    std::vector<int> numbers;
    for (const auto& [t, v] : on)
        numbers.push_back(v);
    return numbers;
}

// Fans the ring (counter-clockwise seen along normal) into triangles. The
// fan starts at a corner whose every triangle has an area, which a corner
// beside a split edge lacks; with no such corner the fan is spread from the
// ring's centre, a vertex of its own.
void fan_ring(Mesh& mesh, const std::vector<int>& ring, Vec3 normal, const Facet* facet)
{
    const size_t n = ring.size();
    auto area = [&](int a, int b, int c) {
        const Vec3 pa = mesh.vertices[a];
        return dot(cross(minus(mesh.vertices[b], pa), minus(mesh.vertices[c], pa)), normal);
    };
    for (size_t s = 0; s < n; s++) {
        bool flat = false;
        for (size_t i = 1; i + 1 < n && !flat; i++)
            flat = area(ring[s], ring[(s + i) % n], ring[(s + i + 1) % n]) <= FLAT_AREA;
        if (flat)
            continue;
        for (size_t i = 1; i + 1 < n; i++)
            mesh.triangles.push_back({{ring[s], ring[(s + i) % n], ring[(s + i + 1) % n]}, facet});
        return;
    }
    Vec3 centre = {0, 0, 0};
    for (int v : ring) {
        centre.x += mesh.vertices[v].x / n;
        centre.y += mesh.vertices[v].y / n;
        centre.z += mesh.vertices[v].z / n;
    }
    const int c = static_cast<int>(mesh.vertices.size());
    mesh.vertices.push_back(centre);
    for (size_t i = 0; i < n; i++)
        mesh.triangles.push_back({{c, ring[i], ring[(i + 1) % n]}, facet});
}

void put_u16(FILE* out, uint16_t value)
{
    std::fputc(value & 0xff, out);
    std::fputc(value >> 8, out);
}

void put_u32(FILE* out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        std::fputc((value >> shift) & 0xff, out);
}

void put_f32(FILE* out, double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}

Vec3 unit_normal(const Facet& f)
{
    const double n = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    return {f.a / n, f.b / n, f.c / n};
}

// A group name is one word: blanks and control characters become '_'.
std::string group_name(const Facet& f, int place)
{
    if (f.name.empty())
        return formatted("t%d_%d", f.tier, place);
    std::string name = f.name;
    for (char& ch : name)
        if (static_cast<unsigned char>(ch) <= ' ')
            ch = '_';
    return name;
}

}  // namespace

Mesh build_mesh(const Stone& stone)
{
    std::vector<Vec3> corners;
    struct RingSpan {
        const Facet* facet;
        size_t first, count;  // the facet's corners in corners
    };
    std::vector<RingSpan> spans;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !f->ring)
            continue;
        RingSpan span = {f, corners.size(), 0};
        const Vertex* v = f->ring;
        do {
            corners.push_back({v->x, v->y, v->z});
            span.count++;
            v = v->next;
        } while (v != f->ring);
        spans.push_back(span);
    }

    Mesh mesh;
    const double merge = merge_distance(corners);
    const std::vector<int> vertex = weld(corners, merge, mesh.vertices);
    std::vector<int> by_x(mesh.vertices.size());
    std::iota(by_x.begin(), by_x.end(), 0);
    std::sort(by_x.begin(), by_x.end(),
              [&](int i, int j) { return mesh.vertices[i].x < mesh.vertices[j].x; });

    std::vector<std::vector<int>> rings;
    std::set<std::pair<int, int>> edges;
    for (const RingSpan& span : spans) {
        std::vector<int> ring = welded_ring(vertex, span.first, span.count);
        if (ring.size() >= 3 && ring_area(mesh.vertices, ring, unit_normal(*span.facet)) < 0)
            std::reverse(ring.begin(), ring.end());
        for (size_t i = 0; ring.size() >= 3 && i < ring.size(); i++)
            edges.insert({ring[i], ring[(i + 1) % ring.size()]});
        rings.push_back(ring);
    }
    std::vector<std::vector<LooseEnd>> loose(mesh.vertices.size());
    for (const auto& [p, q] : edges)
        if (!edges.count({q, p})) {
            loose[p].push_back({q, true});
            loose[q].push_back({p, false});
        }

    for (size_t r = 0; r < spans.size(); r++) {
        const std::vector<int>& ring = rings[r];
        if (ring.size() < 3)
            continue;
        std::vector<int> split;
        for (size_t i = 0; i < ring.size(); i++) {
            const int p = ring[i], q = ring[(i + 1) % ring.size()];
            split.push_back(p);
            if (!edges.count({q, p}))
                for (int v : corners_on_edge(mesh.vertices, by_x, loose, ring, p, q, merge))
                    split.push_back(v);
        }
        fan_ring(mesh, split, unit_normal(*spans[r].facet), spans[r].facet);
    }
    return mesh;
}

bool mesh_is_closed(const Mesh& mesh)
{
    std::map<std::pair<int, int>, int> edges;  // directed edge -> triangles running along it
    for (const MeshTriangle& t : mesh.triangles)
        for (int k = 0; k < 3; k++)
            edges[{t.v[k], t.v[(k + 1) % 3]}]++;
    for (const auto& [edge, count] : edges) {
        auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return !mesh.triangles.empty();
}

void write_stl(const Mesh& mesh, const std::string& name, double scale, FILE* out)
{
    std::string header = "Orlith " + name;
    header.resize(STL_HEADER, ' ');
    std::fwrite(header.data(), 1, STL_HEADER, out);
    put_u32(out, static_cast<uint32_t>(mesh.triangles.size()));
    for (const MeshTriangle& t : mesh.triangles) {
        const Vec3 n = unit_normal(*t.facet);
        put_f32(out, n.x);
        put_f32(out, n.y);
        put_f32(out, n.z);
        for (int v : t.v) {
            put_f32(out, mesh.vertices[v].x * scale);
            put_f32(out, mesh.vertices[v].y * scale);
            put_f32(out, mesh.vertices[v].z * scale);
        }
        put_u16(out, 0);
    }
}

void write_obj(const Stone& stone, const Mesh& mesh, const std::string& name, double scale,
               FILE* out)
{
    std::fprintf(out, "# Orlith %s\n", name.c_str());
    for (const Vec3& v : mesh.vertices)
        std::fprintf(out, "v %.9g %.9g %.9g\n", v.x * scale, v.y * scale, v.z * scale);
    std::map<int, int> placed;  // facets of each tier so far
    size_t t = 0;
    int normals = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        const int place = ++placed[f->tier];
        if (t == mesh.triangles.size() || mesh.triangles[t].facet != f)
            continue;
        const Vec3 n = unit_normal(*f);
        std::fprintf(out, "g %s\nvn %.9g %.9g %.9g\n", group_name(*f, place).c_str(), n.x, n.y,
                     n.z);
        normals++;
        for (; t < mesh.triangles.size() && mesh.triangles[t].facet == f; t++) {
            const int* v = mesh.triangles[t].v;
            std::fprintf(out, "f %d//%d %d//%d %d//%d\n", v[0] + 1, normals, v[1] + 1, normals,
                         v[2] + 1, normals);
        }
    }
}

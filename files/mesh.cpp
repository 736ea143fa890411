// The stone as a closed triangle mesh for jewellers' CAD, and its STL and OBJ
// files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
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

// Numbers the clusters parent makes, in the order of their first member, and
// puts each cluster's point at the mean of its members. Returns each
// member's new number.
std::vector<int> cluster_means(const std::vector<Vec3>& points, std::vector<int>& parent,
                               std::vector<Vec3>& means)
{
    const size_t n = points.size();
    std::vector<int> number_of_cluster(n, -1), number(n), members;
    means.clear();
    for (size_t i = 0; i < n; i++) {
        int& k = number_of_cluster[cluster_of(parent, static_cast<int>(i))];
        if (k < 0) {
            k = static_cast<int>(means.size());
            means.push_back({0, 0, 0});
            members.push_back(0);
        }
        number[i] = k;
        means[k] = plus(means[k], points[i]);
        members[k]++;
    }
    for (size_t k = 0; k < means.size(); k++)
        means[k] = scaled(means[k], 1.0 / members[k]);
    return number;
}

// Corners of faces cut afresh that lie this close, per unit of the stone's
// reach, are one: what rounding leaves between the copies of a corner where
// planes meet at small angles, far below any edge a cutter makes.
constexpr double WELD_PER_REACH = 1e-9;

// Welds the corners closer than the distance given into vertices.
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
            const Vec3 d = minus(corners[by_x[j]], p);
            if (dot(d, d) < merge * merge)
                parent[cluster_of(parent, by_x[j])] = cluster_of(parent, by_x[i]);
        }
    }
    return cluster_means(corners, parent, vertices);
}

// A corner this little outside a plane, in the plane's own units, is on it:
// rounding must not cut a face by a plane through its corner.
constexpr double ON_PLANE = 1e-12;

// The polygon cut down to the side of g that holds the stone, in scratch.
void clip_by_plane(std::vector<Vec3>& polygon, const Facet& g, std::vector<Vec3>& scratch)
{
    scratch.clear();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; i++) {
        const Vec3 p = polygon[i], q = polygon[(i + 1) % n];
        const double sp = g.a * p.x + g.b * p.y + g.c * p.z - 1;
        const double sq = g.a * q.x + g.b * q.y + g.c * q.z - 1;
        if (sp <= ON_PLANE)
            scratch.push_back(p);
        if ((sp < 0 && sq > ON_PLANE) || (sp > ON_PLANE && sq < 0))
            scratch.push_back(plus(p, scaled(minus(q, p), sp / (sp - sq))));
    }
    polygon.swap(scratch);
}

// The box round a polygon, by its centre and half its extent.
struct Box {
    Vec3 centre, half;
};

Box box_of(const std::vector<Vec3>& polygon)
{
    Vec3 lo = polygon[0], hi = polygon[0];
    for (const Vec3& p : polygon) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return {scaled(plus(lo, hi), 0.5), scaled(minus(hi, lo), 0.5)};
}

// True when the box lies wholly on the stone's side of g.
bool box_inside(const Box& box, const Facet& g)
{
    const Vec3 &c = box.centre, &h = box.half;
    return g.a * c.x + g.b * c.y + g.c * c.z - 1 + std::fabs(g.a) * h.x + std::fabs(g.b) * h.y +
               std::fabs(g.c) * h.z <
           0;
}

// For each facet, the others with a ring corner within the distance of one
// of its own: nearly every plane its face has an edge on, which clipped
// first leave a polygon that the box test settles the rest against.
std::vector<std::vector<int>> ring_neighbours(const std::vector<const Facet*>& facets, double near)
{
    struct Corner {
        Vec3 at;
        int facet;
    };
    std::vector<Corner> corners;
    for (size_t i = 0; i < facets.size(); i++) {
        for (const Vec3& v : ::corners(*facets[i]))
            corners.push_back({v, static_cast<int>(i)});
    }
    std::sort(corners.begin(), corners.end(),
              [](const Corner& p, const Corner& q) { return p.at.x < q.at.x; });
    std::vector<std::vector<int>> neighbours(facets.size());
    for (size_t i = 0; i < corners.size(); i++)
        for (size_t j = i + 1; j < corners.size() && corners[j].at.x - corners[i].at.x < near;
             j++) {
            const Corner &p = corners[i], &q = corners[j];
            if (p.facet != q.facet && std::fabs(p.at.y - q.at.y) < near &&
                std::fabs(p.at.z - q.at.z) < near) {
                neighbours[p.facet].push_back(q.facet);
                neighbours[q.facet].push_back(p.facet);
            }
        }
    for (std::vector<int>& list : neighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return neighbours;
}

// The face the facet's plane makes on the solid that the facets with
// polygons bound: a square of its plane, 2 * half wide, clipped by every other
// plane without merging near corners. The cutting merges them as it clips,
// and where planes meet at small angles the merges add up until a ring lacks
// a corner its neighbours hold; faces cut afresh hold the same corners on
// both sides of every edge.
std::vector<Vec3> face_of(const std::vector<const Facet*>& facets,
                          const std::vector<int>& neighbours, size_t own, double half)
{
    std::vector<Vec3> polygon, scratch;
    for (int k = 0; k < 4; k++)
        polygon.push_back(plane_square_corner(*facets[own], half, k));
    Box box = box_of(polygon);
    auto clip = [&](size_t i) {
        if (i != own && polygon.size() >= 3 && !box_inside(box, *facets[i])) {
            clip_by_plane(polygon, *facets[i], scratch);
            if (polygon.size() >= 3)
                box = box_of(polygon);
        }
    };
    for (int i : neighbours)
        clip(i);
    for (size_t i = 0; i < facets.size(); i++)
        clip(i);
    return polygon;
}

// The ring through number, with neighbours that became one vertex dropped.
std::vector<int> renumbered(const std::vector<int>& ring, const std::vector<int>& number)
{
    std::vector<int> out;
    for (int i : ring)
        if (out.empty() || out.back() != number[i])
            out.push_back(number[i]);
    while (out.size() > 1 && out.back() == out.front())
        out.pop_back();
    return out;
}

// Joins the vertices at the ends of edges shorter than the merge distance,
// shortest first, while each group stays within it: the cutting takes
// corners that close for one, and a stone scaled small or large joins them as
// it did at its size when cut. Kept within the distance, the groups cannot
// spread along the many short edges round a point where a hundred facets
// meet. Returns each vertex's new number; vertices become the groups' means.
std::vector<int> join_short_edges(std::vector<Vec3>& vertices,
                                  const std::vector<std::vector<int>>& rings, double merge)
{
    struct PolygonEdge {
        double length;
        int p, q;
    };
    std::vector<PolygonEdge> edges;
    for (const std::vector<int>& ring : rings)
        for (size_t i = 0; i < ring.size(); i++) {
            const int p = ring[i], q = ring[(i + 1) % ring.size()];
            const Vec3 d = minus(vertices[q], vertices[p]);
            if (p < q && dot(d, d) < merge * merge)
                edges.push_back({std::sqrt(dot(d, d)), p, q});
        }
    std::sort(edges.begin(), edges.end(), [](const PolygonEdge& e, const PolygonEdge& f) {
        return e.length != f.length ? e.length < f.length : e.p != f.p ? e.p < f.p : e.q < f.q;
    });
    const int n = static_cast<int>(vertices.size());
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<Vec3> lo = vertices, hi = vertices;  // each group's box, at its root
    for (const PolygonEdge& e : edges) {
        const int a = cluster_of(parent, e.p), b = cluster_of(parent, e.q);
        if (a == b)
            continue;
        const Vec3 l = {std::min(lo[a].x, lo[b].x), std::min(lo[a].y, lo[b].y),
                        std::min(lo[a].z, lo[b].z)};
        const Vec3 h = {std::max(hi[a].x, hi[b].x), std::max(hi[a].y, hi[b].y),
                        std::max(hi[a].z, hi[b].z)};
        const Vec3 extent = minus(h, l);
        if (dot(extent, extent) >= merge * merge)
            continue;
        parent[b] = a;
        lo[a] = l;
        hi[a] = h;
    }
    const std::vector<Vec3> points = vertices;
    return cluster_means(points, parent, vertices);
}

// Twice the area of the ring, along the normal: negative when it runs
// clockwise seen from where the normal points.
double ring_area(const std::vector<Vec3>& vertices, const std::vector<int>& ring, Vec3 normal)
{
    Vec3 sum = {0, 0, 0};
    for (size_t i = 0; i < ring.size(); i++)
        sum = plus(sum, cross(vertices[ring[i]], vertices[ring[(i + 1) % ring.size()]]));
    return dot(sum, normal);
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
    std::vector<const Facet*> facets;
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier >= 0 && has_polygon(*f))
            facets.push_back(f);
    const double reach = corner_reach(stone);
    std::vector<Vec3> corners;
    std::vector<std::vector<int>> rings;  // corner numbers, then vertex numbers
    const double scale = reach > 0 ? reach : 1;
    const std::vector<std::vector<int>> neighbours =
        ring_neighbours(facets, 2 * stone.merge_distance);
    for (size_t i = 0; i < facets.size(); i++) {
        const std::vector<Vec3> face = face_of(facets, neighbours[i], i, 2 * reach);
        rings.emplace_back(face.size());
        std::iota(rings.back().begin(), rings.back().end(), static_cast<int>(corners.size()));
        corners.insert(corners.end(), face.begin(), face.end());
    }

    Mesh mesh;
    const std::vector<int> vertex = weld(corners, WELD_PER_REACH * scale, mesh.vertices);
    for (std::vector<int>& ring : rings)
        ring = renumbered(ring, vertex);
    const std::vector<int> joined = join_short_edges(mesh.vertices, rings, stone.merge_distance);
    for (size_t r = 0; r < rings.size(); r++) {
        std::vector<int> ring = renumbered(rings[r], joined);
        if (ring.size() < 3)
            continue;
        const Vec3 normal = unit_normal(*facets[r]);
        if (ring_area(mesh.vertices, ring, normal) < 0)
            std::reverse(ring.begin(), ring.end());
        fan_ring(mesh, ring, normal, facets[r]);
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

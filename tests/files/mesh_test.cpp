// The stone as a triangle mesh: closed, oriented outward, the stone's volume,
// and the STL and OBJ files that hold it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/designs.h"
#include "tests/support/stl_reader.h"

namespace {

const std::string SOURCE = ORLITH_SOURCE_DIR;

void read_example(Stone& stone, const std::string& name)
{
    FILE* stream = std::fopen((SOURCE + "/examples/" + name).c_str(), "r");
    ASSERT_TRUE(stream);
    read_text_project(stone, stream);
    std::fclose(stream);
    purge_cut_off(stone);
}

// A stone cut from the benchmarks' random planes: many small facets whose
// corners come close, and (with 800) corners of neighbours on an edge.
void random_planes(Stone& stone, int count)
{
    designs::random_planes(stone,
                           SOURCE + "/bench/data/random-" + std::to_string(count) + ".planes");
}

// Planes all tangent to the unit sphere: a girdle, tiers of crown and
// pavilion turned half a step in turn, and a table; the last pavilion tier's
// copies all meet in the culet, with corners of neighbours close to each
// edge they share there.
void sphere(Stone& stone, int symmetry, int tiers)
{
    std::string text = formatted("g %d 0\ny %d n\nI 1.54\na 90 i 0 G 1\n", 2 * symmetry, symmetry);
    const double step = 90.0 / (tiers + 1);
    for (int k = 1; k <= tiers; k++) {
        const double angle = 90 - k * step, g = 1 / std::sin(angle * M_PI / 180);
        text += formatted("a %.6f i %d G %.9f\na %.6f i %d G %.9f\n", angle, k % 2, g, -angle,
                          k % 2, g);
    }
    text += "a 0 i 0 Z 1\n";
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    ASSERT_TRUE(stream);
    read_text_project(stone, stream);
    std::fclose(stream);
    purge_cut_off(stone);
}

struct Design {
    const char* name;
    void (*build)(Stone&);
};

void PrintTo(const Design& design, std::ostream* out)
{
    *out << design.name;
}

const Design DESIGNS[] = {
    {"brilliant", designs::round_brilliant},
    {"box", [](Stone& s) { designs::box(s, 0.5, 0.7, 0.3); }},
    {"round_example", [](Stone& s) { read_example(s, "round-brilliant.txt"); }},
    {"step_example", [](Stone& s) { read_example(s, "square-step.txt"); }},
    {"random_100", [](Stone& s) { random_planes(s, 100); }},
    {"random_800", [](Stone& s) { random_planes(s, 800); }},
    // Scaled after the cut: the weld keeps to the stone's size.
    {"brilliant_thousandth",
     [](Stone& s) {
         designs::round_brilliant(s);
         scale_stone(s, uniform_scaling(1e-3));
     }},
    {"oval_brilliant",
     [](Stone& s) {
         designs::round_brilliant(s);
         scale_stone(s, {false, true, true, true, true, 1.25, 1, 1});
     }},
};

Vec3 corner(const Mesh& mesh, const MeshTriangle& t, int k)
{
    return mesh.vertices[t.v[k]];
}

Vec3 normal_of(Vec3 p, Vec3 q, Vec3 r)
{
    Vec3 u = {q.x - p.x, q.y - p.y, q.z - p.z}, w = {r.x - p.x, r.y - p.y, r.z - p.z};
    return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
}

// The divergence theorem over the triangles: the sum of p . (q x r) / 6.
double divergence_volume(const std::vector<std::array<Vec3, 3>>& triangles)
{
    double sum = 0;
    for (const auto& t : triangles) {
        const Vec3 n = normal_of({0, 0, 0}, t[1], t[2]);
        sum += t[0].x * n.x + t[0].y * n.y + t[0].z * n.z;
    }
    return sum / 6;
}

std::vector<std::array<Vec3, 3>> corners_of(const Mesh& mesh)
{
    std::vector<std::array<Vec3, 3>> triangles(mesh.triangles.size());
    for (size_t i = 0; i < triangles.size(); i++)
        for (int k = 0; k < 3; k++)
            triangles[i][k] = corner(mesh, mesh.triangles[i], k);
    return triangles;
}

class MeshOf : public ::testing::TestWithParam<Design> {};

TEST_P(MeshOf, IsClosedOutwardAndHoldsTheStonesVolume)
{
    Stone stone;
    GetParam().build(stone);
    ASSERT_TRUE(stone_is_closed(stone));
    const Mesh mesh = build_mesh(stone);
    ASSERT_FALSE(mesh.triangles.empty());

    EXPECT_TRUE(mesh_is_closed(mesh));
    for (const MeshTriangle& t : mesh.triangles) {
        const Vec3 n = normal_of(corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
        EXPECT_GT(n.x * t.facet->a + n.y * t.facet->b + n.z * t.facet->c, 0);
    }

    // Welding moves corners by less than the merge distance.
    const double volume = stone_volume(stone);
    EXPECT_NEAR(divergence_volume(corners_of(mesh)), volume, 1e-3 * volume);
}

INSTANTIATE_TEST_SUITE_P(Designs, MeshOf, ::testing::ValuesIn(DESIGNS),
                         [](const auto& info) { return std::string(info.param.name); });

struct Sphere {
    int symmetry, tiers;
};

void PrintTo(const Sphere& sphere, std::ostream* out)
{
    *out << sphere.symmetry << "_" << sphere.tiers;
}

class MeshOfTangentPlanes : public ::testing::TestWithParam<Sphere> {};

TEST_P(MeshOfTangentPlanes, IsClosedAndHoldsAThirdOfItsArea)
{
    // Every plane touches the unit sphere, so the solid's volume is a third
    // of its surface: a check that does not rest on the stone's own rings.
    // At 180 and 360 facets a tier their neighbours meet at angles so small
    // that the cutting's merged corners leave some rings without a corner
    // their neighbours hold.
    Stone stone;
    sphere(stone, GetParam().symmetry, GetParam().tiers);
    ASSERT_TRUE(stone_is_closed(stone));
    const Mesh mesh = build_mesh(stone);
    EXPECT_TRUE(mesh_is_closed(mesh));
    double area = 0;
    for (const MeshTriangle& t : mesh.triangles) {
        const Vec3 n = normal_of(corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
        const double twice = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        EXPECT_GT(n.x * t.facet->a + n.y * t.facet->b + n.z * t.facet->c, 0);
        area += twice / 2;
    }
    EXPECT_NEAR(divergence_volume(corners_of(mesh)), area / 3, 1e-4 * area);
}

INSTANTIATE_TEST_SUITE_P(Spheres, MeshOfTangentPlanes,
                         ::testing::Values(Sphere{128, 6}, Sphere{180, 6}, Sphere{360, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.symmetry) + "_" +
                                    std::to_string(info.param.tiers);
                         });

// Appends a facet through the corners (in their order) with its ring as given.
void facet_with_ring(Stone& stone, const std::vector<Vec3>& corners)
{
    const Vec3 n = normal_of(corners[0], corners[1], corners[2]);
    const double d = n.x * corners[0].x + n.y * corners[0].y + n.z * corners[0].z;
    append_facet(stone, n.x / d, n.y / d, n.z / d, nullptr);
    for (const Vec3& c : corners)
        append_corner(*stone.last, c);
}

Vec3 along(Vec3 p, Vec3 q, double t)
{
    return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
}

TEST(MeshOfRings, FollowsThePlanesNotTheRings)
{
    // A tetrahedron whose base is a bare triangle, while each side facet has
    // two corners on its edge with the base that the base's ring lacks: the
    // faces come from the planes, so the mesh is the tetrahedron.
    const Vec3 top = {0, 0, 1}, p[3] = {{1, 0, -0.5}, {-0.5, 0.85, -0.5}, {-0.5, -0.85, -0.5}};
    Stone stone;
    facet_with_ring(stone, {p[0], p[2], p[1]});
    for (int i = 0; i < 3; i++) {
        const Vec3 a = p[i], b = p[(i + 1) % 3];
        facet_with_ring(stone, {top, a, along(a, b, 0.3), along(a, b, 0.6), b});
    }
    const Mesh mesh = build_mesh(stone);
    EXPECT_TRUE(mesh_is_closed(mesh));
    EXPECT_EQ(mesh.triangles.size(), 4u);
    for (const MeshTriangle& t : mesh.triangles) {
        const Vec3 n = normal_of(corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
        EXPECT_GT(n.x * t.facet->a + n.y * t.facet->b + n.z * t.facet->c, 1e-9);
    }
    EXPECT_NEAR(divergence_volume(corners_of(mesh)), stone_volume(stone), 1e-12);
}

TEST(MeshIsClosed, EveryEdgeOnceEachWay)
{
    // A tetrahedron, counter-clockwise seen from outside.
    const Mesh tetrahedron = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{{0, 2, 1}, nullptr}, {{0, 1, 3}, nullptr}, {{0, 3, 2}, nullptr}, {{1, 2, 3}, nullptr}}};
    EXPECT_TRUE(mesh_is_closed(tetrahedron));
    Mesh open = tetrahedron;
    open.triangles.pop_back();
    EXPECT_FALSE(mesh_is_closed(open));
    Mesh flipped = tetrahedron;
    std::swap(flipped.triangles[3].v[1], flipped.triangles[3].v[2]);
    EXPECT_FALSE(mesh_is_closed(flipped));
    Mesh doubled = tetrahedron;
    doubled.triangles.push_back(doubled.triangles[0]);
    EXPECT_FALSE(mesh_is_closed(doubled));
    EXPECT_FALSE(mesh_is_closed(Mesh{}));
}

std::string written(void (*write)(FILE*))
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    write(stream);
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

TEST(Stl, ReadsBackAsTheMeshsTrianglesScaled)
{
    static Stone stone;
    designs::round_brilliant(stone);
    static const Mesh mesh = build_mesh(stone);
    const std::string bytes =
        written([](FILE* out) { write_stl(mesh, "brilliant.orl", 2.5, out); });

    const Stl stl = read_stl(bytes);
    EXPECT_EQ(stl.header, "Orlith brilliant.orl" + std::string(60, ' '));
    ASSERT_EQ(stl.count, mesh.triangles.size());
    ASSERT_EQ(bytes.size(), 84 + 50 * stl.count);
    for (size_t i = 0; i < stl.count; i++) {
        const MeshTriangle& t = mesh.triangles[i];
        const double n =
            std::sqrt(t.facet->a * t.facet->a + t.facet->b * t.facet->b + t.facet->c * t.facet->c);
        const std::array<StlPoint, 4>& read = stl.triangles[i];
        EXPECT_NEAR(read[0].x, t.facet->a / n, 1e-6);
        EXPECT_NEAR(read[0].y, t.facet->b / n, 1e-6);
        EXPECT_NEAR(read[0].z, t.facet->c / n, 1e-6);
        for (int k = 0; k < 3; k++) {
            const Vec3 v = corner(mesh, t, k);
            EXPECT_NEAR(read[k + 1].x, 2.5 * v.x, 1e-6);
            EXPECT_NEAR(read[k + 1].y, 2.5 * v.y, 1e-6);
            EXPECT_NEAR(read[k + 1].z, 2.5 * v.z, 1e-6);
        }
        EXPECT_EQ(bytes.substr(84 + 50 * i + 48, 2), std::string(2, '\0'));
    }
}

TEST(Stl, LongNameIsCutToTheHeader)
{
    static const Mesh mesh;
    const std::string bytes =
        written([](FILE* out) { write_stl(mesh, std::string(100, 'n'), 1, out); });
    EXPECT_EQ(bytes.size(), 84u);
    EXPECT_EQ(bytes.substr(0, 80), "Orlith " + std::string(73, 'n'));
}

TEST(Obj, OneGroupPerFacetNamedOrNumberedInItsTier)
{
    static Stone stone;
    designs::box(stone, 0.5, 0.7, 0.3);
    stone.first->name = "Top table";  // the box is one tier of six
    static const Mesh mesh = build_mesh(stone);
    const std::string text = written([](FILE* out) { write_obj(stone, mesh, "box", 1, out); });

    std::vector<std::string> groups;
    int vertices = 0, faces = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("g ", 0) == 0)
            groups.push_back(line.substr(2));
        vertices += line.rfind("v ", 0) == 0;
        faces += line.rfind("f ", 0) == 0;
    }
    EXPECT_EQ(text.substr(0, 11), "# Orlith bo");
    EXPECT_EQ(groups,
              (std::vector<std::string>{"Top_table", "t0_2", "t0_3", "t0_4", "t0_5", "t0_6"}));
    EXPECT_EQ(vertices, 8);
    EXPECT_EQ(faces, 12);
    EXPECT_NE(text.find("g t0_2\nvn 0 0 -1\nf "), std::string::npos);
}

}  // namespace

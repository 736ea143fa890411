// The stone is the intersection of its planes at any size: many-facet
// designs against qhull, designs drawn a million times smaller or larger,
// and the mesh cut from the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/outline_oracle.h"

namespace {

Stone& read_sphere(Stone& stone, int symmetry, int tiers)
{
    stone.hooks.show_message = [](const char*) {};
    EXPECT_EQ(read_text_project_text(stone, designs::sphere_design(symmetry, tiers)), 0);
    return stone;
}

double cone_volume(const std::vector<Vec3>& polygon, const Facet& f)
{
    return measure_polygon(polygon).area / std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c) / 3;
}

// What the stone and qhull's solid of the same planes say.
struct Comparison {
    double volume = 0, solid_volume = 0, surface = 0;
    double shortest_edge = HUGE_VAL;  // of the solid
    int facets_differing = 0;         // a polygon on one side only
};

Comparison compare_with_solid(const Stone& stone)
{
    Comparison c;
    const std::vector<std::vector<Vec3>> faces = oracle::solid_faces(stone);
    size_t i = 0;
    for (const Facet* f = stone.first; f; f = f->next, i++) {
        const std::vector<Vec3>& face = faces[i];
        c.volume += cone_volume(ring_corners(*f), *f);
        c.solid_volume += cone_volume(face, *f);
        c.surface += measure_polygon(face).area;
        c.facets_differing += has_polygon(*f) != (face.size() >= 3);
        for (size_t k = 0; k < face.size(); k++) {
            const Vec3 edge = minus(face[k], face[(k + 1) % face.size()]);
            c.shortest_edge = std::min(c.shortest_edge, std::sqrt(dot(edge, edge)));
        }
    }
    return c;
}

TEST(ExactStone, ManyFacetDesignsHoldTheVolumeOfTheirPlanes)
{
    // Where the solid has no edge shorter than the merge distance nothing is
    // merged that the solid keeps apart: the volume is the solid's to
    // rounding. Where it has, within the merge distance over the surface.
    const struct {
        int symmetry, tiers;
        bool short_edges;
    } cases[] = {
        {60, 10, false}, {128, 6, false}, {180, 6, false}, {360, 3, false}, {180, 20, true}};
    for (const auto& d : cases) {
        Stone stone;
        read_sphere(stone, d.symmetry, d.tiers);
        purge_cut_off(stone);
        const Comparison c = compare_with_solid(stone);
        const std::string name = formatted("sphere %d %d", d.symmetry, d.tiers);
        EXPECT_EQ(c.shortest_edge < stone.merge_distance, d.short_edges) << name;
        if (d.short_edges) {
            EXPECT_NEAR(c.volume, c.solid_volume, stone.merge_distance * c.surface) << name;
        } else {
            EXPECT_NEAR(c.volume, c.solid_volume, 1e-9 * c.solid_volume) << name;
            EXPECT_EQ(c.facets_differing, 0) << name;
            EXPECT_NEAR(stone_volume(stone), c.volume, 1e-12 * c.volume) << name;
        }
        EXPECT_TRUE(stone_is_closed(stone)) << name;
    }
}

TEST(ExactStone, TheMeshHoldsTheStonesVolume)
{
    for (int symmetry : {60, 128}) {
        Stone stone;
        read_sphere(stone, symmetry, symmetry == 60 ? 10 : 6);
        const Mesh mesh = build_mesh(stone);
        ASSERT_TRUE(mesh_is_closed(mesh)) << symmetry;
        double volume = 0;
        for (const MeshTriangle& t : mesh.triangles) {
            const Vec3 &a = mesh.vertices[t.v[0]], &b = mesh.vertices[t.v[1]],
                       &c = mesh.vertices[t.v[2]];
            volume += dot(a, cross(minus(b, a), minus(c, a))) / 6;
        }
        EXPECT_NEAR(volume, stone_volume(stone), 1e-9 * volume) << symmetry;
    }
}

bool any_of_polygons(const Stone& stone)
{
    for (const Facet* f = stone.first; f; f = f->next)
        if (has_polygon(*f))
            return true;
    return false;
}

// Each facet's place in the list with a polygon, and the listed volume.
struct Outcome {
    std::vector<bool> polygons;
    double volume;
};

Outcome outcome(const Stone& stone)
{
    Outcome o{{}, stone_volume(stone)};
    for (const Facet* f = stone.first; f; f = f->next)
        o.polygons.push_back(has_polygon(*f));
    return o;
}

TEST(ExactStone, ADesignAMillionTimesSmallerOrLargerKeepsEveryFacet)
{
    Stone original;
    designs::round_brilliant(original);
    const Outcome before = outcome(original);
    for (double k : {1e-6, 1e6}) {
        Stone stone;
        designs::round_brilliant(stone);
        ASSERT_TRUE(scale_stone(stone, uniform_scaling(k))) << k;
        EXPECT_EQ(outcome(stone).polygons, before.polygons) << k;
        // Written as text and read back, the design is cut afresh at its size.
        std::string text;
        ASSERT_TRUE(text_project_text(stone, text)) << k;
        Stone back;
        back.hooks.show_message = [](const char*) {};
        ASSERT_EQ(read_text_project_text(back, text), 0) << k;
        const Outcome read = outcome(back);
        EXPECT_EQ(read.polygons, before.polygons) << k;
        EXPECT_NEAR(read.volume, before.volume * k * k * k, 1e-9 * before.volume * k * k * k) << k;
        EXPECT_EQ(oracle::first_stale_facet(back), 0) << k;
    }
}

TEST(ExactStone, ADesignTooLargeToHoldStaysAsTheBlockCutIt)
{
    // Grown to hold the tier 4e40 from the centre, corners would pass what a
    // stone holds: the design stays as the block cut it.
    Stone stone;
    stone.hooks.show_message = [](const char*) {};
    read_text_project_text(stone, "g 64 0\ny 4 y\nI 1.76\na 0 i 0 Z -0.5\na 45 i 0 Z 4e40\n");
    for (const Facet* f = stone.first; f; f = f->next) {
        EXPECT_TRUE(plane_is_sound(f->a, f->b, f->c));
        for (const Vec3& v : corners(*f))
            EXPECT_TRUE(corner_is_sound(v.x, v.y, v.z));
    }
    EXPECT_TRUE(any_of_polygons(stone));
}

}  // namespace

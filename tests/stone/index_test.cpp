// The facet index must stay in step with the list: whatever happened to the
// stone, a new plane still clips every facet it reaches. (Debug builds also
// check each insertion against the whole list.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "files/files.h"
#include "stone/stone.h"
#include "tests/support/inspect.h"

namespace {

// Planes tangent to the sphere of the given radius, with random normals from
// a fixed seed.
void add_random_planes(Stone& stone, int count, double radius, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    for (int i = 0; i < count; i++) {
        double x = gauss(rng), y = gauss(rng), z = gauss(rng);
        double k = 1 / (radius * std::sqrt(x * x + y * y + z * z));
        stone.tier_counter = static_cast<int16_t>(1 + stone.facet_count / 40);
        append_facet(stone, x * k, y * k, z * k, nullptr);
        if (stone.facet_count == 1)
            cube_section(stone, stone.last, false);
        else
            add_facet(stone, stone.last);
    }
}

// The largest amount by which a corner lies beyond another facet's plane.
double worst_overhang(const Stone& stone)
{
    double worst = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        for (const Vec3& v : inspect::corners_of(*f))
            for (const Facet* g = stone.first; g; g = g->next)
                if (g != f && g->tier >= 0)
                    worst = std::fmax(worst, g->a * v.x + g->b * v.y + g->c * v.z - 1);
    return worst;
}

void recut_in_list_order(Stone& stone)
{
    for (Facet* f = stone.first; f; f = f->next)
        free_ring(f);
    forget_outside(stone);
    for (Facet* f = stone.first; f; f = f->next) {
        if (f == stone.first)
            cube_section(stone, f, false);
        else
            add_facet(stone, f);
    }
}

struct Between {
    const char* name;
    std::function<void(Stone&)> change;
};

const Between BETWEEN[] = {
    {"deletions",
     [](Stone& stone) {
         int i = 0;
         for (Facet* f = stone.first; f;) {
             Facet* next = f->next;
             if (i++ % 5 == 0)
                 delete_facet(stone, f, Neighbours::marked_stale);
             f = next;
         }
         rebuild_stale(stone);
     }},
    {"tier killed",
     [](Stone& stone) {
         kill_tier(stone, 3);
         rebuild_stale(stone);
     }},
    {"sorted", [](Stone& stone) { sort_facets(stone); }},
    {"recut", recut_in_list_order},
    {"read back", [](Stone& stone) { restore_project_bytes(stone, project_bytes(stone)); }},
};

}  // namespace

TEST(FacetIndex, NewPlanesClipEveryFacetTheyReachAfterTheStoneChanged)
{
    for (const Between& between : BETWEEN) {
        SCOPED_TRACE(between.name);
        Stone stone;
        stone.time_lapse = 0;
        add_random_planes(stone, 400, 1, 1);
        between.change(stone);
        // Deeper planes cut the facets left and those the change grew.
        add_random_planes(stone, 100, 0.97, 2);
        // Merging near corners leaves some a little beyond a plane; a plane
        // that missed a facet leaves it up to 0.03 beyond.
        EXPECT_LT(worst_overhang(stone), MERGE_DISTANCE);
        EXPECT_TRUE(check_stone(stone));
    }
}

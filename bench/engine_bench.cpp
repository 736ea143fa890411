// Cutting and clipping speed, side by side with qhull's half-space
// intersection of the very same planes (plus the six cube faces).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "files/files.h"
#include "stone/stone.h"
#include "tests/support/designs.h"

namespace {

// The plane holds the points where ax + by + cz = 1, so it lies 1/|(a, b, c)| from the origin and
// cannot pass through it: (0.8, 0, 0) is the plane x = 1.25.
struct Plane {
    double a, b, c;
};

// Reads until the end or the first text that is not a number. A file that cannot be opened gives
// an empty list, not an error.
std::vector<Plane> read_planes(int n)
{
    std::string path =
        std::string(ORLITH_SOURCE_DIR) + "/bench/data/random-" + std::to_string(n) + ".planes";
    std::ifstream in(path);
    std::vector<Plane> planes;
    Plane p;
    while (in >> p.a >> p.b >> p.c)
        planes.push_back(p);
    return planes;
}

// Takes the coefficients from the facets the engine has cut, so that qhull is given the planes of
// the finished stone.
std::vector<Plane> brilliant_planes()
{
    Stone stone;
    designs::round_brilliant(stone);
    std::vector<Plane> planes;
    for (const Facet* f = stone.first; f; f = f->next)
        planes.push_back({f->a, f->b, f->c});
    return planes;
}

// qhull H about the origin; each plane a.x <= 1 becomes (a, b, c, -1).
int qhull_intersect(const std::vector<Plane>& planes)
{
    std::vector<coordT> halfspaces;
    auto push = [&](double a, double b, double c) {
        halfspaces.insert(halfspaces.end(), {a, b, c, -1});
    };
    for (const Plane& p : planes)
        push(p.a, p.b, p.c);
    // The cube's half-spaces 0.8x <= 1 and the like put its faces at 1.25 on either side of the
    // origin, which keeps the intersection bounded whatever planes come in.
    const double k = 0.8;
    for (int axis = 0; axis < 3; axis++)
        for (double s : {k, -k})
            push(axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0);
    qhT qh_storage;
    qhT* qh = &qh_storage;
    // The struct lives on the stack with undefined contents, so it must be zeroed before qhull
    // first uses it.
    qh_zero(qh, stderr);
    char options[] = "qhull H0";
    // Each half-space takes four numbers: 100 planes and the cube make 106 half-spaces from 424
    // numbers. False leaves the array owned by the vector, so qhull does not free it.
    int status = qh_new_qhull(qh, 4, static_cast<int>(halfspaces.size() / 4), halfspaces.data(),
                              False, options, nullptr, stderr);
    // Must be read before the memory is freed. The facets are those of the dual hull, each
    // standing for a corner of the intersection.
    int facets = status == 0 ? qh->num_facets : -1;
    // Frees the long blocks only; the short ones go with qh_memfreeshort below, which has to come
    // second.
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    return facets;
}

void insert_planes(Stone& stone, const std::vector<Plane>& planes)
{
    for (const Plane& p : planes) {
        // The new facet goes to the end of the list, which is why stone.last names it in the next
        // call.
        append_facet(stone, p.a, p.b, p.c, nullptr);
        add_facet(stone, stone.last);
    }
}

// Bytes held by the facet records and their corners.
size_t design_bytes(const Stone& stone)
{
    size_t bytes = 0;
    // Capacities are counted, not sizes, so memory reserved but unused is included.
    for (const Facet* f = stone.first; f; f = f->next)
        bytes += sizeof(Facet) + f->name.capacity() + f->polygon.capacity() * sizeof(Vec3);
    return bytes;
}

void BM_cut_round_brilliant(benchmark::State& state)
{
    for (auto _ : state) {
        Stone stone;
        designs::round_brilliant(stone);
        benchmark::DoNotOptimize(stone.facet_count);
    }
}
BENCHMARK(BM_cut_round_brilliant);

void BM_qhull_round_brilliant(benchmark::State& state)
{
    std::vector<Plane> planes = brilliant_planes();
    // The planes are ready beforehand, but building the half-space array and freeing qhull's
    // memory are timed with the hull itself.
    for (auto _ : state)
        benchmark::DoNotOptimize(qhull_intersect(planes));
}
BENCHMARK(BM_qhull_round_brilliant);

void BM_add_facet_random(benchmark::State& state)
{
    std::vector<Plane> planes = read_planes(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        Stone stone;
        stone.time_lapse = 0;
        insert_planes(stone, planes);
        // This walk over the facets is inside the timed loop too; the value kept is that of the
        // last pass.
        bytes = design_bytes(stone);
    }
    state.counters["design_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_add_facet_random)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1000);

void BM_qhull_random(benchmark::State& state)
{
    std::vector<Plane> planes = read_planes(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qhull_intersect(planes));
}
BENCHMARK(BM_qhull_random)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1000);

// Reads the design as the program does: cut tier by tier, the facets cut
// off purged.
void read_sphere_design(Stone& stone, const std::string& text)
{
    // Set before reading, since the tiers are cut during the read and time-lapse would add work
    // for each.
    stone.time_lapse = 0;
    // The cast is sound because a stream opened with "r" never writes to the buffer.
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    read_text_project(stone, stream);
    std::fclose(stream);
    purge_cut_off(stone);
}

void BM_read_sphere_design(benchmark::State& state)
{
    std::string text =
        designs::sphere_design(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int facets = 0;
    for (auto _ : state) {
        Stone stone;
        read_sphere_design(stone, text);
        facets = stone.facet_count;
    }
    state.counters["facets"] = facets;
}
BENCHMARK(BM_read_sphere_design)
    ->Args({360, 20})
    ->Args({360, 44})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same design read from its binary project, which keeps the polygons.
void BM_read_sphere_binary(benchmark::State& state)
{
    std::string bytes;
    {
        // The inner scope destroys this stone before timing starts, leaving only its bytes.
        Stone stone;
        read_sphere_design(stone, designs::sphere_design(static_cast<int>(state.range(0)),
                                                         static_cast<int>(state.range(1))));
        bytes = project_bytes(stone);
    }
    for (auto _ : state) {
        Stone stone;
        restore_project_bytes(stone, bytes);
        benchmark::DoNotOptimize(stone.facet_count);
    }
}
BENCHMARK(BM_read_sphere_binary)->Args({360, 20})->Args({360, 44})->Unit(benchmark::kSecond);

// One command on the large design: a tier of 360 facets cut, the facets it
// cuts off purged as after every command.
void BM_cut_tier_on_sphere_design(benchmark::State& state)
{
    std::string bytes;
    {
        Stone stone;
        read_sphere_design(stone, designs::sphere_design(360, static_cast<int>(state.range(0))));
        bytes = project_bytes(stone);
    }
    for (auto _ : state) {
        // The cut changes the stone, so every pass restores a fresh one with the clock stopped.
        // Its destruction at the end of the pass is timed.
        state.PauseTiming();
        Stone stone;
        restore_project_bytes(stone, bytes);
        stone.time_lapse = 0;
        state.ResumeTiming();
        // The first angle is 0.25 degrees, a quarter of the 1 degree between neighbours in a tier
        // of 360; the second is 60 degrees.
        cut_tier(stone, 0.5 * M_PI / 360, 60 * M_PI / 180, 0.99, nullptr);
        purge_cut_off(stone);
        benchmark::DoNotOptimize(stone.facet_count);
    }
}
BENCHMARK(BM_cut_tier_on_sphere_design)->Arg(20)->Arg(44)->Iterations(1)->Unit(benchmark::kSecond);

void BM_check_interrupt_idle(benchmark::State& state)
{
    Stone stone;
    for (auto _ : state)
        stone.hooks.check_interrupt();
}
BENCHMARK(BM_check_interrupt_idle);

}  // namespace

BENCHMARK_MAIN();

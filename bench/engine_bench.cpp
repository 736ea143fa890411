// Cutting and clipping speed, side by side with qhull's half-space
// intersection of the very same planes (plus the six cube faces).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "stone/stone.h"
#include "tests/support/designs.h"

namespace {

struct Plane {
    double a, b, c;
};

std::vector<Plane> read_planes(int n)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/bench/data/random-" +
                       std::to_string(n) + ".planes";
    std::ifstream in(path);
    std::vector<Plane> planes;
    Plane p;
    while (in >> p.a >> p.b >> p.c)
        planes.push_back(p);
    return planes;
}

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
    const double k = 0.8;
    for (int axis = 0; axis < 3; axis++)
        for (double s : {k, -k})
            push(axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0);
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, stderr);
    char options[] = "qhull H0";
    int status = qh_new_qhull(qh, 4, static_cast<int>(halfspaces.size() / 4), halfspaces.data(),
                              False, options, nullptr, stderr);
    int facets = status == 0 ? qh->num_facets : -1;
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    return facets;
}

void insert_planes(Stone& stone, const std::vector<Plane>& planes)
{
    for (const Plane& p : planes) {
        append_facet(stone, p.a, p.b, p.c, nullptr);
        add_facet(stone, stone.last);
    }
}

// Bytes held by the facet records and their corners.
size_t design_bytes(const Stone& stone)
{
    size_t bytes = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        bytes += sizeof(Facet) + f->name.capacity() + ring_size(*f) * sizeof(Vertex);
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
BENCHMARK(BM_qhull_random)->Arg(100)->Arg(200)->Arg(400)->Arg(800);

void BM_check_interrupt_idle(benchmark::State& state)
{
    Stone stone;
    for (auto _ : state)
        stone.hooks.check_interrupt();
}
BENCHMARK(BM_check_interrupt_idle);

}  // namespace

BENCHMARK_MAIN();

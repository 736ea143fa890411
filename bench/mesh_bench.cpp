// The stone as a triangle mesh: welding, splitting and fanning the rings.
#include <benchmark/benchmark.h>

#include "files/files.h"
#include "tests/support/designs.h"

namespace {

void BM_mesh_round_brilliant(benchmark::State& state)
{
    Stone stone;
    designs::round_brilliant(stone);
    for (auto _ : state) {
        Mesh mesh = build_mesh(stone);
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
}
BENCHMARK(BM_mesh_round_brilliant)->Unit(benchmark::kMicrosecond);

}  // namespace

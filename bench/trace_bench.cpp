// The light-ray trace answers at once: a ray through the round brilliant
// drawn and erased again, with the facets of the last trace tested first at
// each event and without them.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "raytrace/raytrace.h"
#include "tests/support/designs.h"

namespace {

void BM_TraceBrilliant(benchmark::State& state)
{
    screen = ScreenGeometry{};
    display = Display{};
    start_graphics("v");
    Stone stone;
    designs::round_brilliant(stone);
    redraw(stone, 1);
    RayTrace trace;
    const bool hinted = state.range(0) == 1;
    for (auto _ : state) {
        for (int twice = 0; twice < 2; twice++) {
            if (!hinted)
                clear_ray_hints(stone);
            trace_ray(stone, trace, 260, 110);  // TOP, over the crown
        }
    }
    if (!stone.ray_hints[1])
        state.SkipWithError("the ray did not enter the stone");
}
BENCHMARK(BM_TraceBrilliant)->ArgName("hinted")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

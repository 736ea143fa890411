// Drawing the design sheet of a design of about 300 facets.
#include <benchmark/benchmark.h>

#include <string>

#include "sheets/sheets.h"
#include "tests/support/designs.h"

namespace {

// A 24-fold design with mirror images: some 300 facets in 10 tiers.
void design_of_300(Stone& stone)
{
    // 96 teeth over 24-fold symmetry puts repeats 4 teeth apart, so with mirroring a tier at index
    // 0 or 2 falls on its own image and gives 24 facets, while one at index 1 pairs with 3 and
    // gives 48.
    stone.symmetry = 24;
    stone.gear_teeth = 96;
    designs::cut_through(stone, -41, 0, 1, -0.02, "P1");
    designs::cut_through(stone, 90, 0, 1, 0, "G1");
    designs::cut_through(stone, 90, 2, 1, 0);
    designs::cut_through(stone, -43, 1, 1.01, -0.02, "P2");
    designs::cut_through(stone, -60, 1, 0.4, -0.5, "P3");
    designs::cut_through(stone, 36, 0, 1, 0.02, "C1");
    designs::cut_through(stone, 42, 1, 1.01, 0.02, "C2");
    designs::cut_through(stone, 24, 1, 0.75, 0.2, "C3");
    designs::cut_through(stone, 15, 0, 0.55, 0.3, "C4");
    designs::cut_through(stone, 0, 0, 0, 0.33, "T");
}

void BM_sheet_300_facets(benchmark::State& state)
{
    Stone stone;
    design_of_300(stone);
    SheetOptions options;
    options.title = "300 facets";
    options.paper = find_paper("a4");
    // The benchmark argument carries the format, so the values registered below must be
    // SheetFormat enumerators.
    const SheetFormat format = static_cast<SheetFormat>(state.range(0));
    for (auto _ : state) {
        // A fresh string each pass keeps one sheet's bytes and capacity from carrying over to the
        // next.
        std::string bytes;
        render_sheet(stone, options, format, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Reports the real facet count beside the time.
    state.counters["facets"] = stone.facet_count;
}
BENCHMARK(BM_sheet_300_facets)
    ->Arg(SHEET_PDF)
    ->Arg(SHEET_SVG)
    ->Arg(SHEET_PNG)
    ->Unit(benchmark::kMillisecond);

}  // namespace

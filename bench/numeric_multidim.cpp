// Point buffer growth and piecewise evaluation.
#include "numeric/multidim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

using MD1 = Multidimensional<Extended, Extended>;

// Knots are 0, 0.25, 0.5 and so on, quarters that binary floating point holds exactly, so no two
// coincide. The fixed seed gives the same shuffle on every run.
std::vector<Extended> abscissae(std::size_t n, bool ascending) {
    std::vector<Extended> xs(n);
    for (std::size_t i = 0; i < n; ++i)
        xs[i] = Extended(i) / 4;
    if (!ascending) std::shuffle(xs.begin(), xs.end(), std::mt19937(42));
    return xs;
}

// addPoint of n distinct 1D points into an empty buffer; arg 1 selects
// ascending (1) or random (0) order.
void BM_BufferAddPoint(benchmark::State& state) {
    const auto xs = abscissae(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        // Made anew in each iteration, so every pass inserts into an empty buffer; its
        // construction and destruction are timed too.
        MD1::TBuffer buf;
        for (Extended x : xs)
            buf.addPoint(x, x);
        benchmark::DoNotOptimize(buf.getValues().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BufferAddPoint)
    ->ArgNames({"points", "ascending"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMicrosecond);

// TGeneral.f (through TLinear) at random arguments on 10^6 knots.
void BM_GeneralF(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    MD1::TBuffer buf;
    MD1::TGrid grid;
    grid.axis[0] = abscissae(n, true);
    buf.setGrid(grid, false, 0);
    TLinear<Extended, Extended> lin;
    lin.interpolate(buf, buf.getGrid());
    std::mt19937 rng(7);
    // The knots end at (n - 1) / 4, so for n = 1000000 the range -1 to 250001 also reaches
    // slightly past both ends, 0 and 249999.75.
    std::uniform_real_distribution<double> u(-1, n / 4.0 + 1);
    // Drawn before the loop to keep the generator out of the timing.
    std::vector<Extended> args(4096);
    for (Extended& a : args)
        a = u(rng);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lin.f(args[i]));
        // The mask wraps 4095 + 1 to 0; it needs a power-of-two count and must stay one less than
        // the size of args.
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralF)->Arg(1000000);

} // namespace

BENCHMARK_MAIN();

// TPolynom::interpolate through m conditions: values at equally spaced points
// in [-1, 1] with every fifth condition a slope, so both kinds of rows occur.
#include "numeric/poly.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_TPolynomInterpolate(benchmark::State& state) {
    const auto m = static_cast<int>(state.range(0));
    TInterpolateInfo points;
    for (int i = 0; i < m; ++i) {
        const Extended x = -1.0L + 2.0L * i / (m - 1);
        const bool slope = i % 5 == 2;
        points.push_back({x, slope ? std::cos(x) : std::sin(x), static_cast<std::uint8_t>(slope ? 1 : 0)});
    }
    for (auto _ : state) {
        auto p = TPolynom::interpolate(points);
        benchmark::DoNotOptimize(p->coefficients.data());
    }
}
BENCHMARK(BM_TPolynomInterpolate)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

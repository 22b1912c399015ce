// TBicubicC2: interpolate on n x n grids (the cost should grow with the n^2
// grid points, so time per point stays flat: see the "per point" counter) and
// derivative at 10^6 points, random and in raster order.
#include "numeric/splines.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <random>

namespace {

using MD2 = Multidimensional<MD2d, Extended>;

class TWave : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override {
        return std::sin(p[0]) * std::cos(0.7L * p[1]) + 0.1L * p[0] * p[1];
    }
    TObject* getObject() override { return this; }
};

MD2::TGrid squareGrid(int n) {
    MD2::TGrid grid;
    for (int i = 0; i < n; ++i) {
        grid.axis[0].push_back(Extended(i) * 0.25L);
        grid.axis[1].push_back(Extended(i) * 0.3L);
    }
    return grid;
}

// The wave's values at the points of an n x n grid in a point buffer, as the
// 2D tab hands its data to the spline (the sines and cosines are not part of
// a build).
void fillWave(MD2::TBuffer& buffer, int n) {
    TWave wave;
    buffer.setGrid(squareGrid(n), true, 0);
    const MD2::TGrid& grid = buffer.getGrid();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            MD2::TIndex idx;
            idx[0] = i, idx[1] = j;
            buffer.setValue(idx, wave.f(MD2d{grid.axis[0][i], grid.axis[1][j]}));
        }
}

void BM_BicubicInterpolate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MD2::TBuffer source;
    fillWave(source, n);
    const MD2::TGrid& grid = source.getGrid();
    Spline::TBicubicC2 spline;
    // Timed: rebuilds of one spline, as the 2D tab makes them while a grid
    // line is dragged (the first build has its own benchmark below).
    spline.interpolate(source, grid);
    for (auto _ : state)
        spline.interpolate(source, grid);
    state.counters["per point"] = benchmark::Counter(
        double(n) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BicubicInterpolate)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first build of a spline on a grid, its cells made with it; the heap
// bytes the built spline holds per cell.
void BM_BicubicInterpolateFresh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MD2::TBuffer source;
    fillWave(source, n);
    const MD2::TGrid& grid = source.getGrid();
    double held = 0;
    for (auto _ : state) {
        const struct mallinfo2 before = mallinfo2();
        Spline::TBicubicC2 spline;
        spline.interpolate(source, grid);
        const struct mallinfo2 after = mallinfo2();
        held = double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
        benchmark::DoNotOptimize(spline.pieceCount());
    }
    state.counters["bytes per cell"] = held / (double(n - 1) * (n - 1));
}
BENCHMARK(BM_BicubicInterpolateFresh)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BicubicDerivative(benchmark::State& state) {
    const auto order = static_cast<std::uint8_t>(state.range(0));
    TWave source;
    Spline::TBicubicC2 spline;
    spline.interpolate(source, squareGrid(100));
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> ux(-1, 26), uy(-1, 31);
    std::vector<MD2d> points(1000000);
    for (auto& p : points)
        p = MD2d{ux(gen), uy(gen)};
    for (auto _ : state) {
        Extended sum = 0;
        for (const MD2d& p : points)
            sum += spline.derivative(order, order, p[0], p[1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_BicubicDerivative)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same count of points in raster order (1000 x 1000 over the grid), as the
// height map evaluates them: neighbouring points share cells.
void BM_BicubicDerivativeRaster(benchmark::State& state) {
    const auto order = static_cast<std::uint8_t>(state.range(0));
    TWave source;
    Spline::TBicubicC2 spline;
    spline.interpolate(source, squareGrid(100));
    for (auto _ : state) {
        Extended sum = 0;
        for (int row = 0; row < 1000; ++row)
            for (int column = 0; column < 1000; ++column)
                sum += spline.derivative(order, order, column * 0.02475L, row * 0.0297L);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_BicubicDerivativeRaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Cubic C2 spline construction per boundary and evaluation of f, f', f'',
// of the spline and of its flat copy (what the 1D tab draws), and the heap
// bytes a spline with f' and f'' holds per knot.
#include "numeric/piecewisepolynomial.h"
#include "numeric/splines.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using MD1 = Multidimensional<Extended, Extended>;

// n knots 0, 0.01, 0.02, ... with values of a smooth function.
MD1::TBuffer sineBuffer(std::int64_t n) {
    MD1::TBuffer buf;
    MD1::TGrid grid;
    for (std::int64_t i = 0; i < n; ++i)
        grid.axis[0].push_back(Extended(i) / 100);
    buf.setGrid(grid, false, 0);
    MD1::TIndex idx;
    for (std::int64_t i = 0; i < n; ++i) {
        idx[0] = static_cast<std::int32_t>(i);
        buf.setValue(idx, std::sin(Extended(i) / 30));
    }
    return buf;
}

// Rebuild of an existing spline (its pieces reused), as the tabs do it.
void BM_CubicInterpolate(benchmark::State& state) {
    const auto boundary = static_cast<Spline::TBoundary>(state.range(1));
    MD1::TBuffer buf = sineBuffer(state.range(0));
    Spline::TCubicC2 spline;
    spline.interpolate(buf, buf.getGrid(), boundary, 0.5L, -0.5L);
    for (auto _ : state)
        spline.interpolate(buf, buf.getGrid(), boundary, 0.5L, -0.5L);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CubicInterpolate)
    ->ArgNames({"knots", "boundary"})
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// Rebuild after one inner knot has moved, as while a point is dragged: the
// knots change on every build (two buffers in turn).
void BM_CubicInterpolateMovedKnot(benchmark::State& state) {
    const auto boundary = static_cast<Spline::TBoundary>(state.range(1));
    MD1::TBuffer buf = sineBuffer(state.range(0)), moved = buf;
    MD1::TGrid& grid = moved.editGrid();
    const auto middle = grid.count(0) / 2;
    grid.setKnot(0, middle, (grid.get(0, middle) + grid.get(0, middle + 1)) / 2);
    Spline::TCubicC2 spline;
    spline.interpolate(moved, moved.getGrid(), boundary, 0.5L, -0.5L);
    bool flip = false;
    for (auto _ : state) {
        const MD1::TBuffer& source = flip ? moved : buf;
        spline.interpolate(source, source.getGrid(), boundary, 0.5L, -0.5L);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CubicInterpolateMovedKnot)
    ->ArgNames({"knots", "boundary"})
    ->ArgsProduct({{1000, 1000000}, {0}})
    ->Unit(benchmark::kMillisecond);

// First build, including the creation of every piece.
void BM_CubicInterpolateFresh(benchmark::State& state) {
    MD1::TBuffer buf = sineBuffer(state.range(0));
    for (auto _ : state) {
        Spline::TCubicC2 spline;
        spline.interpolate(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
        benchmark::DoNotOptimize(spline.pieceCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CubicInterpolateFresh)
    ->ArgNames({"knots"})
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The spline built straight into flat arrays, as the 1D tab builds it.
void BM_CubicFlatBuild(benchmark::State& state) {
    MD1::TBuffer buf = sineBuffer(state.range(0));
    for (auto _ : state) {
        auto spline = Spline::TPiecewisePolynomial::cubicSpline(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
        benchmark::DoNotOptimize(spline.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CubicFlatBuild)->ArgNames({"knots"})->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Heap bytes in use, large blocks included.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// What a spline through 10^5 knots holds with its f' and f'' per knot:
// form 0 the TCubicC2 with derive() and derive() of that (objects per
// piece), form 1 the flat spline and its derivative views (what the 1D tab
// holds).
void BM_CubicMemory(benchmark::State& state) {
    const std::int64_t knots = 100000;
    MD1::TBuffer buf = sineBuffer(knots);
    double held = 0;
    for (auto _ : state) {
        const double before = heapInUse();
        if (state.range(0) == 0) {
            auto spline = std::make_unique<Spline::TCubicC2>();
            spline->interpolate(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
            auto d1 = spline->derive();
            auto d2 = d1->derive();
            held = heapInUse() - before;
            benchmark::DoNotOptimize(d2.get());
        } else {
            auto spline =
                Spline::TPiecewisePolynomial::cubicSpline(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
            const Spline::TPiecewisePolynomial::TDerivative d1(*spline, 1), d2(*spline, 2);
            held = heapInUse() - before + double(sizeof d1 + sizeof d2);
            benchmark::DoNotOptimize(&d2);
        }
    }
    state.counters["bytes per knot"] = held / double(knots);
}
BENCHMARK(BM_CubicMemory)->ArgNames({"form"})->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// 10^6 arguments, uniform over the knots and a margin beyond both ends.
std::vector<Extended> randomArguments() {
    std::vector<Extended> args(1000000);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 11);
    for (Extended& a : args)
        a = u(rng);
    return args;
}

// 10^6 evaluations of f (arg 0), f' (1) or f'' (2) of a spline on 1000 knots.
void BM_CubicEvaluate(benchmark::State& state) {
    MD1::TBuffer buf = sineBuffer(1000);
    Spline::TCubicC2 spline;
    spline.interpolate(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
    auto d1 = spline.derive();
    auto d2 = d1->derive();
    MD1::IFunction* fn = state.range(0) == 0   ? static_cast<MD1::IFunction*>(&spline)
                         : state.range(0) == 1 ? static_cast<MD1::IFunction*>(d1.get())
                                               : static_cast<MD1::IFunction*>(d2.get());
    const std::vector<Extended> args = randomArguments();
    for (auto _ : state) {
        Extended sum = 0;
        for (Extended a : args)
            sum += fn->f(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
BENCHMARK(BM_CubicEvaluate)->ArgNames({"derivative"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// f, f' and f'' at the same 10^6 arguments, with one cell search for all three.
void BM_CubicEvaluateAll(benchmark::State& state) {
    MD1::TBuffer buf = sineBuffer(1000);
    Spline::TCubicC2 spline;
    spline.interpolate(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
    const std::vector<Extended> args = randomArguments();
    for (auto _ : state) {
        Extended sum = 0;
        for (Extended a : args) {
            Extended f, d1, d2;
            spline.values(a, f, d1, d2);
            sum += f + d1 + d2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
BENCHMARK(BM_CubicEvaluateAll)->Unit(benchmark::kMillisecond);

// The same evaluations on the spline's flat copy and its derivative views.
void BM_FrozenSplineEvaluate(benchmark::State& state) {
    MD1::TBuffer buf = sineBuffer(1000);
    Spline::TCubicC2 spline;
    spline.interpolate(buf, buf.getGrid(), Spline::bcNatural, 0, 0);
    const Spline::TPiecewisePolynomial frozen(spline);
    const Spline::TPiecewisePolynomial::TDerivative view(frozen,
                                                         unsigned(std::max<std::int64_t>(state.range(0), 1)));
    const Analysis::IFunction& fn =
        state.range(0) == 0 ? static_cast<const Analysis::IFunction&>(frozen) : view;
    const std::vector<Extended> args = randomArguments();
    for (auto _ : state) {
        Extended sum = 0;
        for (Extended a : args)
            sum += fn.f(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
BENCHMARK(BM_FrozenSplineEvaluate)->ArgNames({"derivative"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

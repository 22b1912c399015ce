// Analysis of a cubic spline (all roots, extrema and inflection points), as a
// dragged point would repeat it: on random data, where most pieces hold a
// feature, with the copy into pieces counted apart; solving f(x) = y, the
// integral over the whole range and the antiderivative; and the analysis of
// one polynomial of growing degree whose roots are all real (the most work
// for isolation by differentiation).
#include "numeric/analysis.h"
#include "numeric/piecewisepolynomial.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using MD1 = Multidimensional<Extended, Extended>;

// n knots with random spacing and random values in [-1, 1].
std::unique_ptr<Spline::TPiecewisePolynomial> randomSpline(std::int64_t n) {
    std::mt19937 random(12345u);
    std::uniform_real_distribution<double> step(0.1, 1.0), value(-1.0, 1.0);
    MD1::TBuffer buffer;
    std::vector<std::pair<Extended, Extended>> points;
    Extended x = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        points.emplace_back(x, Extended(value(random)));
        x += Extended(step(random));
    }
    buffer.setPoints(points);
    return Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
}

void BM_AnalyzeSpline(benchmark::State& state) {
    const auto spline = randomSpline(state.range(0));
    const Analysis::TPieces pieces = Analysis::TPieces::of(*spline);
    std::size_t features = 0;
    for (auto _ : state) {
        const Analysis::TAnalysis analysis = Analysis::analyze(pieces, 0);
        features = analysis.roots.size() + analysis.extrema.size() + analysis.inflections.size();
        benchmark::DoNotOptimize(features);
    }
    state.counters["features"] = double(features);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzeSpline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Smooth data, 100 knots per period of a sine: a feature every few pieces.
void BM_AnalyzeSmoothSpline(benchmark::State& state) {
    MD1::TBuffer buffer;
    std::vector<std::pair<Extended, Extended>> points;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        points.emplace_back(Extended(i) / 100, std::sin(Extended(i) / 16));
    buffer.setPoints(points);
    const Analysis::TPieces pieces = Analysis::TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Analysis::analyze(pieces, 0.25L));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzeSmoothSpline)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// What a drag step adds before the analysis: the spline's pieces copied.
void BM_PiecesOfSpline(benchmark::State& state) {
    const auto spline = randomSpline(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Analysis::TPieces::of(*spline));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PiecesOfSpline)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SolveSpline(benchmark::State& state) {
    const Analysis::TPieces pieces = Analysis::TPieces::of(*randomSpline(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Analysis::solve(pieces, 0.3L));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SolveSpline)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_IntegralSpline(benchmark::State& state) {
    const Analysis::TPieces pieces = Analysis::TPieces::of(*randomSpline(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pieces.integral(pieces.first() + 0.5L, pieces.last() - 0.5L));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntegralSpline)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_AntiderivativeSpline(benchmark::State& state) {
    const Analysis::TPieces pieces = Analysis::TPieces::of(*randomSpline(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pieces.antiderivative(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AntiderivativeSpline)->Arg(1000)->Unit(benchmark::kMicrosecond);

// (x - r_1) ... (x - r_D) with the roots at the Chebyshev points of [-1, 1],
// expanded around 0, analysed on [-1.1, 1.1]. Up to degree 32 every root is
// found; at 64 the expanded coefficients are some 10^5 times larger than
// the values between the roots, whose sign is then lost in their rounding
// (they count as zero, and fewer zeros are reported).
void BM_AnalyzePolynomial(benchmark::State& state) {
    const auto degree = static_cast<std::size_t>(state.range(0));
    std::vector<Extended> c{1};
    for (std::size_t j = 0; j < degree; ++j) {
        const Extended root = std::cos(3.14159265358979323846L * (Extended(j) + 0.5L) / Extended(degree));
        std::vector<Extended> next(c.size() + 1, 0);
        for (std::size_t k = 0; k < c.size(); ++k) {
            next[k + 1] += c[k];
            next[k] -= c[k] * root;
        }
        c = next;
    }
    const Analysis::TPieces pieces({-1.1L, 1.1L}, degree, c, {0});
    std::size_t roots = 0;
    for (auto _ : state) {
        const Analysis::TAnalysis analysis = Analysis::analyze(pieces, 0);
        roots = analysis.roots.size();
        benchmark::DoNotOptimize(roots);
    }
    state.counters["roots"] = double(roots);
}
BENCHMARK(BM_AnalyzePolynomial)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

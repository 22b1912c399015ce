// LinAlg::solve on dense, diagonally dominant random systems. Each iteration
// solves a fresh copy (the solver works in place) into buffers reused across
// iterations, as the splines reuse theirs; the copy is O(n^2) against the
// O(n^3) elimination.
#include "numeric/linearalgebra.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

TMatrix randomSystem(std::int32_t n, TVector& b) {
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    TMatrix a(n, n);
    for (auto& v : a.data)
        v = dist(gen);
    for (std::int32_t i = 0; i < n; ++i)
        a.at(i, i) += n;
    b.resize(n);
    for (auto& v : b)
        v = dist(gen);
    return a;
}

void BM_LinAlgSolve(benchmark::State& state) {
    TVector b;
    const TMatrix a = randomSystem(static_cast<std::int32_t>(state.range(0)), b);
    TMatrix work = a;
    TVector rhs = b, x;
    for (auto _ : state) {
        work.data = a.data;
        rhs = b;
        LinAlg::solve(work, x, rhs);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_LinAlgSolve)->Arg(16)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

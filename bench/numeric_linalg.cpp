// LinAlg::solve on dense, diagonally dominant random systems. Each iteration
// solves a fresh copy (the solver works in place); the copy is O(n^2) against
// the O(n^3) elimination.
#include "linearalgebra.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_LinAlgSolve(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    TMatrix a(n, n);
    TVector b(n);
    for (auto& v : a.data)
        v = dist(gen);
    for (std::int32_t i = 0; i < n; ++i)
        a.at(i, i) += n;
    for (auto& v : b)
        v = dist(gen);
    TVector x;
    for (auto _ : state) {
        TMatrix work = a;
        TVector rhs = b;
        LinAlg::solve(work, x, rhs);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_LinAlgSolve)->Arg(16)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

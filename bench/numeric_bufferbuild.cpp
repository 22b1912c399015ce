// Building a 1D point buffer from n points: one by one with addPoint (each
// insertion shifts the knots after it, quadratic in the worst case of
// descending order) and in bulk with setPoints (a stable sort).
#include "numeric/multidim.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using MD1 = Multidimensional<Extended, Extended>;

std::vector<std::pair<Extended, Extended>> DescendingPoints(std::size_t n) {
    std::vector<std::pair<Extended, Extended>> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = {Extended(n - i) / 4, Extended(i)};
    return points;
}

void Insertion(benchmark::State& state, std::size_t n) {
    const auto points = DescendingPoints(n);
    for (auto _ : state) {
        MD1::TBuffer buffer;
        for (const auto& [x, y] : points)
            buffer.addPoint(x, y);
        benchmark::DoNotOptimize(buffer.getValues().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void Bulk(benchmark::State& state, std::size_t n) {
    const auto points = DescendingPoints(n);
    for (auto _ : state) {
        MD1::TBuffer buffer;
        buffer.setPoints(points);
        benchmark::DoNotOptimize(buffer.getValues().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

const bool registered = [] {
    for (std::size_t n : {10000, 100000}) {
        benchmark::RegisterBenchmark(("BM_BufferBuild/" + std::to_string(n) + "/descending").c_str(), Bulk, n)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_BufferInsertion/10000/descending", Insertion, std::size_t(10000))
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();

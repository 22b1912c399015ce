// How the reader scales: many siblings under one element (each append must not
// look at the children already there) and many attributes on one element (each
// must not be compared with every attribute already stored). Elements or
// attributes read per second; the rate should not fall as the size grows.
#include "xml/xmlUtil.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// <LIST>, then one <ITEM> per line, then </LIST>.
std::vector<std::string> SiblingLines(std::int64_t count) {
    std::vector<std::string> lines{"<LIST>"};
    lines.reserve(static_cast<std::size_t>(count) + 2);
    for (std::int64_t k = 0; k < count; ++k)
        lines.emplace_back(" <ITEM></ITEM>");
    lines.emplace_back("</LIST>");
    return lines;
}

// One start tag with count attributes a0="0" a1="1" ..., ten to a line.
std::vector<std::string> AttributeLines(std::int64_t count) {
    std::vector<std::string> lines{"<ELEMENT"};
    for (std::int64_t k = 0; k < count; ++k) {
        if (k % 10 == 0) lines.emplace_back();
        lines.back() += " a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    }
    lines.emplace_back("></ELEMENT>");
    return lines;
}

void ReadAndCount(benchmark::State& state, const std::vector<std::string>& lines) {
    for (auto _ : state) {
        XML::TDocument document;
        document.ReadLines(lines);
        benchmark::DoNotOptimize(document.ChildCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadSiblings(benchmark::State& state) {
    ReadAndCount(state, SiblingLines(state.range(0)));
}
BENCHMARK(BM_ReadSiblings)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReadAttributes(benchmark::State& state) {
    ReadAndCount(state, AttributeLines(state.range(0)));
}
BENCHMARK(BM_ReadAttributes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

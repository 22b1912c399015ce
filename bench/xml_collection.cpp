// Reading and writing a generated collection of about 20 MB: 1D tabs with many
// POINT elements and 2D tabs with tables as text, laid out one element per
// line as the program writes files that were read. Throughput is reported in
// bytes of file text (line ends counted as CR LF) per second.
#include "xml/xmlUtil.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TargetBytes = 20u << 20;

std::vector<std::string> GenerateCollection() {
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    auto number = [&] { return std::to_string(value(random)); };
    std::vector<std::string> lines{"<GUITABS>"};
    std::size_t bytes = 0;
    for (int tab = 0; bytes < TargetBytes; ++tab) {
        const std::size_t first = lines.size();
        if (tab % 4 != 3) {
            lines.push_back(" <TINTERPOLATION1DIM name=\"1D interpolation &#" +
                            std::to_string(200 + tab % 50) + ";\">");
            lines.push_back("  <POINTS title=\"Points\">");
            for (int point = 0; point < 200; ++point)
                lines.push_back("   <POINT x=\"" + number() + "\" y=\"" + number() + "\" d=\"" +
                                std::to_string(point % 3) + "\"></POINT>");
            lines.push_back("  </POINTS>");
            lines.push_back(" </TINTERPOLATION1DIM>");
        } else {
            lines.push_back(" <TINTERPOLATION2DIM name=\"2D interpolation\">#");
            for (int row = 0; row < 40; ++row) {
                std::string line;
                for (int column = 0; column < 20; ++column)
                    line += number() + '\t';
                lines.push_back(line);
            }
            lines.push_back(" </TINTERPOLATION2DIM>");
        }
        for (std::size_t k = first; k < lines.size(); ++k)
            bytes += lines[k].size() + 2;
    }
    lines.push_back("</GUITABS>");
    return lines;
}

const std::vector<std::string>& Collection() {
    static const std::vector<std::string> lines = GenerateCollection();
    return lines;
}

std::int64_t FileBytes(const std::vector<std::string>& lines) {
    std::int64_t bytes = 0;
    for (const std::string& line : lines)
        bytes += static_cast<std::int64_t>(line.size()) + 2;
    return bytes;
}

void BM_ReadCollection(benchmark::State& state) {
    const std::vector<std::string>& lines = Collection();
    for (auto _ : state) {
        XML::TDocument document;
        document.ReadLines(lines);
        benchmark::DoNotOptimize(document.ChildCount());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(lines));
}
BENCHMARK(BM_ReadCollection)->Unit(benchmark::kMillisecond);

// The same with an observer on the document, as the main window keeps one:
// it hears every change, one for each byte of text read.
class TCountingObserver : public XML::IObserver {
public:
    void ObservedChanged(XML::TNode*, XML::TObserveEvent, void*) override { ++Count; }
    std::int64_t Count = 0;
};

void BM_ReadCollectionObserved(benchmark::State& state) {
    const std::vector<std::string>& lines = Collection();
    TCountingObserver observer;
    for (auto _ : state) {
        XML::TDocument document;
        document.AttachObserver(&observer);
        document.ReadLines(lines);
        document.DetachObserver(&observer);
        benchmark::DoNotOptimize(document.ChildCount());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(lines));
    state.counters["changes/read"] =
        static_cast<double>(observer.Count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadCollectionObserved)->Unit(benchmark::kMillisecond);

void BM_WriteCollection(benchmark::State& state) {
    XML::TDocument document;
    document.ReadLines(Collection());
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> lines = document.WriteLines();
        bytes = FileBytes(lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteCollection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

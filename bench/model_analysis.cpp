// One drag step of a 1D tab with the "Analysis" panel open, without widgets:
// a point moved, the spline rebuilt with its pieces, and the roots, extrema,
// inflection points and an integral recomputed from the model (what the panel
// and the graph's marks show), on random data of 10^3 and 10^4 points; and
// the analysis alone.
#include "model/analysismodel.h"
#include "model/interpolation1dmodel.h"
#include "xml/xmlUtil.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// A tab of n points with random spacing and values in [-1, 1].
void Fill(XML::TDocument& document, std::int64_t n) {
    std::mt19937 random(12345u);
    std::uniform_real_distribution<double> step(0.1, 1.0), value(-1.0, 1.0);
    std::string points;
    double x = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        points += "<POINT x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(value(random)) +
                  "\" d=\"0\"></POINT>";
        x += step(random);
    }
    document.ReadLines(
        {"<GUITABS><TINTERPOLATION1DIM><POINTS>" + points + "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
}

const TAnalysisOptions Everything{true, true, true, std::pair{Extended(1), Extended(50)}};

void BM_DragStepWithAnalysis(benchmark::State& state) {
    XML::TDocument document;
    Fill(document, state.range(0));
    TInterpolation1DimModel model(document.FindElement("TINTERPOLATION1DIM", 0));
    model.SetScheduling(TScheduling::Synchronous);
    TAnalysisModel analysis(model);
    analysis.SetOptions(Everything);
    const int row = int(state.range(0) / 2);
    const Extended x = model.Point(row).X();
    Extended y = 0;
    for (auto _ : state) {
        y = y > 0.5L ? -0.5L : y + 0.01L;
        model.MovePoint(row, x, y);
        benchmark::DoNotOptimize(analysis.Result().Roots.size());
    }
    state.counters["roots"] = double(analysis.Result().Roots.size());
}
BENCHMARK(BM_DragStepWithAnalysis)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeModel(benchmark::State& state) {
    XML::TDocument document;
    Fill(document, state.range(0));
    TInterpolation1DimModel model(document.FindElement("TINTERPOLATION1DIM", 0));
    model.WaitForResult();
    for (auto _ : state)
        benchmark::DoNotOptimize(Analyze(model, Everything).Extrema.size());
}
BENCHMARK(BM_AnalyzeModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// A full-HD graph with the three curves of the 1D tab (a 1000-knot cubic spline,
// its first and second derivative): an external Redraw samples every column of
// every curve; a sideways mouse pan step reuses the samples and evaluates only
// the columns that came into view. An interactive frame needs well under 16 ms.
#include "numeric/splines.h"
#include "plotting/Graph2D.h"
#include "plotting/Graph2DFunctions.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using MD1 = Multidimensional<Extended, Extended>;

constexpr int kGraphWidth = 1920;
constexpr int kGraphHeight = 1080;
constexpr int kKnots = 1000;
constexpr int kPanPixels = 5;

// The graph, the spline and its derivatives, the three curves.
struct TScene {
    TScene() : graph(TGraph2D::NewGraph(nullptr)) {
        MD1::TBuffer buffer;
        MD1::TGrid grid;
        for (int i = 0; i < kKnots; ++i)
            grid.axis[0].push_back(Extended(i) / 100);
        buffer.setGrid(grid, false, 0);
        MD1::TIndex idx;
        for (int i = 0; i < kKnots; ++i) {
            idx[0] = i;
            buffer.setValue(idx, std::sin(Extended(i) / 30));
        }
        spline.interpolate(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
        firstDerivative = spline.derive();
        secondDerivative = firstDerivative->derive();

        graph->resize(kGraphWidth, kGraphHeight);
        graph->XAxes[0]->SetMin(0);
        graph->XAxes[0]->SetMax(Extended(kKnots) / 100);
        graph->YAxes[0]->SetMin(-1.5L);
        graph->YAxes[0]->SetMax(1.5L);
        MD1::IFunction* functions[] = {&spline, firstDerivative.get(), secondDerivative.get()};
        const TLineStyle styles[] = {lsSolid, lsDashed, lsDotted};
        for (int i = 0; i < 3; ++i) {
            auto* curve = graph->Add<TGraphFunction>(); // owned by the graph
            curve->Function = functions[i];
            curve->Style = styles[i];
        }
        graph->Redraw(TPaintOrigin::External);
    }

    Spline::TCubicC2 spline;
    std::unique_ptr<Analysis::IFunction> firstDerivative;
    std::unique_ptr<Analysis::IFunction> secondDerivative;
    std::unique_ptr<TGraph2D> graph;
};

// What a tab's repaint costs: axes and every column of all three curves.
void BM_ExternalRedraw(benchmark::State& state) {
    TScene scene;
    for (auto _ : state) {
        scene.graph->Redraw(TPaintOrigin::External);
        benchmark::DoNotOptimize(scene.graph->Bitmap.constBits());
    }
}
BENCHMARK(BM_ExternalRedraw)->Unit(benchmark::kMillisecond);

// The same with 20 movable points, as the 1D tab shows its fixed points: the
// full-size hit map is cleared and claimed on every paint.
void BM_ExternalRedrawWithPoints(benchmark::State& state) {
    TScene scene;
    for (int i = 0; i < 20; ++i) {
        auto* point = scene.graph->Add<TGraph2D::TMovePoint>(); // owned by the graph
        point->Movable = true;
        point->X = Extended(i) / 2;
        point->Y = std::sin(point->X * 100 / 30);
    }
    for (auto _ : state) {
        scene.graph->Redraw(TPaintOrigin::External);
        benchmark::DoNotOptimize(scene.graph->Bitmap.constBits());
    }
}
BENCHMARK(BM_ExternalRedrawWithPoints)->Unit(benchmark::kMillisecond);

// One mouse-move step of a pan, alternating between two pointer positions
// kPanPixels apart: the curves shift their samples and evaluate kPanPixels
// new columns each.
void BM_SidewaysPanStep(benchmark::State& state) {
    TScene scene;
    TGraph2D& graph = *scene.graph;
    graph.MouseDown(kGraphWidth / 2, kGraphHeight / 2);
    int step = 0;
    for (auto _ : state) {
        graph.MouseMove(kGraphWidth / 2 + (++step % 2) * kPanPixels, kGraphHeight / 2);
        benchmark::DoNotOptimize(graph.Bitmap.constBits());
    }
    graph.MouseUp(kGraphWidth / 2, kGraphHeight / 2);
}
BENCHMARK(BM_SidewaysPanStep)->Unit(benchmark::kMillisecond);

// One wheel notch in and out about the middle: nearly every column is sampled again.
void BM_WheelZoomStep(benchmark::State& state) {
    TScene scene;
    int step = 0;
    for (auto _ : state) {
        scene.graph->MouseWheel((++step % 2) ? 120 : -120, kGraphWidth / 2, kGraphHeight / 2);
        benchmark::DoNotOptimize(scene.graph->Bitmap.constBits());
    }
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

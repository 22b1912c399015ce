// The 2D tab: one step of a drag of a grid line in the data chart (the knot
// moves, then table, spline and stored text follow and both charts repaint),
// with both charts 960 x 800 pixels, for square grids of 30, 100 and 300
// knots a side. Runs under the offscreen platform.
#include "base/numbertext.h"
#include "model/numberformat.h"
#include "tabs/interpolation2d.h"
#include "ui_Interpolation2Dim.h"
#include "xml/xmlUtil.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int GraphWidth = 960;
constexpr int GraphHeight = 800;

// A stored table of n x n knots on [0, 1]^2 with a smooth surface.
std::string StoredGrid(int n) {
    TTable table;
    table.ColCount = table.RowCount = n + 1;
    table.Cells.assign(std::size_t(n + 1) * std::size_t(n + 1), std::string());
    for (int i = 0; i < n; ++i) {
        table.At(i + 1, 0) = NumberText::General(Extended(i) / (n - 1));
        table.At(0, i + 1) = NumberText::General(Extended(n - 1 - i) / (n - 1));
    }
    for (int row = 1; row <= n; ++row)
        for (int col = 1; col <= n; ++col)
            table.At(col, row) =
                NumberText::General(std::sin(Extended(col) / 5) * std::cos(Extended(row) / 7));
    return "#" + TableText(table);
}

// One step of a drag as the user makes it: a mouse move over the data chart
// with the middle x grid line held, the paints it asks for (the data chart at
// the end of the handler, the spline chart at its paint event or when the
// colour range moves) and the paint events that show them. Builds run as the
// tab schedules them: the 100 x 100 spline is built within the step, the
// 300 x 300 one on the worker, and the step then ends when that spline has
// landed and the spline chart shows it. The counter "returned" is the time
// until the mouse handler returned, in milliseconds.
void BM_DragStep2D(benchmark::State& state) {
    const int n = int(state.range(0));
    XML::TDocument document;
    document.ReadLines({"<GUITABS><TINTERPOLATION2DIM name=\"2D\"></TINTERPOLATION2DIM></GUITABS>"});
    XML::TElement* element = document.FindElement("TINTERPOLATION2DIM", 0);
    element->SetTextContent(StoredGrid(n));
    QWidget host;
    auto* tab =
        static_cast<TInterpolation2Dim*>(TGuiTab::Create(GuiTabClass<TInterpolation2Dim>(), &host, element));
    tab->ui->PairSplitter1->setSizes({GraphHeight, 100});
    host.resize(2 * GraphWidth, GraphHeight + 300);
    tab->resize(host.size());
    host.show();
    QApplication::processEvents();
    tab->dataGraph->setFixedSize(GraphWidth, GraphHeight);
    tab->splineGraph->setFixedSize(GraphWidth, GraphHeight);
    tab->Model->WaitForResult();
    QApplication::processEvents();

    // The middle x knot is taken and moved a few pixels to and fro.
    TGraph2D* graph = tab->dataGraph;
    const int middle = n / 2;
    const int kx = graph->XAxes[0]->ValueToPixel(tab->Model->Buffer().getGrid().get(0, middle));
    const int ky = graph->YAxes[0]->ValueToPixel(tab->Model->Buffer().getGrid().get(1, middle));
    graph->MouseMove(kx, ky);
    graph->MouseDown(kx, ky);
    QApplication::processEvents();
    constexpr int Step = TGridPaint::DragDeadZone + 1;
    bool out = false;
    double returned = 0;
    for (auto _ : state) {
        out = !out;
        const auto start = std::chrono::steady_clock::now();
        graph->MouseMove(out ? kx + Step : kx - Step, ky);
        returned +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (tab->Model->Computing()) tab->Model->WaitForResult();
        QApplication::processEvents();
    }
    graph->MouseUp(kx, ky);
    state.counters["returned"] = returned / double(state.iterations());
    state.SetLabel(std::to_string(tab->dataGraph->width()) + "x" + std::to_string(tab->dataGraph->height()));
    delete tab;
}
BENCHMARK(BM_DragStep2D)
    ->ArgName("grid")
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TakeNumberFormat(QLocale::c());
    RegisterInterpolation2Dim();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

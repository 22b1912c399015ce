// The 1D tab with many fixed points: loading a list of points (creating the
// tab for its element, up to the paint of its curves, a build on the worker
// included; with the heap bytes the tab holds per point beyond the document),
// importing the same points from CSV text into an empty tab (read, stored as
// one undo step, painted), and one step of a drag (a mouse move over the
// graph: two stores and recomputes and the repaints). Runs under the
// offscreen platform.
#include "base/numbertext.h"
#include "model/numberformat.h"
#include "model/pointimport.h"
#include "model/undo.h"
#include "tabs/interpolation1d.h"
#include "ui_Interpolation1Dim.h"
#include "xml/xmlUtil.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A collection with one 1D tab holding `count` points on a wavy line.
std::unique_ptr<XML::TDocument> MakeCollection(int count) {
    std::string line = "<GUITABS><TINTERPOLATION1DIM name=\"1D interpolation\"><POINTS>";
    for (int i = 0; i < count; ++i)
        line += "<POINT x=\"" + NumberText::General(Extended(i) / count * 2 - 1) + "\" y=\"" +
                NumberText::General(0.5L * std::sin(Extended(i) / 7)) + "\" d=\"0\"></POINT>";
    line += "</POINTS></TINTERPOLATION1DIM></GUITABS>";
    auto document = std::make_unique<XML::TDocument>();
    document->ReadLines({line});
    document->ResetChanges();
    return document;
}

TInterpolation1Dim* MakeTab(QWidget& host, XML::TDocument& document) {
    auto* tab = static_cast<TInterpolation1Dim*>(TGuiTab::Create(
        GuiTabClass<TInterpolation1Dim>(), &host, document.FindElement("TINTERPOLATION1DIM", 0)));
    tab->resize(873, 585);
    tab->show();
    QApplication::processEvents();
    return tab;
}

// Heap bytes in use on this thread's arena (the tab is made on the main
// thread), large blocks included.
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

void BM_LoadPoints(benchmark::State& state) {
    const auto document = MakeCollection(int(state.range(0)));
    QWidget host;
    host.resize(873, 585);
    host.show();
    QApplication::processEvents();
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = HeapInUse();
        state.ResumeTiming();
        TInterpolation1Dim* tab = MakeTab(host, *document);
        // A large list is built on the worker: the tab is open once its curve is.
        tab->Model->WaitForResult();
        QApplication::processEvents();
        state.PauseTiming();
        held = HeapInUse() - before;
        delete tab;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // What the open tab holds beyond the document (attributes it writes
    // back included), per point.
    state.counters["bytes_per_point"] = held / double(state.range(0));
}
BENCHMARK(BM_LoadPoints)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The points of MakeCollection as CSV text with a header.
std::string MakeCsv(int count) {
    std::string text = "x,y,d\n";
    for (int i = 0; i < count; ++i)
        text += NumberText::General(Extended(i) / count * 2 - 1) + "," +
                NumberText::General(0.5L * std::sin(Extended(i) / 7)) + ",0\n";
    return text;
}

// File / "Import points from CSV…" after the file was read: the text parsed,
// the points imported into an empty tab (one undo step), the curve built and
// painted. Undone between the runs.
void BM_ImportPoints(benchmark::State& state) {
    const auto document = MakeCollection(0);
    Undo::TUndoStack history;
    history.Attach(document.get());
    const std::string csv = MakeCsv(int(state.range(0)));
    QWidget host;
    host.resize(873, 585);
    host.show();
    std::unique_ptr<TInterpolation1Dim> tab(MakeTab(host, *document));
    for (auto _ : state) {
        const TPointImport read = ReadPointsCsv(csv, ".");
        tab->ImportPoints(read.Points, false);
        tab->Model->WaitForResult();
        QApplication::processEvents();
        state.PauseTiming();
        const bool imported = tab->Model->PointCount() == state.range(0) && history.Count() == 1;
        history.Undo();
        QApplication::processEvents();
        const bool undone = tab->Model->PointCount() == 0;
        history.Clear();
        state.ResumeTiming();
        if (!imported || !undone) {
            state.SkipWithError("the import is not one step that undo takes back");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportPoints)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One mouse move of a drag of the middle point, under the given method
// (0 linear, 1 cubic spline, 2 polynomial).
void BM_DragStep(benchmark::State& state) {
    const auto document = MakeCollection(int(state.range(0)));
    QWidget host;
    host.resize(873, 585);
    host.show();
    std::unique_ptr<TInterpolation1Dim> tab(MakeTab(host, *document));
    // Each step rebuilds the whole curve before it returns, whatever the size.
    tab->Model->SetScheduling(TScheduling::Synchronous);
    tab->ui->ComboBox1->setCurrentIndex(int(state.range(1)));
    const TGraph2D::TMovePoint* middle = tab->GraphPoint(int(state.range(0) / 2));
    TGraph2D& chart = *tab->chart;
    chart.Redraw(TPaintOrigin::External);
    const int px = chart.XAxes[0]->ValueToPixel(middle->X);
    const int py = chart.YAxes[0]->ValueToPixel(middle->Y);
    // Dense points share pixels: the mouse takes the one painted last there.
    auto* point = dynamic_cast<TGraph2D::TMovePoint*>(chart.ObjectAt(px, py));
    if (!point) {
        state.SkipWithError("no point under the mouse");
        return;
    }
    chart.MouseMove(px, py);
    chart.MouseDown(px, py);
    int offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 1 : 0; // back and forth by one pixel column and row
        chart.MouseMove(px + offset, py - offset);
    }
    // The point is stored with the decimals its pixel resolves: it lands in
    // the pixel under the mouse, not on the pixel's value.
    const bool dragged = point->Dragging && chart.XAxes[0]->ValueToPixel(point->X) == px + offset &&
                         chart.YAxes[0]->ValueToPixel(point->Y) == py - offset;
    chart.MouseUp(px, py);
    if (!dragged) state.SkipWithError("the point did not follow the mouse");
}
BENCHMARK(BM_DragStep)
    ->ArgNames({"points", "method"})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TakeNumberFormat(QLocale::c());
    RegisterInterpolation1Dim();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

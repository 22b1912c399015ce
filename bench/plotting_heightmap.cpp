// One paint of a full-HD height map (sampling, range and colour passes) on a
// pool of two workers: a 100 x 100 bicubic spline (value, and the mixed
// derivative of orders 1, 1) through a wrapper that offers its raster in
// double with bounds, and the nearest-knot function of a 100 x 100 buffer.
// The 2D tab repaints two such maps at every drag step. Real time: the work
// runs on the workers while the painting thread waits. Where GSL is found,
// the same raster of a double-precision library's spline on one core.
#include "numeric/splines.h"
#include "plotting/Graph2D.h"
#include "plotting/heightmap.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#ifdef QUOVARA_BENCH_GSL
#include <gsl/gsl_interp2d.h>
#include <gsl/gsl_spline2d.h>
#endif

namespace {

using MD2 = Multidimensional<MD2d, Extended>;

constexpr int kGraphWidth = 1920;
constexpr int kGraphHeight = 1080;
constexpr int kKnots = 100;
constexpr unsigned kWorkers = 2;

// Data on the grid x_i = 0.25 i, y_j = 0.3 j.
MD2::TBuffer WaveBuffer() {
    MD2::TGrid grid;
    for (int i = 0; i < kKnots; ++i) {
        grid.axis[0].push_back(Extended(i) * 0.25L);
        grid.axis[1].push_back(Extended(i) * 0.3L);
    }
    MD2::TBuffer buffer;
    buffer.setGrid(grid, false, 0);
    MD2::TIndex idx;
    for (idx[1] = 0; idx[1] < kKnots; ++idx[1])
        for (idx[0] = 0; idx[0] < kKnots; ++idx[0])
            buffer.setValue(idx, std::sin(grid.get(0, idx[0])) * std::cos(0.7L * grid.get(1, idx[1])));
    return buffer;
}

// A partial derivative of the spline, as the 2D tab shows it, with the raster
// in double precision and its error bound.
class TDerivative : public TObject,
                    public virtual MD2::IFunction,
                    public IRowFunction,
                    public IApproxRowFunction {
public:
    TDerivative(const Spline::TBicubicC2& spline, std::uint8_t dx, std::uint8_t dy)
        : Spline(spline), Dx(dx), Dy(dy) {}
    Extended f(const MD2d& p) const override { return Spline.derivative(Dx, Dy, p[0], p[1]); }
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override {
        if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
        if (identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
        if (identity == IApproxRowFunction::Identity) return static_cast<IApproxRowFunction*>(this);
        return TObject::getInterface(identity);
    }
    void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
               std::span<Extended> values) const override {
        Spline.derivativeRows(Dx, Dy, xs, ys, values);
    }
    TApproxKind approxKind() const override { return akBounded; }
    void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                     std::span<float> bounds) const override {
        Spline.derivativeRowsApprox(Dx, Dy, xs, ys, values, bounds);
    }

    const Spline::TBicubicC2& Spline;
    std::uint8_t Dx, Dy;
};

// A full-HD graph slightly larger than the grid, with one height map.
struct TScene {
    explicit TScene(MD2::IFunction& function) : graph(TGraph2D::NewGraph(nullptr)) {
        Renderers().Stop();
        Renderers().Start(kWorkers);
        graph->resize(kGraphWidth, kGraphHeight);
        graph->XAxes[0]->SetMin(-1);
        graph->XAxes[0]->SetMax(26);
        graph->YAxes[0]->SetMin(-1);
        graph->YAxes[0]->SetMax(31);
        map = graph->Add<THeightMap>(); // owned by the graph
        map->SetFunction(&function);
        graph->Redraw(); // sizes the bitmap
    }
    std::unique_ptr<TGraph2D> graph;
    THeightMap* map = nullptr;
};

void PaintLoop(benchmark::State& state, MD2::IFunction& function) {
    TScene scene(function);
    for (auto _ : state) {
        scene.map->Paint();
        benchmark::DoNotOptimize(scene.graph->Bitmap.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kGraphWidth) * kGraphHeight);
    const double pixels = double(kGraphWidth) * kGraphHeight;
    const THeightMap::TCells& cells = scene.map->Buffer;
    state.counters["bytes/pixel"] =
        double(cells.Values.capacity() * sizeof(double) + cells.Parts.capacity() * sizeof(float)) / pixels;
    // The share of pixels whose value the last paint asked of the function a
    // second time, exactly.
    state.counters["exact/pixel"] = double(scene.map->ExactPixels) / pixels;
}

void BM_Spline(benchmark::State& state, std::uint8_t order) {
    MD2::TBuffer buffer = WaveBuffer();
    Spline::TBicubicC2 spline;
    spline.interpolate(buffer, buffer.getGrid());
    TDerivative derivative(spline, order, order);
    PaintLoop(state, derivative);
}

void BM_Buffer(benchmark::State& state) {
    MD2::TBuffer buffer = WaveBuffer();
    PaintLoop(state, buffer);
}

#ifdef QUOVARA_BENCH_GSL
// The yardstick: a double-precision library's bicubic spline of the same data
// evaluated at every pixel of the same full-HD raster (the value, or the
// mixed derivative of orders 1, 1), on one core. Its spline is not the same
// one (other end conditions), its arithmetic double; the work per pixel is.
void BM_Library(benchmark::State& state, bool mixedDerivative) {
    MD2::TBuffer buffer = WaveBuffer();
    std::vector<double> xs(kKnots), ys(kKnots), z(std::size_t(kKnots) * kKnots);
    MD2::TIndex idx;
    for (idx[0] = 0; idx[0] < kKnots; ++idx[0])
        xs[idx[0]] = double(buffer.getGrid().get(0, idx[0]));
    for (idx[1] = 0; idx[1] < kKnots; ++idx[1])
        ys[idx[1]] = double(buffer.getGrid().get(1, idx[1]));
    gsl_spline2d* spline = gsl_spline2d_alloc(gsl_interp2d_bicubic, kKnots, kKnots);
    for (idx[1] = 0; idx[1] < kKnots; ++idx[1])
        for (idx[0] = 0; idx[0] < kKnots; ++idx[0])
            gsl_spline2d_set(spline, z.data(), idx[0], idx[1], double(buffer.getValue(idx)));
    gsl_spline2d_init(spline, xs.data(), ys.data(), z.data(), kKnots, kKnots);
    gsl_interp_accel* ax = gsl_interp_accel_alloc();
    gsl_interp_accel* ay = gsl_interp_accel_alloc();
    // The pixel values of the map's graph (x from -1 to 26, y from 31 down
    // to -1), clamped to the knots: the library does not extrapolate.
    const auto clamp = [](double v, const std::vector<double>& axis) {
        return std::min(std::max(v, axis.front()), axis.back());
    };
    std::vector<double> pixelX(kGraphWidth), pixelY(kGraphHeight),
        values(std::size_t(kGraphWidth) * kGraphHeight);
    for (int c = 0; c < kGraphWidth; ++c)
        pixelX[c] = clamp(-1 + 27.0 * c / (kGraphWidth - 1), xs);
    for (int r = 0; r < kGraphHeight; ++r)
        pixelY[r] = clamp(31 - 32.0 * r / (kGraphHeight - 1), ys);
    for (auto _ : state) {
        for (int r = 0; r < kGraphHeight; ++r)
            for (int c = 0; c < kGraphWidth; ++c)
                values[std::size_t(r) * kGraphWidth + c] =
                    mixedDerivative ? gsl_spline2d_eval_deriv_xy(spline, pixelX[c], pixelY[r], ax, ay)
                                    : gsl_spline2d_eval(spline, pixelX[c], pixelY[r], ax, ay);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kGraphWidth) * kGraphHeight);
    gsl_interp_accel_free(ay);
    gsl_interp_accel_free(ax);
    gsl_spline2d_free(spline);
}
#endif

// The cost of handing a pass to the workers and waiting for them: a pass
// over the rows of a full-HD map that does nothing.
void BM_RendererEmptyPass(benchmark::State& state) {
    TRendererPool pool;
    pool.Start(kWorkers);
    const TRowPass nothing = [](int, int, int) {};
    for (auto _ : state)
        pool.Run(kGraphHeight, nothing);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_HeightMapPaint/bicubic100/1920x1080", BM_Spline, std::uint8_t(0))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_HeightMapPaint/bicubic100dxdy/1920x1080", BM_Spline, std::uint8_t(1))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_HeightMapPaint/buffer100/1920x1080", BM_Buffer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef QUOVARA_BENCH_GSL
    benchmark::RegisterBenchmark("BM_LibraryRaster/bicubic100/1920x1080", BM_Library, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_LibraryRaster/bicubic100dxdy/1920x1080", BM_Library, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
    benchmark::RegisterBenchmark("BM_RendererEmptyPass", BM_RendererEmptyPass)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

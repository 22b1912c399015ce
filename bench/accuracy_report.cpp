// Accuracy report (not a timing): the median and largest error of Quovara's
// splines and of a double-precision library's (GSL) against the exact
// spline of the same data (binary128, tests/numeric/exactspline.h), relative
// to the data's scale max|y|, as counters of one run per case. The data are
// doubles, so both take the same input. 2D: the miss at the grid points,
// where every bicubic takes the stored value, and Quovara's error inside the
// cells against the exact bicubic.
#include "numeric/splines.h"
#include "tests/numeric/exactspline.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_interp2d.h>
#include <gsl/gsl_spline.h>
#include <gsl/gsl_spline2d.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;
using exact::Q;

// Both fields stay zero when nothing was sampled, so a zero counter can also mean that no point
// was measured.
struct TStats {
    double median = 0, largest = 0;
};

// Takes its vector by value because it sorts it: the caller's samples keep their order. The
// largest error is then simply the last element.
TStats stats(std::vector<double> errors) {
    if (errors.empty()) return {};
    std::sort(errors.begin(), errors.end());
    // For an even count this is the upper of the two middle errors: with 4 samples it is index 2,
    // the third smallest, not a mean.
    return {errors[errors.size() / 2], errors.back()};
}

// knots, spacing: 0 random on [offset, offset + span], 1 uniform.
void BM_Accuracy1D(benchmark::State& state, int knots, int spacing, double offset, double span,
                   double valueOffset, bool periodic) {
    // The seed depends on the requested count alone, so two cases of equal count and spacing mode
    // draw the same numbers.
    std::mt19937_64 rng(12345 + knots);
    std::uniform_real_distribution<double> unit(0, 1), value(-1, 1);
    std::vector<double> x(knots), y(knots);
    if (spacing == 0) {
        // The ends 0 and 1 are fixed, so the random knots cover the whole span whatever is drawn.
        std::vector<double> u{0, 1};
        for (int i = 2; i < knots; ++i)
            u.push_back(unit(rng));
        std::sort(u.begin(), u.end());
        for (int i = 0; i < knots; ++i)
            x[i] = offset + span * u[i];
    } else {
        // Needs at least two knots for the divisor. Multiplying before dividing keeps the time
        // stamps exact: 600 * 9999 * i / 9999 gives 600 * i.
        for (int i = 0; i < knots; ++i)
            x[i] = offset + span * i / (knots - 1);
    }
    // Adding the offset can round close neighbours to one double (near 1000 they are about 1.1e-13
    // apart), and GSL requires strictly increasing abscissae. The knots are already sorted, so
    // equal ones are adjacent.
    x.erase(std::unique(x.begin(), x.end()), x.end());
    // From here on the count is what survived, and the values, the buffer and both splines are
    // sized by it.
    knots = int(x.size());
    y.resize(knots);
    for (double& v : y)
        v = valueOffset + value(rng);
    // A periodic spline must end at the value where it began.
    if (periodic) y.back() = y.front();

    std::vector<Extended> xe(x.begin(), x.end()), ye(y.begin(), y.end());
    MD1::TBuffer buffer;
    MD1::TGrid grid;
    grid.axis[0] = xe;
    buffer.setGrid(grid, false, 0);
    for (int i = 0; i < knots; ++i) {
        MD1::TIndex idx;
        idx[0] = i;
        buffer.setValue(idx, ye[i]);
    }
    // All three splines must get the same end condition; otherwise the errors would measure the
    // difference between the conditions.
    const auto boundary = periodic ? Spline::bcPeriodic : Spline::bcNatural;
    const exact::TSpline reference(xe, ye, periodic ? exact::Periodic : exact::Natural);
    gsl_interp_accel* accel = gsl_interp_accel_alloc();
    gsl_spline* library =
        gsl_spline_alloc(periodic ? gsl_interp_cspline_periodic : gsl_interp_cspline, knots);
    gsl_spline_init(library, x.data(), y.data(), knots);
    std::vector<double> ours, theirs;
    Spline::TCubicC2 spline;
    for (auto _ : state) {
        spline.interpolate(buffer, buffer.getGrid(), boundary, 0, 0);
        // Cleared on every pass, so the statistics describe one pass however many iterations run.
        ours.clear();
        theirs.clear();
        double scale = 0;
        // The scale includes valueOffset: values around 36.5 give a scale near 37.5, so an
        // absolute error of 3.75e-15 counts as 1e-16.
        for (double v : y)
            scale = std::max(scale, std::fabs(v));
        for (int i = 0; i + 1 < knots; ++i)
            for (double at : {0.5, 0.1, 0.93}) {
                // Rounded to double once, so both splines and the reference are evaluated at the
                // identical argument.
                const double p = x[i] + (x[i + 1] - x[i]) * at;
                // Between very close knots the rounded point can land on a knot, where the error
                // says nothing about the interval; such points are skipped.
                if (!(p > x[i] && p < x[i + 1])) continue;
                const Q exactValue = reference.value(0, Q(p));
                // The subtraction is done in Q and only the difference is narrowed to double.
                // Narrowing the operands first would bury errors far below double precision.
                ours.push_back(double(exact::fabsq(Q(spline.f(p)) - exactValue)) / scale);
                theirs.push_back(double(exact::fabsq(Q(gsl_spline_eval(library, p, accel)) - exactValue)) /
                                 scale);
            }
    }
    const TStats a = stats(ours), b = stats(theirs);
    state.counters["median"] = a.median;
    state.counters["max"] = a.largest;
    state.counters["double median"] = b.median;
    state.counters["double max"] = b.largest;
    // Above 1 the library's median error is the larger one: 4e-17 against 1e-20 gives 4000. Zero
    // stands for a zero median of ours, not for a tie.
    state.counters["median ratio"] = a.median > 0 ? b.median / a.median : 0;
    gsl_spline_free(library);
    gsl_interp_accel_free(accel);
}

BENCHMARK_CAPTURE(BM_Accuracy1D, natural_random_1000_on_0_1, 1000, 0, 0.0, 1.0, 0.0, false)->Iterations(1);
// Same draws as the case before, moved by 1000, so what changes is the effect of the coarser knot
// positions.
BENCHMARK_CAPTURE(BM_Accuracy1D, natural_random_1000_on_1000_1001, 1000, 0, 1000.0, 1.0, 0.0, false)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy1D, natural_random_100000_on_0_1, 100000, 0, 0.0, 1.0, 0.0, false)
    ->Iterations(1);
// Near 1e6 doubles are about 1.2e-10 apart, so each spacing of 1e-6 is itself rounded by up to
// about one part in 10^4.
BENCHMARK_CAPTURE(BM_Accuracy1D, natural_uniform_10000_at_1e6_spacing_1e_6, 10000, 1, 1e6, 1e-2, 0.0, false)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy1D, natural_time_stamps_every_600s, 10000, 1, 1.7e9, 600.0 * 9999, 36.5, false)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy1D, periodic_random_1000_on_0_1, 1000, 0, 0.0, 1.0, 0.0, true)->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy1D, periodic_time_stamps_every_600s, 10000, 1, 1.7e9, 600.0 * 9999, 36.5, true)
    ->Iterations(1);

// An nx x ny grid at (x0 + i, y0 + j), values uniform in [0, 1) (a random
// buffer) or a smooth surface.
void BM_Accuracy2D(benchmark::State& state, int nx, int ny, double x0, double y0, bool smooth) {
    std::mt19937_64 rng(777 + nx);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> xs(nx), ys(ny), z(std::size_t(nx) * ny);
    for (int i = 0; i < nx; ++i)
        xs[i] = x0 + i;
    for (int j = 0; j < ny; ++j)
        ys[j] = y0 + j;
    // x runs fastest, the layout gsl_spline2d_init reads; every later lookup in z uses the same
    // index formula.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            z[i + std::size_t(nx) * j] =
                smooth ? 100 + 20 * std::sin(i / 7.0) * std::cos(j / 5.0) : unit(rng);
    MD2::TGrid grid;
    grid.axis[0].assign(xs.begin(), xs.end());
    grid.axis[1].assign(ys.begin(), ys.end());
    MD2::TBuffer buffer;
    buffer.setGrid(grid, true, 0);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            MD2::TIndex idx;
            idx[0] = i, idx[1] = j;
            buffer.setValue(idx, z[i + std::size_t(nx) * j]);
        }
    const std::vector<Extended> ze(z.begin(), z.end());
    const exact::TBicubic reference(grid.axis[0], grid.axis[1], ze, exact::Natural);
    gsl_spline2d* library = gsl_spline2d_alloc(gsl_interp2d_bicubic, nx, ny);
    gsl_spline2d_init(library, xs.data(), ys.data(), z.data(), nx, ny);
    // One accelerator per axis, since each remembers the last interval found in one array of
    // knots.
    gsl_interp_accel *ax = gsl_interp_accel_alloc(), *ay = gsl_interp_accel_alloc();
    Spline::TBicubicC2 spline;
    double scale = 0;
    for (double v : z)
        scale = std::max(scale, std::fabs(v));
    // These are filled across iterations without clearing; each case registers a single iteration,
    // so they hold one pass.
    std::vector<double> ours, theirs, inside;
    for (auto _ : state) {
        spline.interpolate(buffer, buffer.getGrid());
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double stored = z[i + std::size_t(nx) * j];
                ours.push_back(double(std::fabs(spline.f(MD2d{xs[i], ys[j]}) - stored)) / scale);
                theirs.push_back(std::fabs(gsl_spline2d_eval(library, xs[i], ys[j], ax, ay) - stored) /
                                 scale);
            }
        // Every third cell in each direction is sampled: a 300 x 300 grid gives 100 x 100 points.
        for (int j = 0; j + 1 < ny; j += 3)
            for (int i = 0; i + 1 < nx; i += 3) {
                // Cells are one unit wide, so the constants are fractions of a cell and the point
                // lies strictly inside it.
                const double u = xs[i] + 0.37, v = ys[j] + 0.61;
                inside.push_back(
                    double(exact::fabsq(Q(spline.f(MD2d{u, v})) - reference.value(0, 0, Q(u), Q(v)))) /
                    scale);
            }
    }
    const TStats a = stats(ours), b = stats(theirs), c = stats(inside);
    state.counters["grid median"] = a.median;
    state.counters["grid max"] = a.largest;
    state.counters["double grid median"] = b.median;
    state.counters["double grid max"] = b.largest;
    state.counters["cells median"] = c.median;
    state.counters["cells max"] = c.largest;
    gsl_interp_accel_free(ax);
    gsl_interp_accel_free(ay);
    gsl_spline2d_free(library);
}

BENCHMARK_CAPTURE(BM_Accuracy2D, random_buffer_300x300, 300, 300, 0.0, 0.0, false)->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy2D, terrain_87x61_at_1_1, 87, 61, 1.0, 1.0, true)->Iterations(1);
BENCHMARK_CAPTURE(BM_Accuracy2D, smooth_100x100_at_1e6, 100, 100, 1e6, 1e6, true)->Iterations(1);

} // namespace

// Stands outside the unnamed namespace because it defines main, which runs the cases registered
// above.
BENCHMARK_MAIN();

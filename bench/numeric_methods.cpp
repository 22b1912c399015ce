// The methods for measured data: the build of the monotone, Akima-type and
// smoothing splines (with lambda given) on 10^3 and 10^6 points, their
// evaluation at 10^6 random points inside the knots (f, f', f'' of a spline
// on 1000 knots), and smoothing fits with the lambda chosen by generalised
// cross-validation.
// Built with GSL (a double-precision library), the same work by its Steffen
// and Akima interpolants as the yardstick: BM_ReferenceBuild/<method>,
// BM_ReferenceEvaluate/<method> (no lookup cache).
#include "numeric/hermitesplines.h"
#include "numeric/smoothingspline.h"

#include <benchmark/benchmark.h>
#ifdef QUOVARA_BENCH_GSL
#include <gsl/gsl_interp.h>
#endif

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// n points 0, 0.01, 0.02, ... on a sine with a little noise (fixed seed).
template <class Real> struct TPoints { std::vector<Real> x, y; };
template <class Real = Extended> TPoints<Real> noisySine(std::int64_t n) {
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0, 0.05);
    TPoints<Real> p;
    for (std::int64_t i = 0; i < n; ++i) {
        p.x.push_back(Real(i) / 100);
        p.y.push_back(std::sin(Real(i) / 30) + Real(noise(rng)));
    }
    return p;
}

// 10^6 arguments, uniform over [from, to).
template <class Real> std::vector<Real> randomArguments(double from, double to) {
    std::vector<Real> args(1000000);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(from, to);
    for (Real& a : args)
        a = Real(u(rng));
    return args;
}

// A method by its stored word: the four slope rules, and the smoothing
// spline with lambda = 1e-6 (about h^3 of these points).
enum TMethod { Pchip = Spline::srPchip, Steffen, Akima, Makima, Smoothing };
constexpr Extended SmoothingLambda = 1e-6L;

std::unique_ptr<Spline::TPiecewisePolynomial> build(TMethod method, const TPoints<Extended>& p) {
    if (method == Smoothing) return Spline::smoothingSpline(p.x, p.y, {}, SmoothingLambda).spline;
    return Spline::hermiteSpline(Spline::TSlopeRule(method), p.x, p.y);
}

void BM_MethodBuild(benchmark::State& state, TMethod method) {
    const TPoints<Extended> p = noisySine(state.range(0));
    for (auto _ : state) {
        auto spline = build(method, p);
        benchmark::DoNotOptimize(spline.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MethodEvaluate(benchmark::State& state, TMethod method) {
    const auto spline = build(method, noisySine(1000));
    const std::vector<Extended> args = randomArguments<Extended>(0, 9.99);
    const unsigned order = unsigned(state.range(0));
    for (auto _ : state) {
        Extended sum = 0;
        for (const Extended& a : args)
            sum += spline->derivative(order, a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}

// The whole automatic fit: the lambda search, then the spline.
void BM_SmoothingGcv(benchmark::State& state) {
    const TPoints<Extended> p = noisySine(state.range(0));
    Extended lambda = 0;
    for (auto _ : state) {
        const Spline::TSmoothingFit fit = Spline::smoothingSpline(p.x, p.y, {}, std::nullopt);
        lambda = fit.lambda;
        benchmark::DoNotOptimize(fit.spline.get());
    }
    state.counters["lambda"] = double(lambda);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SmoothingGcv)->ArgNames({"points"})->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef QUOVARA_BENCH_GSL
void BM_ReferenceBuild(benchmark::State& state, const gsl_interp_type* type) {
    const TPoints<double> p = noisySine<double>(state.range(0));
    for (auto _ : state) {
        gsl_interp* interp = gsl_interp_alloc(type, p.x.size());
        gsl_interp_init(interp, p.x.data(), p.y.data(), p.x.size());
        benchmark::DoNotOptimize(interp);
        gsl_interp_free(interp);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReferenceEvaluate(benchmark::State& state, const gsl_interp_type* type) {
    const TPoints<double> p = noisySine<double>(1000);
    gsl_interp* interp = gsl_interp_alloc(type, p.x.size());
    gsl_interp_init(interp, p.x.data(), p.y.data(), p.x.size());
    const std::vector<double> args = randomArguments<double>(0, 9.99);
    const auto order = state.range(0);
    for (auto _ : state) {
        double sum = 0;
        for (double a : args)
            sum += order == 0   ? gsl_interp_eval(interp, p.x.data(), p.y.data(), a, nullptr)
                   : order == 1 ? gsl_interp_eval_deriv(interp, p.x.data(), p.y.data(), a, nullptr)
                                : gsl_interp_eval_deriv2(interp, p.x.data(), p.y.data(), a, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    gsl_interp_free(interp);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
#endif

// BM_<kind>Build/<method>/points:n (10^3, 10^6) and
// BM_<kind>Evaluate/<method>/derivative:k (0 .. 2).
template <class Method>
void registerMethod(const char* kind, const char* name, Method method,
                    void (*buildBenchmark)(benchmark::State&, Method),
                    void (*evaluateBenchmark)(benchmark::State&, Method)) {
    const std::string prefix = std::string("BM_") + kind;
    benchmark::RegisterBenchmark((prefix + "Build/" + name).c_str(), buildBenchmark, method)
        ->ArgNames({"points"})
        ->Arg(1000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "Evaluate/" + name).c_str(), evaluateBenchmark, method)
        ->ArgNames({"derivative"})
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, TMethod> methods[] = {{"pchip", Pchip},
                                                       {"steffen", Steffen},
                                                       {"akima", Akima},
                                                       {"makima", Makima},
                                                       {"smoothing", Smoothing}};
    for (const auto& [name, method] : methods)
        registerMethod("Method", name, method, BM_MethodBuild, BM_MethodEvaluate);
#ifdef QUOVARA_BENCH_GSL
    const std::pair<const char*, const gsl_interp_type*> references[] = {{"steffen", gsl_interp_steffen},
                                                                         {"akima", gsl_interp_akima}};
    for (const auto& [name, type] : references)
        registerMethod("Reference", name, type, BM_ReferenceBuild, BM_ReferenceEvaluate);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The 1D model's ends beyond the data and the analysis that follows it: each
// extrapolation at each end against the end knot's value and slope, the
// interior unchanged bit for bit, "none" without values; the roots, extrema,
// inflection point and an integral of a spline that reproduces a known cubic,
// recomputed when a point moves.
// Fixture: the hermite spline through p(x) = x^3 - x^2 - 2x = (x + 1) x (x - 2)
// at x = -2..3 with p'(-2) = 14, p'(3) = 19 is p itself up to rounding (a
// cubic meets every condition of the spline); its coefficients carry errors
// of a few ulps of the data (|p| <= 12), so 1e-15 bounds values, extrema
// (simple zeros of p', moved by error / p'') and the integral.
#include "model/analysismodel.h"
#include "model/interpolation1dmodel.h"
#include "tests/numeric/extended_near.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using Analysis::TExtrapolation;
using Analysis::TFeatureKind;
constexpr Extended Tolerance = 1e-15L;

Extended P(Extended x) {
    return ((x - 1) * x - 2) * x;
}

struct TCubicTab {
    TCubicTab() {
        std::string points;
        for (int x = -2; x <= 3; ++x)
            points += "<POINT x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(int(P(x))) +
                      "\" d=\"0\"></POINT>";
        document.ReadLines(
            {"<GUITABS><TINTERPOLATION1DIM><POINTS>" + points + "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
        element = document.FindElement("TINTERPOLATION1DIM", 0);
    }
    TSettings1D Hermite(TExtrapolation left = TExtrapolation::Continue,
                        TExtrapolation right = TExtrapolation::Continue) const {
        TSettings1D settings{TMethod::CubicSpline, Spline::bcHermite, 14, 19};
        settings.ExtrapolateA = left;
        settings.ExtrapolateB = right;
        return settings;
    }
    XML::TDocument document;
    XML::TElement* element = nullptr;
};

bool SameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

struct TEndCase {
    const char* name;
    TMethod method;
    TExtrapolation mode;
};

class EndTest : public testing::TestWithParam<TEndCase> {};

// Beyond both ends at once: the end piece (as the interpolant itself), the
// end value, the end value and slope, nothing; f' and f'' along. Inside the
// data F stays the interpolant's own, bit for bit.
TEST_P(EndTest, EachEndGivesWhatItsModeSays) {
    const TEndCase& row = GetParam();
    TCubicTab fixture;
    TSettings1D settings = fixture.Hermite(row.mode, row.mode);
    settings.Method = row.method;
    TInterpolation1DimModel model(fixture.element, settings);
    const auto& raw = *Supports<TInterpolation1DimModel::TFunction>(model.Interpolation());
    ASSERT_NE(model.Pieces(), nullptr);
    for (Extended x : {-2.0L, -1.5L, 0.25L, 2.75L, 3.0L}) {
        SCOPED_TRACE(double(x));
        EXPECT_TRUE(SameBits(model.F()->f(x), raw.f(x)))
            << double(model.F()->f(x)) << " " << double(raw.f(x));
    }
    const bool derivatives = model.D1() != nullptr;
    for (auto [end, beyond, step] : {std::tuple{-2.0L, -3.5L, -1.5L}, {3.0L, 4.25L, 1.25L}}) {
        SCOPED_TRACE(double(beyond));
        const Extended value = raw.f(end);
        // The slope at the knot from the piece inside (a linear interpolant's end segment).
        const Extended slope = model.Pieces()->derivative(1, end);
        const Extended got = model.F()->f(beyond);
        switch (row.mode) {
        case TExtrapolation::Continue:
            EXPECT_TRUE(SameBits(got, raw.f(beyond)));
            break;
        case TExtrapolation::Constant:
            EXPECT_EQ(got, value);
            if (derivatives) {
                EXPECT_EQ(model.D1()->f(beyond), 0);
            }
            break;
        case TExtrapolation::Linear:
            EXPECT_PRED_FORMAT3(ExtendedNear, got, value + step * slope, Tolerance * 20);
            if (derivatives) {
                EXPECT_PRED_FORMAT3(ExtendedNear, model.D1()->f(beyond), slope, Tolerance * 20);
                EXPECT_EQ(model.D2()->f(beyond), 0);
            }
            break;
        case TExtrapolation::None:
            EXPECT_TRUE(std::isnan(got)) << double(got);
            if (derivatives) {
                EXPECT_TRUE(std::isnan(model.D1()->f(beyond)));
            }
            EXPECT_FALSE(model.Pieces()->defined(beyond));
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EndTest,
    testing::Values(TEndCase{"SplineContinue", TMethod::CubicSpline, TExtrapolation::Continue},
                    TEndCase{"SplineConstant", TMethod::CubicSpline, TExtrapolation::Constant},
                    TEndCase{"SplineLinear", TMethod::CubicSpline, TExtrapolation::Linear},
                    TEndCase{"SplineNone", TMethod::CubicSpline, TExtrapolation::None},
                    TEndCase{"LinearLinear", TMethod::Linear, TExtrapolation::Linear},
                    TEndCase{"LinearNone", TMethod::Linear, TExtrapolation::None},
                    TEndCase{"PolynomialConstant", TMethod::Polynomial, TExtrapolation::Constant},
                    TEndCase{"PolynomialLinear", TMethod::Polynomial, TExtrapolation::Linear}),
    [](const auto& info) { return std::string(info.param.name); });

// The two ends are chosen apart; the element stores them, and a change made
// there (an undo step) is followed.
TEST(Extrapolation, EndsAreSeparateStoredAndFollowed) {
    TCubicTab fixture;
    TInterpolation1DimModel model(fixture.element, fixture.Hermite());
    fixture.document.ResetChanges();
    model.SetSettings(fixture.Hermite(TExtrapolation::Constant, TExtrapolation::None));
    EXPECT_EQ(fixture.element->GetAttribute("extrapolatea"), "constant");
    EXPECT_EQ(fixture.element->GetAttribute("extrapolateb"), "none");
    EXPECT_EQ(model.F()->f(-10), P(-2));
    EXPECT_TRUE(std::isnan(model.F()->f(3.5L)));
    fixture.element->SetAttribute("extrapolateb", "linear");
    model.Follow();
    EXPECT_EQ(model.Settings().ExtrapolateB, TExtrapolation::Linear);
    EXPECT_PRED_FORMAT3(ExtendedNear, model.F()->f(4), P(3) + 19, Tolerance * 40);
    // Order 3 and beyond through the same ends: p''' = 6 inside, 0 beyond a linear end.
    const auto third = model.DerivativeOfOrder(3);
    ASSERT_TRUE(third);
    const auto& f3 = *Supports<TInterpolation1DimModel::TFunction>(third.get());
    EXPECT_PRED_FORMAT3(ExtendedNear, f3.f(1.5L), 6.0L, 1e-12L);
    EXPECT_EQ(f3.f(4), 0);
}

// ---------------------------------------------------------------- analysis

TEST(AnalysisModel, FindsTheKnownRootsExtremaInflectionAndIntegral) {
    TCubicTab fixture;
    TInterpolation1DimModel model(fixture.element, fixture.Hermite());
    TAnalysisOptions options{true, true, true, std::pair{-1.0L, 2.0L}};
    const TAnalysisResult result = Analyze(model, options);
    ASSERT_TRUE(result.Error.empty()) << result.Error;
    // Roots at knots are the knots exactly, each once.
    ASSERT_EQ(result.Roots.size(), 3u);
    EXPECT_EQ(result.Roots[0].x, -1);
    EXPECT_EQ(result.Roots[1].x, 0);
    EXPECT_EQ(result.Roots[2].x, 2);
    // The ends of the range are none: p' is not zero there.
    ASSERT_EQ(result.Extrema.size(), 2u);
    const Extended root7 = std::sqrt(7.0L);
    const Analysis::TFeature& max = result.Extrema[0];
    const Analysis::TFeature& min = result.Extrema[1];
    EXPECT_EQ(max.kind, TFeatureKind::Maximum);
    EXPECT_EQ(min.kind, TFeatureKind::Minimum);
    EXPECT_PRED_FORMAT3(ExtendedNear, max.x, (1 - root7) / 3, Tolerance);
    EXPECT_PRED_FORMAT3(ExtendedNear, min.x, (1 + root7) / 3, Tolerance);
    EXPECT_PRED_FORMAT3(ExtendedNear, min.value, P((1 + root7) / 3), Tolerance);
    ASSERT_EQ(result.Inflections.size(), 1u);
    EXPECT_PRED_FORMAT3(ExtendedNear, result.Inflections[0].x, 1.0L / 3, Tolerance);
    EXPECT_PRED_FORMAT3(ExtendedNear, result.Inflections[0].value, -20.0L / 27, Tolerance);
    ASSERT_TRUE(result.Integral);
    EXPECT_PRED_FORMAT3(ExtendedNear, *result.Integral, -2.25L, Tolerance);
    // Toggled off: not computed into the result.
    const TAnalysisResult roots = Analyze(model, {true, false, false, {}});
    EXPECT_EQ(roots.Roots.size(), 3u);
    EXPECT_TRUE(roots.Extrema.empty() && roots.Inflections.empty() && !roots.Integral);
}

TEST(AnalysisModel, FollowsAMovedPointAndSaysWhyThereIsNoIntegral) {
    TCubicTab fixture;
    TInterpolation1DimModel model(fixture.element, fixture.Hermite(TExtrapolation::None));
    TAnalysisModel analysis(model);
    int changes = 0;
    QObject::connect(&analysis, &TAnalysisModel::Changed, [&changes] { ++changes; });
    ASSERT_EQ(analysis.Result().Roots.size(), 3u);
    // The point at x = 0 lifted to 0.5: that root goes, one appears in (0, 1).
    model.MovePoint(2, 0, 0.5L);
    EXPECT_GE(changes, 1);
    const auto& roots = analysis.Result().Roots;
    ASSERT_FALSE(roots.empty());
    EXPECT_TRUE(std::none_of(roots.begin(), roots.end(), [](const auto& root) { return root.x == 0; }));
    EXPECT_TRUE(
        std::any_of(roots.begin(), roots.end(), [](const auto& root) { return root.x > 0 && root.x < 1; }));
    for (const auto& root : roots)
        EXPECT_LE(std::fabs(model.F()->f(root.x)), Tolerance) << double(root.x);
    // Beyond the left end under "none" there is no integral, and it is said.
    analysis.SetOptions({false, false, false, std::pair{-3.0L, 0.0L}});
    EXPECT_FALSE(analysis.Result().Integral);
    EXPECT_NE(analysis.Result().Error.find("none"), std::string::npos) << analysis.Result().Error;
    // Beyond the right end, which continues, there is; bounds in either order.
    analysis.SetOptions({false, false, false, std::pair{3.5L, -2.0L}});
    ASSERT_TRUE(analysis.Result().Integral);
    EXPECT_TRUE(analysis.Result().Error.empty());
    const Extended forward = *model.Pieces()->integral(-2, 3.5L);
    EXPECT_EQ(*analysis.Result().Integral, -forward);
}

// On the worker (a large curve goes there by its size) the result is the
// one computed here, bit for bit, and lands with Changed; the newest request
// wins.
TEST(AnalysisModel, OnTheWorkerGivesTheSameResult) {
    TCubicTab fixture;
    TInterpolation1DimModel model(fixture.element, fixture.Hermite());
    TAnalysisModel analysis(model);
    analysis.SetScheduling(TScheduling::Asynchronous);
    int changes = 0;
    QObject::connect(&analysis, &TAnalysisModel::Changed, [&changes] { ++changes; });
    const TAnalysisOptions options{true, true, true, std::pair{-1.5L, 2.5L}};
    analysis.SetOptions({true, false, false, {}});
    model.MovePoint(2, 0, 0.5L);
    analysis.SetOptions(options);
    EXPECT_TRUE(analysis.Computing());
    analysis.WaitForResult();
    EXPECT_FALSE(analysis.Computing());
    EXPECT_EQ(changes, 1); // the older requests never landed
    const TAnalysisResult here = Analyze(model, options);
    const TAnalysisResult& there = analysis.Result();
    ASSERT_EQ(there.Roots.size(), here.Roots.size());
    for (std::size_t i = 0; i < here.Roots.size(); ++i)
        EXPECT_TRUE(SameBits(there.Roots[i].x, here.Roots[i].x)) << i;
    ASSERT_EQ(there.Extrema.size(), here.Extrema.size());
    ASSERT_EQ(there.Inflections.size(), here.Inflections.size());
    ASSERT_TRUE(there.Integral && here.Integral);
    EXPECT_TRUE(SameBits(*there.Integral, *here.Integral));
}

TEST(AnalysisModel, NoCurveIsSaid) {
    XML::TDocument document;
    document.ReadLines({"<GUITABS><TINTERPOLATION1DIM><POINTS></POINTS></TINTERPOLATION1DIM></GUITABS>"});
    TInterpolation1DimModel model(document.FindElement("TINTERPOLATION1DIM", 0));
    const TAnalysisResult result = Analyze(model, {});
    EXPECT_EQ(result.Error, "There is no curve to analyse.");
    EXPECT_TRUE(result.Roots.empty());
}

} // namespace

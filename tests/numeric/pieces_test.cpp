// The pieces of an interpolant: bit for bit its values and derivatives
// inside the knots (and beyond them while both ends continue), for the flat
// spline, TCubicC2, linear interpolation and the fit polynomial; each
// extrapolation mode at each end; integrals against the exact integral of
// the same pieces in binary128, inside, across and outside the knots and over
// many periods; the antiderivative as one continuous curve.
#include "numeric/pieces.h"

#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"
#include "numeric/splines.h"
#include "tests/numeric/extended_near.h"
#include "tests/numeric/paramnames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Analysis::TExtrapolation;
using Analysis::TPieces;
using Analysis::TSide;
using MD1 = Multidimensional<Extended, Extended>;
using Q = __float128;

constexpr Extended Ulp1 = 0x1p-63L;
constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

Extended Magnitude(Q v) {
    return std::fabs(Extended(v));
}

// Equal values, a NaN equal to a NaN (and, as the pieces promise, a zero to
// a zero of the other sign).
testing::AssertionResult SameValue(const char* gotText, const char* expectedText, Extended got,
                                   Extended expected) {
    if (got == expected || (std::isnan(got) && std::isnan(expected))) return testing::AssertionSuccess();
    return ExtendedNear(gotText, expectedText, "0", got, expected, 0);
}

// n seeded random points from `offset` on, spacing 0.05 .. 2, values -5 .. 5.
MD1::TBuffer RandomPoints(int n, Extended offset, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(0.05, 2.0), value(-5.0, 5.0);
    MD1::TBuffer buffer;
    Extended x = offset;
    for (int i = 0; i < n; ++i) {
        buffer.addPoint(x, Extended(value(random)));
        x += Extended(step(random));
    }
    return buffer;
}

// Knots, their neighbours, points inside the pieces, beyond both ends, NaN.
std::vector<Extended> Arguments(const std::vector<Extended>& knots) {
    std::vector<Extended> at = {std::numeric_limits<Extended>::quiet_NaN(), knots.front() - 7.5L,
                                knots.front() - 0.125L, knots.back() + 0.3L, knots.back() + 1000};
    for (std::size_t i = 0; i < knots.size(); ++i) {
        at.push_back(knots[i]);
        at.push_back(std::nextafter(knots[i], -Infinity));
        at.push_back(std::nextafter(knots[i], Infinity));
        if (i + 1 < knots.size()) {
            at.push_back(knots[i] + (knots[i + 1] - knots[i]) / 3);
            at.push_back(knots[i] + (knots[i + 1] - knots[i]) * 0.999L);
        }
    }
    return at;
}

// ---- bit for bit as the source ----

struct TSource {
    const char* name;
    int kind; // 0 flat spline, 1 TCubicC2, 2 linear, 3 fit polynomial
    Spline::TBoundary boundary;
    Extended offset;
};

void PrintTo(const TSource& s, std::ostream* out) {
    *out << s.name;
}

class SameAsSource : public testing::TestWithParam<TSource> {};

TEST_P(SameAsSource, ValuesAndDerivatives) {
    const TSource& s = GetParam();
    const MD1::TBuffer buffer = RandomPoints(9, s.offset, 17u + unsigned(s.kind) * 4 + unsigned(s.boundary));
    const std::vector<Extended>& knots = buffer.getGrid().axis[0];
    std::unique_ptr<TObject> source;
    // The order-th derivative of the source as its own views give it.
    std::function<Extended(unsigned, Extended)> derivative;
    std::vector<std::unique_ptr<Analysis::IFunction>> derived;
    switch (s.kind) {
    case 0: {
        auto spline =
            Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), s.boundary, 0.5L, -1.5L);
        const auto* raw = spline.get();
        derivative = [raw](unsigned order, Extended x) {
            return order == 0 ? raw->f(x) : raw->derivative(order, x);
        };
        source = std::move(spline);
        break;
    }
    case 1:
    case 3: {
        std::unique_ptr<Analysis::IFunction> f;
        if (s.kind == 1) {
            auto spline = std::make_unique<Spline::TCubicC2>();
            spline->interpolate(buffer, buffer.getGrid(), s.boundary, 0.5L, -1.5L);
            f = std::move(spline);
        } else {
            TInterpolateInfo conditions;
            for (std::size_t i = 0; i < knots.size(); ++i)
                conditions.push_back({knots[i], buffer.getValues()[i], 0});
            conditions.push_back({knots[3], 2.5L, 1});
            f = TPolynom::interpolate(conditions, knots[4]);
        }
        derived.push_back(f->derive());
        derived.push_back(derived[0]->derive());
        const Analysis::IFunction* raw = f.get();
        const auto* first = derived[0].get();
        const auto* second = derived[1].get();
        derivative = [=](unsigned order, Extended x) {
            return order == 0 ? raw->f(x) : order == 1 ? first->f(x) : second->f(x);
        };
        source.reset(dynamic_cast<TObject*>(f.release()));
        break;
    }
    case 2: {
        auto linear = std::make_unique<TLinear<Extended, Extended>>();
        linear->interpolate(buffer, buffer.getGrid());
        const auto* raw = linear.get();
        derivative = [raw](unsigned order, Extended x) { return order == 0 ? raw->f(x) : NAN; };
        source = std::move(linear);
        break;
    }
    }
    const auto* function = dynamic_cast<const MD1::IFunction*>(source.get());
    const std::optional<TPieces> pieces = TPieces::of(*function, knots.front(), knots.back());
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->knotCount(), s.kind == 3 ? 2 : knots.size());
    const bool periodic = s.boundary == Spline::bcPeriodic && (s.kind == 0 || s.kind == 1);
    for (Extended x : Arguments(knots)) {
        EXPECT_PRED_FORMAT2(SameValue, pieces->f(x), function->f(x)) << "x = " << double(x);
        // The spline's derivative views continue their end pieces, the
        // pieces of a periodic spline wrap: compared inside only.
        if (s.kind == 2 || (periodic && !pieces->inside(x))) continue;
        for (unsigned order = 1; order <= 2; ++order)
            EXPECT_PRED_FORMAT2(SameValue, pieces->derivative(order, x), derivative(order, x))
                << "order " << order << " at x = " << double(x);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SameAsSource,
                         testing::Values(TSource{"FlatNatural", 0, Spline::bcNatural, 0},
                                         TSource{"FlatHermite", 0, Spline::bcHermite, 0},
                                         TSource{"FlatPeriodic", 0, Spline::bcPeriodic, 0},
                                         TSource{"FlatNotAKnotFar", 0, Spline::bcNotAKnot, 1.7e9L},
                                         TSource{"CubicNatural", 1, Spline::bcNatural, 1e3L},
                                         TSource{"CubicPeriodic", 1, Spline::bcPeriodic, 0},
                                         TSource{"CubicNotAKnot", 1, Spline::bcNotAKnot, -40},
                                         TSource{"Linear", 2, Spline::bcNatural, 0},
                                         TSource{"LinearFar", 2, Spline::bcNatural, 1e6L},
                                         TSource{"Polynomial", 3, Spline::bcNatural, -2}),
                         [](const testing::TestParamInfo<TSource>& info) {
                             return std::string(info.param.name);
                         });

TEST(Pieces, RefusesWhatIsNoPiecewisePolynomial) {
    EXPECT_THROW(TPieces({}, 3, {}), Exception);
    EXPECT_THROW(TPieces({0, 1}, 3, {1, 2, 3}), Exception);
    EXPECT_THROW(TPieces({1, 0}, 0, {1}), Exception);
    EXPECT_THROW(TPieces({0, 1}, 1, {1, 2}, {NAN}), Exception);
    MD1::TBuffer buffer;
    buffer.addPoint(1, 1);
    struct TOther : TObject, MD1::IFunction {
        Extended f(const Extended&) const override { return 0; }
        TObject* getObject() override { return this; }
    } other;
    EXPECT_FALSE(TPieces::of(other, 0, 1).has_value());
    EXPECT_THROW(TPieces::of(TPolynom(2), 1, 0), Exception);
    EXPECT_FALSE(TPieces::of(Spline::TCubicC2(), 0, 1).has_value());
}

// ---- the exact integral of the pieces, in binary128 ----

// The integral over [u, v] of piece `cell` and what its terms add up to in
// magnitude: the scale of its rounding errors.
struct TExactIntegral {
    Q value = 0;
    Extended magnitude = 0;
};

TExactIntegral PieceIntegral(const std::vector<Extended>& c, Extended origin, Q u, Q v) {
    // (v - u) times the sum of c_k (tv^k + tv^(k-1) tu + ... + tu^k) / (k + 1):
    // the difference tv^(k+1) - tu^(k+1) would cancel on a sliver, even in
    // binary128.
    TExactIntegral result;
    const Q tu = u - Q(origin), tv = v - Q(origin);
    const auto absolute = [](Q q) { return q < 0 ? -q : q; };
    for (std::size_t k = 0; k < c.size(); ++k) {
        Q powers = 0, bound = 0;
        for (std::size_t j = 0; j <= k; ++j) {
            Q term = 1;
            for (std::size_t m = 0; m < j; ++m)
                term *= tv;
            for (std::size_t m = 0; m < k - j; ++m)
                term *= tu;
            powers += term;
            bound += absolute(term);
        }
        result.value += Q(c[k]) * powers * (v - u) / Q(k + 1);
        result.magnitude += Magnitude(Q(c[k]) * bound * (v - u) / Q(k + 1));
    }
    return result;
}

std::vector<Extended> Cell(const TPieces& pieces, std::size_t cell) {
    std::vector<Extended> c(pieces.degree() + 1);
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = pieces.coefficient(cell, k);
    return c;
}

// Beyond `side`, in exact arithmetic, as the mode defines it.
TExactIntegral OutsideIntegral(const TPieces& pieces, TSide side, TExtrapolation mode, Q u, Q v) {
    const bool left = side == TSide::Left;
    const std::size_t cell = left ? 0 : pieces.pieceCount() - 1;
    const Extended end = left ? pieces.first() : pieces.last();
    const Extended value = pieces.pieceValue(cell, 0, end - pieces.origin(cell));
    const Extended slope = pieces.pieceValue(cell, 1, end - pieces.origin(cell));
    switch (mode) {
    case TExtrapolation::Continue:
        return PieceIntegral(Cell(pieces, cell), pieces.origin(cell), u, v);
    case TExtrapolation::Constant:
        return PieceIntegral({value}, end, u, v);
    case TExtrapolation::Linear:
        return PieceIntegral({value, slope}, end, u, v);
    case TExtrapolation::None:
        break;
    }
    return {};
}

// The exact integral of the pieces from a to b (a < b, none outside under
// None), and the magnitude of its terms.
TExactIntegral ExactIntegral(const TPieces& pieces, Extended a, Extended b) {
    TExactIntegral sum;
    const auto add = [&sum](const TExactIntegral& part) {
        sum.value += part.value;
        sum.magnitude += part.magnitude;
    };
    if (a < pieces.first())
        add(OutsideIntegral(pieces, TSide::Left, pieces.extrapolation(TSide::Left), a,
                            std::min(b, pieces.first())));
    for (std::size_t cell = 0; cell < pieces.pieceCount(); ++cell) {
        const Extended u = std::max(a, pieces.pieceFrom(cell)), v = std::min(b, pieces.pieceTo(cell));
        if (u < v) add(PieceIntegral(Cell(pieces, cell), pieces.origin(cell), u, v));
    }
    if (b > pieces.last())
        add(OutsideIntegral(pieces, TSide::Right, pieces.extrapolation(TSide::Right),
                            std::max(a, pieces.last()), b));
    return sum;
}

// Each piece rounds its few terms (about 2 degree + 5 roundings of its
// magnitude), the offsets from the origin round once each, and the
// compensated sum adds two ulps of the total: 16 ulps of the magnitude.
constexpr Extended IntegralUlps = 16;

struct TIntegralCase {
    const char* name;
    int knots;
    Extended offset;
    Spline::TBoundary boundary;
};

class IntegralOfPieces : public testing::TestWithParam<TIntegralCase> {};

TEST_P(IntegralOfPieces, MatchesTheExactIntegral) {
    const TIntegralCase& c = GetParam();
    const MD1::TBuffer buffer = RandomPoints(c.knots, c.offset, 99u + unsigned(c.knots));
    TPieces pieces = TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), c.boundary, 1.0L, 0.5L));
    std::mt19937 random(7u);
    const Extended first = pieces.first(), width = pieces.last() - first;
    std::uniform_real_distribution<double> where(-0.1, 1.1);
    const TExtrapolation modes[] = {TExtrapolation::Continue, TExtrapolation::Constant,
                                    TExtrapolation::Linear};
    Extended worst = 0;
    for (int trial = 0; trial < 300; ++trial) {
        pieces.setExtrapolation(TSide::Left, modes[trial % 3]);
        pieces.setExtrapolation(TSide::Right, modes[(trial / 3) % 3]);
        Extended a = first + width * Extended(where(random)), b = first + width * Extended(where(random));
        if (trial % 10 == 0) b = std::nextafter(a, Infinity) + 8 * std::fabs(a) * Ulp1; // a sliver
        if (trial % 10 == 1) a = pieces.knot(std::size_t(trial) % pieces.knotCount());  // from a knot
        const std::optional<Extended> got = pieces.integral(a, b);
        ASSERT_TRUE(got.has_value());
        const TExactIntegral exact = ExactIntegral(pieces, std::min(a, b), std::max(a, b));
        const Extended expected = Extended(b < a ? -exact.value : exact.value);
        EXPECT_PRED_FORMAT3(ExtendedNear, *got, expected, IntegralUlps * Ulp1 * exact.magnitude)
            << "from " << double(a) << " to " << double(b);
        if (exact.magnitude > 0)
            worst = std::max(worst, Magnitude(Q(*got) - Q(expected)) / (Ulp1 * exact.magnitude));
    }
    RecordProperty("worst_ulps_of_magnitude", std::to_string(double(worst)));
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegralOfPieces,
                         testing::Values(TIntegralCase{"Few", 10, 0, Spline::bcNatural},
                                         TIntegralCase{"FewFar", 10, 1e6L, Spline::bcHermite},
                                         TIntegralCase{"Many", 1000, -3, Spline::bcNotAKnot},
                                         TIntegralCase{"ManyTimeStamps", 1000, 1.7e9L, Spline::bcNatural}),
                         [](const testing::TestParamInfo<TIntegralCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the ends ----

class Extrapolation : public testing::TestWithParam<std::tuple<TExtrapolation, TExtrapolation>> {};

TEST_P(Extrapolation, EachEndFollowsItsMode) {
    const auto [leftMode, rightMode] = GetParam();
    const MD1::TBuffer buffer = RandomPoints(8, 1e3L, 5u);
    const auto spline =
        Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
    TPieces pieces = TPieces::of(*spline);
    pieces.setExtrapolation(TSide::Left, leftMode);
    pieces.setExtrapolation(TSide::Right, rightMode);
    EXPECT_EQ(pieces.extrapolation(TSide::Left), leftMode);
    EXPECT_EQ(pieces.extrapolation(TSide::Right), rightMode);
    for (const TSide side : {TSide::Left, TSide::Right}) {
        const TExtrapolation mode = side == TSide::Left ? leftMode : rightMode;
        const Extended end = side == TSide::Left ? pieces.first() : pieces.last();
        const Extended value = spline->f(end), slope = spline->derivative(1, end);
        for (const Extended distance : {Extended(0.25L), Extended(40), Extended(3e5L)}) {
            const Extended x = side == TSide::Left ? end - distance : end + distance;
            SCOPED_TRACE(testing::Message()
                         << "side " << int(side) << ", mode " << int(mode) << ", x = " << double(x));
            EXPECT_EQ(pieces.defined(x), mode != TExtrapolation::None);
            EXPECT_EQ(pieces.value(x).has_value(), mode != TExtrapolation::None);
            switch (mode) {
            case TExtrapolation::Continue:
                EXPECT_PRED_FORMAT2(SameValue, pieces.f(x), spline->f(x));
                EXPECT_PRED_FORMAT2(SameValue, pieces.derivative(1, x), spline->derivative(1, x));
                break;
            case TExtrapolation::Constant:
                EXPECT_PRED_FORMAT2(SameValue, pieces.f(x), value);
                EXPECT_EQ(pieces.derivative(1, x), 0);
                break;
            case TExtrapolation::Linear: {
                const Q exact = Q(value) + (Q(x) - Q(end)) * Q(slope);
                EXPECT_PRED_FORMAT3(ExtendedNear, pieces.f(x), Extended(exact),
                                    2 * Ulp1 * (std::fabs(value) + Magnitude((Q(x) - Q(end)) * Q(slope))));
                EXPECT_EQ(pieces.derivative(1, x), slope);
                EXPECT_EQ(pieces.derivative(2, x), 0);
                break;
            }
            case TExtrapolation::None:
                EXPECT_TRUE(std::isnan(pieces.f(x)));
                EXPECT_TRUE(std::isnan(pieces.derivative(1, x)));
                break;
            }
            // The integral from the end outwards, and across the knots.
            const Extended a = std::min(end, x), b = std::max(end, x);
            const Extended across = side == TSide::Left ? pieces.last() : pieces.first();
            for (const auto& [from, to] :
                 {std::pair{a, b}, std::pair{std::min(x, across), std::max(x, across)}}) {
                const std::optional<Extended> got = pieces.integral(from, to);
                ASSERT_EQ(got.has_value(), mode != TExtrapolation::None);
                if (!got) continue;
                const TExactIntegral exact = ExactIntegral(pieces, from, to);
                EXPECT_PRED_FORMAT3(ExtendedNear, *got, Extended(exact.value),
                                    IntegralUlps * Ulp1 * exact.magnitude);
            }
        }
    }
    // Inside, the knots and the pieces are the spline's whatever the ends.
    for (Extended x : Arguments(buffer.getGrid().axis[0])) {
        if (!pieces.inside(x)) continue;
        EXPECT_PRED_FORMAT2(SameValue, pieces.f(x), spline->f(x));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Extrapolation,
                         testing::Combine(testing::Values(TExtrapolation::Continue, TExtrapolation::Constant,
                                                          TExtrapolation::Linear, TExtrapolation::None),
                                          testing::Values(TExtrapolation::Continue, TExtrapolation::Constant,
                                                          TExtrapolation::Linear, TExtrapolation::None)));

// ---- periodic functions and the antiderivative ----

TEST(Integral, PeriodicOverManyPeriods) {
    MD1::TBuffer buffer = RandomPoints(9, 2, 31u);
    const auto spline =
        Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcPeriodic, 0, 0);
    const TPieces pieces = TPieces::of(*spline);
    const Extended first = pieces.first(), period = pieces.last() - first;
    const TExactIntegral whole = ExactIntegral(pieces, first, pieces.last());
    // From 3 periods before the data + 0.25 of a period to 2 periods after
    // it + 0.5: five periods and the stretch between the two images.
    const Extended a = first - 3 * period + period / 4, b = first + 2 * period + period / 2;
    const TExactIntegral stretch = ExactIntegral(pieces, first + period / 4, first + period / 2);
    const Q expected = 5 * whole.value + stretch.value;
    EXPECT_PRED_FORMAT3(ExtendedNear, *pieces.integral(a, b), Extended(expected),
                        IntegralUlps * Ulp1 * (5 * whole.magnitude + stretch.magnitude) +
                            16 * Ulp1 * std::fabs(b));
    // Between two images of the same point: whole periods.
    EXPECT_PRED_FORMAT3(ExtendedNear, *pieces.integral(first + 0.5L - 2 * period, first + 0.5L),
                        Extended(2 * whole.value),
                        IntegralUlps * Ulp1 * 2 * whole.magnitude + 16 * Ulp1 * period);
}

struct TAntiderivativeCase {
    const char* name;
    Spline::TBoundary boundary;
    TExtrapolation ends;
};

class Antiderivative : public testing::TestWithParam<TAntiderivativeCase> {};

TEST_P(Antiderivative, IsOneContinuousCurveOfTheIntegral) {
    const TAntiderivativeCase& c = GetParam();
    const MD1::TBuffer buffer = RandomPoints(40, 1e4L, 77u);
    TPieces pieces = TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), c.boundary, 0.5L, 2));
    pieces.setExtrapolation(TSide::Left, c.ends);
    pieces.setExtrapolation(TSide::Right, c.ends);
    const Extended constant = -3.25L;
    const TPieces F = pieces.antiderivative(constant);
    EXPECT_EQ(F.degree(), pieces.degree() + 1);
    EXPECT_EQ(F.f(pieces.first()), constant);
    const Extended total = ExactIntegral(pieces, pieces.first(), pieces.last()).magnitude;
    const Extended tolerance = IntegralUlps * Ulp1 * (total + std::fabs(constant));
    // Joined at every knot: the piece before it ends where the next begins.
    for (std::size_t k = 1; k + 1 < F.knotCount(); ++k) {
        const Extended x = F.knot(k);
        EXPECT_PRED_FORMAT3(ExtendedNear, F.pieceValue(k - 1, 0, x - F.origin(k - 1)), F.f(x), tolerance)
            << "knot " << k;
    }
    // F(b) - F(a) is the integral, also beyond the knots and over periods.
    const Extended first = pieces.first(), width = pieces.last() - first;
    for (const auto& [a, b] :
         {std::pair{first + width / 7, first + width * 5 / 7}, std::pair{first - 2, first + 1},
          std::pair{first + width - 1, first + width + 3.5L},
          std::pair{first - 2 * width, first + 3 * width}}) {
        const Q exact = c.boundary == Spline::bcPeriodic && c.ends == TExtrapolation::Continue
                            ? Q(*pieces.integral(a, b))
                            : ExactIntegral(pieces, a, b).value;
        EXPECT_PRED_FORMAT3(ExtendedNear, F.f(b) - F.f(a), Extended(exact),
                            tolerance * 8 + 4 * Ulp1 * (std::fabs(F.f(a)) + std::fabs(F.f(b))))
            << "from " << double(a) << " to " << double(b);
    }
    // F' = f, up to the rounding of c_k / (k + 1) (k + 1).
    for (Extended x : {first + 0.3L, first + width / 2, first - 1, first + width + 2})
        EXPECT_PRED_FORMAT3(ExtendedNear, F.derivative(1, x), pieces.f(x),
                            8 * Ulp1 * (1 + std::fabs(pieces.f(x))) * 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Antiderivative,
    testing::Values(TAntiderivativeCase{"NaturalContinue", Spline::bcNatural, TExtrapolation::Continue},
                    TAntiderivativeCase{"HermiteLinear", Spline::bcHermite, TExtrapolation::Linear},
                    TAntiderivativeCase{"NotAKnotConstant", Spline::bcNotAKnot, TExtrapolation::Constant},
                    TAntiderivativeCase{"PeriodicWraps", Spline::bcPeriodic, TExtrapolation::Continue}),
    RowName<TAntiderivativeCase>);

// Pieces that cancel: +1e20, 1, -1e20, 1, ... (each piece's integral is
// exact, widths 1). Summed plainly every 1 next to 1e20 is lost (ulp 8);
// the compensated sum is within Neumaier's bound, 2 ulps of the result plus
// n ulps^2 of the magnitude, of the exact 200.
TEST(Integral, CompensatedAcrossCancellingPieces) {
    std::vector<Extended> knots, coefficients;
    for (int i = 0; i <= 400; ++i)
        knots.push_back(i);
    for (int i = 0; i < 400; ++i)
        coefficients.push_back(i % 2 ? 1.0L : i % 4 == 0 ? 1e20L : -1e20L);
    const TPieces pieces(knots, 0, coefficients);
    const Extended bound = 2 * Ulp1 * 200 + 400 * Ulp1 * Ulp1 * 200 * 1e20L;
    EXPECT_PRED_FORMAT3(ExtendedNear, *pieces.integral(0, 400), 200.0L, bound);
}

// A sliver far from its piece's origin whose two offsets from it lie in
// different binades, so that they round differently: its width is v - u
// itself, not the difference of the two rounded offsets (here 17 ulps of 2
// instead of 16).
TEST(Integral, SliverFarFromTheOrigin) {
    const Extended origin = 0x1p-10L + 0x3p-65L;
    const TPieces pieces({origin, 4}, 3, {1.5L, -0.25L, 0.125L, 0.0625L});
    const Extended a = 2 + 0x1p-10L - 8 * Ulp1, b = 2 + 0x1p-10L + 8 * Ulp1;
    ASSERT_NE((b - origin) - (a - origin), b - a);
    const TExactIntegral exact = ExactIntegral(pieces, a, b);
    EXPECT_PRED_FORMAT3(ExtendedNear, *pieces.integral(a, b), Extended(exact.value),
                        IntegralUlps * Ulp1 * exact.magnitude);
}

// A fit polynomial's one piece around its own origin, away from its first
// knot: the curve still starts at c there and rises by the integral.
TEST(Antiderivative, OfAPolynomialAroundItsOwnOrigin) {
    TPolynom polynom(3, -2);
    polynom.coefficients = TCoefficients{0.5L, -1, 0.75L, 0.125L};
    const TPieces pieces = TPieces::of(polynom, 1, 3);
    const TPieces F = pieces.antiderivative(2);
    const TExactIntegral exact = ExactIntegral(pieces, 1, 3);
    EXPECT_PRED_FORMAT3(ExtendedNear, F.f(1), 2.0L, 8 * Ulp1 * exact.magnitude);
    EXPECT_PRED_FORMAT3(ExtendedNear, F.f(3) - F.f(1), Extended(exact.value),
                        IntegralUlps * Ulp1 * exact.magnitude);
}

TEST(Integral, NoneBeyondAnEndWithoutValues) {
    TPieces pieces({0, 1, 2}, 1, {1, 2, 3, -1});
    pieces.setExtrapolation(TSide::Right, TExtrapolation::None);
    EXPECT_EQ(*pieces.integral(0, 2), Extended(2 + 2.5L));
    EXPECT_FALSE(pieces.integral(1, 2.5L).has_value());
    EXPECT_EQ(*pieces.integral(-1, 0), Extended(0)); // 1 + 2 (x - 0) continued to -1
    EXPECT_FALSE(pieces.integral(0, Infinity).has_value());
    EXPECT_FALSE(pieces.integral(NAN, 1).has_value());
    EXPECT_EQ(*pieces.integral(2, 0), -Extended(4.5L));
}

} // namespace

#include "numeric/poly.h"
#include "tests/numeric/extended_near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The degree is one less than the number of coefficients, so c needs at least one: an empty vector
// would wrap to degree 65535.
std::unique_ptr<TPolynom> makePolynom(const TVector& c) {
    auto p = std::make_unique<TPolynom>(static_cast<std::uint16_t>(c.size() - 1));
    p->coefficients = c;
    return p;
}

const TCoefficients& coefficientsOf(Analysis::IFunction& f) {
    auto* p = dynamic_cast<TPolynom*>(f.getObject());
    EXPECT_NE(p, nullptr);
    return p->coefficients;
}

// The cases append the index of the diagonal element and an exclamation mark.
const std::string dependent = "System cannot be solved due to linear dependency at diagonal element ";

// An empty message means that interpolation has to succeed; otherwise the message must match and
// the coefficients are not looked at.
struct InterpolateCase {
    std::string name;
    TInterpolateInfo points;
    TVector coefficients; // expected exactly (when no error)
    std::string message;
};

class InterpolateTest : public testing::TestWithParam<InterpolateCase> {};

TEST_P(InterpolateTest, MeetsConditionsOrRaises) {
    const InterpolateCase& c = GetParam();
    if (c.message.empty()) {
        auto p = TPolynom::interpolate(c.points);
        EXPECT_EQ(p->coefficients, c.coefficients);
    } else {
        // Caught by hand because the text matters too, not just the type. FAIL is reached only if
        // nothing was thrown.
        try {
            TPolynom::interpolate(c.points);
            FAIL() << "expected: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// The parabola x - x^2 has value 0 and slope 1 at 0, and value 0 at 1. A lone slope says nothing
// about the constant, so diagonal element 0 vanishes. Two conditions at x = 2 give equal rows, and
// elimination leaves nothing at element 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterpolateTest,
    testing::Values(InterpolateCase{"Line", {{0, 1, 0}, {1, 3, 0}}, {1, 2}, ""},
                    InterpolateCase{"ParabolaWithSlope", {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}}, {0, 1, -1}, ""},
                    InterpolateCase{"SingleValue", {{5, 7, 0}}, {7}, ""},
                    InterpolateCase{"OnlySlope", {{1, 2, 1}}, {}, dependent + "0!"},
                    InterpolateCase{"SameXTwice", {{2, 1, 0}, {2, 3, 0}}, {}, dependent + "1!"},
                    InterpolateCase{"NoConditions", {}, {}, "Empty Matrix!"}),
    [](const testing::TestParamInfo<InterpolateCase>& info) { return info.param.name; });

TEST(TPolynom, DeriveIntegrateAndSlope) {
    auto p = makePolynom({3, 2, 1});
    EXPECT_EQ(coefficientsOf(*p->derive()), (TVector{2, 2}));
    auto constant = makePolynom({5});
    // A constant's derivative keeps one coefficient, 0, instead of becoming empty.
    EXPECT_EQ(coefficientsOf(*constant->derive()), (TVector{0}));
    auto line = makePolynom({2, 2});
    // The argument becomes the constant term: 2 + 2x turns into 4 + 2x + x^2.
    EXPECT_EQ(coefficientsOf(*line->integrate(4)), (TVector{4, 2, 1}));
    // 1 + x + x^3 at 2 is 1 + 2 + 8 = 11, and its slope 1 + 3 * 4 = 13.
    auto cubic = makePolynom({1, 1, 0, 1});
    EXPECT_EQ(cubic->df(2), 13.0L);
    EXPECT_EQ(cubic->f(2), 11.0L);
    EXPECT_EQ(constant->df(7), 0.0L);
}

// Powers are accumulated (1, x, x*x, (x*x)*x) and added term by term from c_0,
// which differs in the last bits from Horner's scheme for these inputs.
TEST(TPolynom, EvaluatesByAccumulatedPowers) {
    // None of these has an exact binary form, so the sums round and their order shows in the
    // result.
    const TVector c{0.1L, -1.0L / 3, 2.0L / 7, -5.0L / 11};
    auto p = makePolynom(c);
    for (Extended x : {0.3L, -1.7L, 12.25L}) {
        const Extended x2 = x * x, x3 = x2 * x;
        // The parentheses fix the order of the additions; regrouping them could change the last
        // bit.
        const Extended expected = ((c[0] + x * c[1]) + x2 * c[2]) + x3 * c[3];
        EXPECT_EQ(p->f(x), expected) << "x=" << static_cast<double>(x);
        // The slope starts from 0 with power 1, and each coefficient is multiplied by its exponent
        // before the power is applied.
        const Extended slope = ((0.0L + 1.0L * (c[1] * 1)) + x * (c[2] * 2)) + x2 * (c[3] * 3);
        EXPECT_EQ(p->df(x), slope) << "x=" << static_cast<double>(x);
    }
}

TEST(TPolynom, ServesAsOneDimensionalFunctionAndAnswersIdentities) {
    auto p = makePolynom({1, 2});
    Multidimensional<Extended, Extended>::IFunction& asFunction = *p;
    EXPECT_EQ(asFunction.f(3), 7.0L);
    TObject* object = asFunction.getObject();
    // The object reached through the interface must be the polynomial itself, because the queries
    // below start from it.
    EXPECT_EQ(object, static_cast<TObject*>(p.get()));
    auto* analytic = Supports<Analysis::IFunction>(object);
    ASSERT_NE(analytic, nullptr);
    EXPECT_EQ(analytic->f(3), 7.0L);
    auto* generic = Supports<Multidimensional<Extended, Extended>::IFunction>(object);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->f(3), 7.0L);
    // A polynomial does not offer this interface, so the query gives null. The extra parentheses
    // keep the macro from splitting its arguments at the template's comma.
    EXPECT_EQ((Supports<Multidimensional<Extended, Extended>::IInterpolation>(object)), nullptr);
}

TEST(TPolynom, DerivedResultIsIndependent) {
    auto p = makePolynom({3, 2, 1});
    {
        // The second derivative of 3 + 2x + x^2 is 2 everywhere. Leaving the block destroys both
        // results, and the source must still hold its coefficients afterwards.
        std::unique_ptr<Analysis::IFunction> d = p->derive();
        auto dd = d->derive();
        EXPECT_EQ(dd->f(100), 2.0L);
    } // both results freed here
    EXPECT_EQ(p->coefficients, (TVector{3, 2, 1}));
    EXPECT_EQ(p->f(1), 6.0L);
}

TEST(TPolynom, HighestDegreeCannotBeIntegrated) {
    // The degree is a 16-bit number and 65535 is its largest value, so the integral's degree would
    // not fit.
    TPolynom p(65535);
    EXPECT_THROW(p.integrate(0), Exception);
}

// The factor j!/(j-k)! must be the true value also where it exceeds 32 bits
// (13! already does): exact below 2^64, within n ulps beyond.
struct FactorialCase {
    std::string name;
    std::uint32_t a, n;
    Extended expected;
};

class FallingFactorialTest : public testing::TestWithParam<FactorialCase> {};

TEST_P(FallingFactorialTest, TrueValue) {
    const FactorialCase& c = GetParam();
    const Extended computed = fallingFactorial(c.a, c.n);
    // The bound is 2^64: every whole number below it fits the 64-bit mantissa. Above it each of
    // the n factors may add a rounding error, so the tolerance grows with n; for 25! it is about
    // 4.2e7 on 1.55e25.
    const bool exact = c.expected < 18446744073709551616.0L;
    if (exact)
        EXPECT_EQ(computed, c.expected);
    else
        EXPECT_PRED_FORMAT3(ExtendedNear, computed, c.expected,
                            c.n * std::numeric_limits<Extended>::epsilon() * c.expected);
}

// Order 0 is the empty product 1, even for 0. An order above the argument runs into a zero factor:
// 2 * 1 * 0. Order 3 of 100 is 100 * 99 * 98 = 970200.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallingFactorialTest,
    testing::Values(FactorialCase{"OrderZero", 5, 0, 1}, FactorialCase{"ZeroOfZero", 0, 0, 1},
                    FactorialCase{"Falling", 5, 2, 20}, FactorialCase{"OrderAboveArgument", 2, 5, 0},
                    FactorialCase{"Thirteen", 13, 13, 6227020800.0L},
                    FactorialCase{"Twenty", 20, 20, 2432902008176640000.0L},
                    FactorialCase{"PastSixtyFourBits", 25, 25, 15511210043330985984000000.0L},
                    FactorialCase{"OrderHundred", 100, 3, 970200}),
    [](const testing::TestParamInfo<FactorialCase>& info) { return info.param.name; });

// Taylor conditions at 0: the k-th derivative equals k!, so every coefficient
// is exactly 1. With a 32-bit factor the rows from k = 13 on were wrong.
TEST(TPolynom, HighDerivativeOrdersUseTrueFactors) {
    TInterpolateInfo points;
    Extended factorial = 1;
    for (std::uint8_t k = 0; k <= 20; ++k) {
        // Updated before the condition is stored, so it holds k! there: 1, 1, 2, 6. Multiplying at
        // k = 0 would leave it 0 for good.
        if (k > 0) factorial *= k;
        points.push_back({0, factorial, k});
    }
    auto p = TPolynom::interpolate(points);
    // At x = 0 only the term of degree k survives k derivatives, so row k reads k! * c_k = k!. The
    // 21 conditions fix 21 coefficients.
    EXPECT_EQ(p->coefficients, TVector(21, 1.0L));
}

// Around an origin x0 every operation works in t = x - x0: the polynomial
// 1 + 2 t + 3 t^2 around 1000 is 3 x^2 - 5998 x + 2998001 and keeps all its
// digits near 1000; derive and integrate keep the origin (the integral's
// constant is its value at the origin); interpolate sets the system up in
// t, so its coefficients are those of the same polynomial around the origin.
TEST(TPolynom, AroundAnOrigin) {
    TPolynom p(2, 1000);
    p.coefficients = TVector{1, 2, 3};
    EXPECT_EQ(p.f(1000), 1.0L);
    EXPECT_EQ(p.f(1001), 6.0L);
    EXPECT_EQ(p.f(999), 2.0L);
    EXPECT_EQ(p.df(1001), 8.0L);
    const auto d = p.derive();
    EXPECT_EQ(dynamic_cast<const TPolynom&>(*d->getObject()).origin, 1000);
    EXPECT_EQ(coefficientsOf(*d), (TVector{2, 6}));
    EXPECT_EQ(d->f(1002), 14.0L);
    const auto integral = p.integrate(5);
    EXPECT_EQ(dynamic_cast<const TPolynom&>(*integral->getObject()).origin, 1000);
    EXPECT_EQ(integral->f(1000), 5.0L);
    EXPECT_EQ(integral->f(1001), 5.0L + 1 + 1 + 1);

    const auto fitted = TPolynom::interpolate({{1000, 1, 0}, {1001, 6, 0}, {1000, 2, 1}}, 1000);
    EXPECT_EQ(fitted->origin, 1000);
    EXPECT_EQ(fitted->coefficients, (TVector{1, 2, 3}));
}

// Origin 0 is the plain polynomial: the same bits as without an origin.
TEST(TPolynom, OriginZeroKeepsTheBitsOfThePlainPolynomial) {
    const TInterpolateInfo points{
        {0.1L, 1.0L / 3, 0}, {-0.7L, 2.5L, 0}, {1.3L, -0.25L, 1}, {2.9L, 0.125L, 0}};
    const auto p = TPolynom::interpolate(points), q = TPolynom::interpolate(points, 0);
    ASSERT_EQ(p->coefficients, q->coefficients);
    for (Extended x : {-0.0L, 0.0L, 0.3L, -1.7L, 12.25L}) {
        // The powers of x itself, accumulated from c_0.
        const TCoefficients& c = p->coefficients;
        const Extended x2 = x * x, x3 = x2 * x;
        const Extended expected = ((c[0] + x * c[1]) + x2 * c[2]) + x3 * c[3];
        const Extended got = p->f(x);
        EXPECT_EQ(std::memcmp(&expected, &got, 10), 0) << double(x);
    }
}

} // namespace

namespace {

// A NaN condition passed through the solver's sorting and gave finite wrong
// coefficients; it is refused with the condition named.
TEST(TPolynomBadInput, ConditionThatIsNotFiniteRaises) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    // The NaN is in the second condition both times, once as its value and once as its x, which is
    // why the expected text is built from points[1].
    for (const TInterpolateInfo& points :
         {TInterpolateInfo{{0, 1, 0}, {1, nan, 0}, {2, 0, 0}}, TInterpolateInfo{{0, 1, 0}, {nan, 2, 0}}}) {
        try {
            TPolynom::interpolate(points);
            // Unlike FAIL this does not leave the test, so the other set of conditions is still
            // tried.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "Condition at x = " + std::string(std::isnan(points[1].x) ? "nan" : "1") +
                                       " is not finite!");
        }
    }
}

} // namespace

// TCubicC2: the cubic C2 spline on the moment system of splines_detail.h.
#include "numeric/splines.h"

#include "base/numbertext.h"
#include "numeric/splines_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Spline {

namespace {

// Whether a and b hold the same values bit for bit (so -0 differs from +0,
// which can change the sign of a zero result).
bool sameBits(std::span<const Extended> a, std::span<const Extended> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
    return true;
}

// How many leading elements a and b share bit for bit.
std::size_t leadingSameBits(std::span<const Extended> a, std::span<const Extended> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && std::memcmp(&a[i], &b[i], 10) == 0)
        ++i;
    return i;
}

using ::detail::checkAxis;

} // namespace

// ---------------------------------------------------------------------------
// TCubicC2

namespace {

// The cells of a TCubicC2 as a sink of the moment solve: each cell's four
// coefficients around its origin, written into its polynomial.
struct TPolynomSink {
    const Extended* x;
    const Extended* y;
    TPolynom* cells;
    int last; // the last cell
    [[gnu::always_inline]] void operator()(int i, Extended r, Extended yNext, Extended M0,
                                           Extended M1) const {
        Extended* c = cells[i].coefficients.data();
        internal::localCubic(x[i], x[i + 1], r, y[i], yNext, M0, M1, c);
        if (i == last) internal::meetLastKnot(x[i], x[i + 1], yNext, c);
    }
};

} // namespace

// What a rebuild keeps: the knot terms of the current knots under the
// boundary they were made for, and working storage.
struct TCubicC2::TBuildCache {
    internal::TKnotTerms terms;
    bool termsValid = false; // terms belong to the current knots
    // Otherwise, with the knot count unchanged: how many leading knots the
    // terms' knots share with the current ones.
    int unchangedKnots = 0;
    // Whether a buffer over the current knots answers each knot's own value;
    // unknown (empty) until a build over a buffer asks.
    std::optional<bool> ownValues;
    std::vector<Extended> values, rhs;
};

TCubicC2::TCubicC2() = default;
TCubicC2::~TCubicC2() = default;

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid) {
    interpolate(source, grid, bcNatural, 0, 0);
}

void* TCubicC2::getInterface(std::string_view identity) {
    if (identity == MD::IInterpolation::Identity) return static_cast<MD::IInterpolation*>(this);
    return TAnalytical::getInterface(identity);
}

void TCubicC2::resizePieces(std::size_t count) {
    if (cells.size() > count) cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(count), cells.end());
}

Extended TCubicC2::f(const Extended& x) const {
    const std::vector<Extended>& a = knots.axis[0];
    if (a.empty()) return 0;
    if (isPeriodic(0)) {
        const Extended wrapped = ::detail::wrapPeriodic(x, a.front(), a.back());
        const auto cell = static_cast<std::size_t>(cellOf(0, wrapped));
        return cell < cells.size() ? cells[cell].TPolynom::f(wrapped) : 0;
    }
    // The caller's x itself, not a copy just stored (whose reload stalls).
    const auto cell = static_cast<std::size_t>(cellOf(0, x));
    return cell < cells.size() ? cells[cell].TPolynom::f(x) : 0;
}

void TCubicC2::values(const Extended& x, Extended& value, Extended& slope, Extended& curvature) const {
    const std::vector<Extended>& a = knots.axis[0];
    value = slope = curvature = 0;
    if (a.empty()) return;
    const auto cell = static_cast<std::size_t>(cellOf(0, x));
    if (cell >= cells.size()) return;
    // The coefficients of derive() and of derive() taken twice, their powers
    // accumulated as TPolynom::f does.
    const TPolynom& p = cells[cell];
    const Extended t = x - p.origin;
    const Extended c1 = p.coefficients[1], c2 = p.coefficients[2], c3 = p.coefficients[3];
    const Extended d0 = c1 * 1.0L, d1 = c2 * 2.0L, d2 = c3 * 3.0L;
    const Extended e0 = d1 * 1.0L, e1 = d2 * 2.0L;
    const Extended t2 = t * t;
    slope = (d0 + t * d1) + t2 * d2;
    curvature = e0 + t * e1;
    value = isPeriodic(0) ? f(x) : ((p.coefficients[0] + t * c1) + t2 * c2) + (t2 * t) * c3;
}

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary,
                           Extended dfa, Extended dfb) {
    if (grid.dim() != 1) throw Exception("Only one dimension is allowed!");
    if (boundary < bcNatural || boundary > bcNotAKnot) throw Exception("Unknown boundary condition!");
    // Knots equal bit for bit to the current ones (checked when they were
    // taken) keep the cell search, the pieces and the knot terms.
    const std::size_t leading = leadingSameBits(grid.axis[0], knots.axis[0]);
    const bool sameKnots = grid.axis[0].size() == knots.axis[0].size() && leading == knots.axis[0].size() &&
                           cells.size() == pieceCount();
    if (!sameKnots) checkAxis(grid.axis[0]);
    if (boundary == bcHermite && !(std::isfinite(dfa) && std::isfinite(dfb)))
        throw Exception("The end slopes must be finite!");
    if (!cache) cache = std::make_unique<TBuildCache>();
    periodic.clear();
    const std::vector<Extended>& x = knots.axis[0];
    if (!sameKnots) {
        // Measured against the knots the terms were made for, or nothing.
        cache->unchangedKnots =
            cache->termsValid && grid.axis[0].size() == knots.axis[0].size() ? static_cast<int>(leading) : 0;
        cache->termsValid = false;
        cache->ownValues.reset();
        setKnots(grid);
        update();
        // One cubic per cell around its lower knot, in one array.
        cells.reserve(pieceCount());
        while (cells.size() < pieceCount())
            cells.emplace_back(3);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i].origin = x[i];
    }

    const int N = knots.count(0);
    if (N == 0) return;

    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read (a single knot is its own value).
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    const Extended* y = nullptr;
    const auto* buffer = dynamic_cast<const MD::TBuffer*>(&source);
    // A buffer over these very knots is usually read as it stands.
    if (buffer && buffer->getValues().size() == x.size() &&
        (&buffer->getGrid() == &grid || sameBits(buffer->getGrid().axis[0], x))) {
        if (!cache->ownValues) cache->ownValues = MD::TBuffer::knotsHoldOwnValues(x);
        if (*cache->ownValues) y = buffer->getValues().data();
    }
    if (!y) {
        std::vector<Extended>& sampledValues = cache->values;
        if (!(buffer && buffer->sampleKnots(knots, sampledValues))) {
            sampledValues.resize(N);
            for (int i = 0; i < sampled; ++i) {
                // The system's first row, which makes the spline periodic, is
                // set up once y_0 and y_1 are known: a source failing at a
                // later knot leaves the spline periodic.
                if (i == 2 && boundary == bcPeriodic) periodic.assign(1, true);
                sampledValues[i] = source.f(x[i]);
            }
        }
        y = sampledValues.data();
    }
    if (!internal::allFinite(y, sampled)) {
        const Extended* bad = std::find_if(y, y + sampled, [](Extended v) { return !std::isfinite(v); });
        throw Exception("Value at x = " + NumberText::Shown(x[bad - y], 21) + " is not finite!");
    }

    if (N == 1) {
        cells[0].coefficients = TCoefficients{y[0], 0, 0, 0};
        return;
    }
    if (boundary == bcPeriodic) periodic.assign(1, true);
    if (!cache->termsValid || cache->terms.boundary != boundary) {
        const bool sameSystem = !cache->termsValid && cache->terms.boundary == boundary;
        cache->termsValid = false;
        internal::factorKnots(x.data(), N, boundary, cache->terms, sameSystem ? cache->unchangedKnots : 0);
        cache->termsValid = true;
        cache->unchangedKnots = 0;
    }
    cache->rhs.resize(N);
    internal::solveMoments(x.data(), y, dfa, dfb, cache->terms, cache->rhs.data(),
                           TPolynomSink{x.data(), y, cells.data(), N - 2});
}

} // namespace Spline

// The parts the spline sources share: the analytical view of a piecewise
// function and the moment system of the C2 spline. TCubicC2 lives in
// splines_cubic.cpp, TBicubicC2 in splines_bicubic.cpp.
#include "numeric/splines.h"

#include "numeric/splines_detail.h"

#include <memory>

namespace Spline {

// ---------------------------------------------------------------------------
// TAnalytical

template <class Transform>
std::unique_ptr<Analysis::IFunction> TAnalytical::transformPieces(Transform transform) const {
    auto result = std::make_unique<TAnalytical>();
    result->setKnots(knots);
    result->update(); // the cells and the cell search of the copied knots
    result->pieces.resize(pieceCount());
    for (std::size_t i = 0; i < pieceCount(); ++i)
        if (const TObject* object = getPieceObject(std::int64_t(i)))
            if (auto* piece = Supports<Analysis::IFunction>(const_cast<TObject*>(object)))
                result->pieces[i] = transform(*piece);
    return result;
}

std::unique_ptr<Analysis::IFunction> TAnalytical::derive() const {
    return transformPieces([](const Analysis::IFunction& piece) { return piece.derive(); });
}

std::unique_ptr<Analysis::IFunction> TAnalytical::integrate(Extended c) const {
    return transformPieces([c](const Analysis::IFunction& piece) { return piece.integrate(c); });
}

TObject* TAnalytical::getPieceObject(std::int64_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= pieceCount()) return nullptr;
    const MD::IFunction* piece = storedPiece(static_cast<std::size_t>(i));
    return piece ? const_cast<MD::IFunction*>(piece)->getObject() : nullptr;
}

const TObject* TAnalytical::getPieceObject(std::int64_t i) const {
    return const_cast<TAnalytical*>(this)->getPieceObject(i);
}

void* TAnalytical::getInterface(std::string_view identity) {
    if (identity == Analysis::IFunction::Identity) return static_cast<Analysis::IFunction*>(this);
    return TGeneral::getInterface(identity);
}

// ---------------------------------------------------------------------------
// The moment system

namespace internal {

void factorKnots(const Extended* x, int N, TBoundary boundary, TKnotTerms& t, int unchangedKnots) {
    const bool keepRows = unchangedKnots >= 4 && t.kind == TKnotTerms::Moments && t.N == N &&
                          t.boundary == boundary && boundary != bcPeriodic;
    t.boundary = boundary;
    t.N = N;
    if (N <= 4 && boundary == bcNotAKnot) {
        t.kind = TKnotTerms::Polynomial;
        return;
    }
    if (N == 2 && boundary == bcPeriodic) {
        t.kind = TKnotTerms::Constant;
        return;
    }
    t.kind = TKnotTerms::Moments;
    t.inverse.resize(N);
    t.upper.resize(N);
    t.factor.resize(N);
    t.invWidth.resize(N - 1);
    const bool periodic = boundary == bcPeriodic;
    if (periodic) {
        t.coupling.resize(N);
        t.closing.resize(N);
    }
    Extended* inverse = t.inverse.data();
    Extended* upper = t.upper.data();
    Extended* coupling = t.coupling.data();
    Extended* invWidth = t.invWidth.data();
    for (int i = keepRows ? unchangedKnots - 1 : 0; i < N - 1; ++i)
        invWidth[i] = 1.0L / (x[i + 1] - x[i]);
    int n = N - 1, s = 0, k = 1;
    Extended diagBefore = 0; // the diagonal of the row before, after elimination

    // First row.
    if (keepRows) {
        n = t.n;
        s = t.s;
        k = t.k;
    } else {
        switch (boundary) {
        case bcNatural:
            diagBefore = 1;
            upper[0] = 0;
            break;
        case bcHermite: {
            const Extended h = x[1] - x[0];
            diagBefore = h * Third;
            upper[0] = h * Sixth;
            break;
        }
        case bcPeriodic:
            n = N - 2;
            // The two widths are added, not a width and a knot: a knot far
            // from 0 would take the digits of the width with it.
            diagBefore = ((x[1] - x[0]) + (x[N - 1] - x[N - 2])) * Third;
            upper[0] = (x[1] - x[0]) * Sixth;
            coupling[0] = (x[N - 1] - x[N - 2]) * Sixth;
            break;
        case bcNotAKnot: {
            // Third-derivative continuity at x_1, (M_1 - M_0) / h_0 = (M_2 -
            // M_1) / h_1, with M_0 eliminated through the first interior
            // equation: (h_0 + 2 h_1) M_1 + (h_1 - h_0) M_2 = 6 h_1 (slope
            // difference at x_1) / (h_0 + h_1). The row is diagonally dominant
            // for every spacing (eliminating M_2 instead divides by h_1 - h_0,
            // which loses the digits of nearly equal intervals); the system
            // starts at row 1 and M_0 follows from M_1 and M_2.
            const Extended h0 = x[1] - x[0], h1 = x[2] - x[1];
            s = 1;
            k = 2;
            diagBefore = (h0 + 2.0L * h1) * Sixth;
            upper[1] = (h1 - h0) * Sixth;
            break;
        }
        }
        inverse[k - 1] = 1.0L / diagBefore;
    }

    // Interior rows h_{i-1}/6 M_{i-1} + (h_{i-1} + h_i)/3 M_i + h_i/6 M_{i+1} =
    // slope difference, the sub-diagonal eliminated as each row is made.
    // Rows keep the reciprocal of their diagonal: the solves multiply by it.
    const int from = keepRows ? std::max(k, unchangedKnots - 1) : k;
    if (from <= n - 1) {
        Extended* factor = t.factor.data();
        Extended xBefore = x[from - 1], xi = x[from], inverseBefore = inverse[from - 1],
                 upperBefore = upper[from - 1];
        const auto row = [&](int i) {
            const Extended xNext = x[i + 1];
            const Extended l = (xi - xBefore) * Sixth * inverseBefore;
            factor[i] = l;
            inverseBefore = 1.0L / ((xNext - xBefore) * Third - upperBefore * l);
            inverse[i] = inverseBefore;
            upperBefore = (xNext - xi) * Sixth;
            upper[i] = upperBefore;
            xBefore = xi;
            xi = xNext;
            return l;
        };
        if (periodic) {
            Extended couplingBefore = coupling[from - 1];
            for (int i = from; i <= n - 1; ++i) {
                couplingBefore = 0 - couplingBefore * row(i);
                coupling[i] = couplingBefore;
            }
        } else {
            for (int i = from; i <= n - 1; ++i)
                row(i);
        }
    }

    // Last row.
    upper[n] = 0;
    switch (boundary) {
    case bcNatural:
    case bcNotAKnot: // solved for M_n directly
        inverse[n] = 1;
        break;
    case bcHermite: {
        const Extended l = (x[n] - x[n - 1]) * Sixth * inverse[n - 1];
        t.factor[n] = l;
        inverse[n] = 1.0L / ((x[n] - x[n - 1]) * Third - upper[n - 1] * l);
        break;
    }
    case bcPeriodic: {
        // Eliminate the entries left of the diagonal; q starts as the
        // coefficient of M_0 in this row. closing[j] is the multiple of row j
        // taken off.
        Extended last = ((x[n] - x[n - 1]) + (x[n + 1] - x[n])) * Third;
        Extended q = (x[n + 1] - x[n]) * Sixth;
        for (int j = 0; j <= n - 2; ++j) {
            q = q * inverse[j];
            t.closing[j] = q;
            last = last - coupling[j] * q;
            q = 0 - upper[j] * q;
        }
        q = (q + (x[n] - x[n - 1]) * Sixth) * inverse[n - 1];
        t.closing[n - 1] = q;
        inverse[n] = 1.0L / (last - q * (upper[n - 1] + coupling[n - 1]));
        break;
    }
    }
    t.n = n;
    t.s = s;
    t.k = k;
}

} // namespace internal

} // namespace Spline

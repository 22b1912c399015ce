#include "splines.h"

#include <cmath>
#include <vector>

namespace Spline {

namespace {

// One row of the moment system, one per knot.
struct RowP {
    Extended diag = 0;  // diagonal coefficient after forward elimination
    Extended upper = 0; // coefficient of the next unknown
    Extended m = 0;     // periodic: coefficient of the last unknown; after back substitution the moment
    Extended rhs = 0;   // right-hand side after forward elimination
    Extended y = 0;     // source value at the knot
};

Extended square(Extended v) {
    return std::pow(v, 2.0L);
}
Extended cube(Extended v) {
    return std::pow(v, 3.0L);
}

} // namespace

// ---------------------------------------------------------------------------
// TAnalytical

template <class Transform>
std::unique_ptr<Analysis::IFunction> TAnalytical::transformPieces(Transform transform) {
    auto result = std::make_unique<TAnalytical>();
    result->setKnots(knots);
    result->pieces.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i])
            if (auto* piece = Supports<Analysis::IFunction>(pieces[i]->getObject()))
                result->pieces[i] = transform(*piece);
    // Matches the pieces to the copied knots should this object itself have
    // been waiting for an update.
    result->update();
    return result;
}

std::unique_ptr<Analysis::IFunction> TAnalytical::derive() {
    return transformPieces([](Analysis::IFunction& piece) { return piece.derive(); });
}

std::unique_ptr<Analysis::IFunction> TAnalytical::integrate(Extended c) {
    return transformPieces([c](Analysis::IFunction& piece) { return piece.integrate(c); });
}

TObject* TAnalytical::getPieceObject(std::int64_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= pieces.size() || !pieces[i]) return nullptr;
    return pieces[i]->getObject();
}

void* TAnalytical::getInterface(std::string_view identity) {
    if (identity == Analysis::IFunction::Identity) return static_cast<Analysis::IFunction*>(this);
    return TGeneral::getInterface(identity);
}

// ---------------------------------------------------------------------------
// TCubicC2

void TCubicC2::interpolate(MD::IFunction& source, const MD::TGrid& grid) {
    interpolate(source, grid, bcNatural, 0, 0);
}

void* TCubicC2::getInterface(std::string_view identity) {
    if (identity == MD::IInterpolation::Identity) return static_cast<MD::IInterpolation*>(this);
    return TAnalytical::getInterface(identity);
}

void TCubicC2::setPiece(std::int64_t i, std::span<const Extended> p) {
    auto* piece = static_cast<TPolynom*>(getPieceObject(i));
    for (std::size_t j = 0; j < 4; ++j)
        piece->coefficients[j] = j < p.size() ? p[j] : 0;
}

void TCubicC2::interpolate(MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary, Extended dfa,
                           Extended dfb) {
    if (grid.dim() != 1) throw Exception("Only one dimension is allowed!");
    if (boundary < bcNatural || boundary > bcNotAKnot) throw Exception("Unknown boundary condition!");
    periodic.clear();
    setKnots(grid);
    update();
    fillPieces([] { return std::make_unique<TPolynom>(3); });

    const std::vector<Extended>& x = knots.axis[0];
    const int N = knots.count(0);
    if (N == 0) return;

    std::vector<RowP> rows(N);
    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read.
    const int sampled = boundary == bcPeriodic ? N - 1 : N;
    for (int i = 0; i < sampled; ++i)
        rows[i].y = source.f(x[i]);

    // The polynomial through the given conditions into cells first .. last.
    auto polynomialPieces = [&](const TInterpolateInfo& conditions, int first, int last) {
        const std::unique_ptr<TPolynom> p = TPolynom::interpolate(conditions);
        for (int i = first; i <= last; ++i)
            setPiece(i, p->coefficients);
    };

    if (N == 1) {
        setPiece(0, std::span<const Extended>(&rows[0].y, 1));
        return;
    }
    if (N <= 4 && boundary == bcNotAKnot) {
        TInterpolateInfo conditions(N);
        for (int i = 0; i < N; ++i)
            conditions[i] = {x[i], rows[i].y, 0};
        polynomialPieces(conditions, 0, N - 2);
        return;
    }
    if (N == 2 && boundary == bcPeriodic) {
        // One period holding a single sample: the constant y0.
        periodic.assign(1, true);
        setPiece(0, std::span<const Extended>(&rows[0].y, 1));
        return;
    }

    auto y = [&](int i) { return rows[i].y; };
    int n = N - 1; // last row
    int s = 0;     // first row of the back substitution
    int k = 1;     // first interior row

    // First row.
    switch (boundary) {
    case bcNatural:
        rows[0].diag = 1;
        rows[0].upper = 0;
        rows[0].rhs = 0;
        break;
    case bcHermite: {
        const Extended h = x[1] - x[0];
        rows[0].diag = h / 3.0L;
        rows[0].upper = h / 6.0L;
        rows[0].rhs = (y(1) - y(0)) / h - dfa;
        break;
    }
    case bcPeriodic:
        periodic.assign(1, true);
        n = N - 2;
        rows[0].diag = ((x[1] - x[0]) + x[N - 1] - x[N - 2]) / 3.0L;
        rows[0].upper = (x[1] - x[0]) / 6.0L;
        rows[0].m = (x[N - 1] - x[N - 2]) / 6.0L;
        rows[0].rhs = (y(1) - y(0)) / (x[1] - x[0]) - (y(0) - y(N - 2)) / (x[N - 1] - x[N - 2]);
        break;
    case bcNotAKnot: {
        const Extended t = (x[2] - x[1]) - (x[1] - x[0]);
        if (t != 0) {
            // Third-derivative continuity at x_1 with M_2 eliminated through
            // the first interior equation.
            rows[0].diag = 1;
            rows[0].upper = -(2.0L * (x[1] - x[0]) + (x[2] - x[1])) / t;
            rows[0].rhs =
                ((x[1] - x[0]) * (-6.0L * ((y(2) - y(1)) / (x[2] - x[1]) - (y(1) - y(0)) / (x[1] - x[0])))) /
                (square(x[2] - x[1]) - square(x[1] - x[0]));
        } else {
            // Equal first intervals: the system starts at row 2 with h * M_1
            // known; cells 0 and 1 are made afterwards from one cubic.
            s = 2;
            k = 3;
            const Extended q = (y(0) + (y(2) - 2.0L * y(1))) / (x[1] - x[0]);
            rows[2].diag = (x[3] - x[1]) / 3.0L;
            rows[2].upper = (x[3] - x[2]) / 6.0L;
            rows[2].rhs = (y(3) - y(2)) / (x[3] - x[2]) - (y(2) - y(1)) / (x[2] - x[1]) - q / 6.0L;
        }
        break;
    }
    }

    // Interior rows h_{i-1}/6 M_{i-1} + (h_{i-1} + h_i)/3 M_i + h_i/6 M_{i+1} =
    // slope difference, the sub-diagonal eliminated as each row is made.
    for (int i = k; i <= n - 1; ++i) {
        const Extended l = (x[i] - x[i - 1]) / (rows[i - 1].diag * 6.0L);
        rows[i].diag = (x[i + 1] - x[i - 1]) / 3.0L - rows[i - 1].upper * l;
        rows[i].upper = (x[i + 1] - x[i]) / 6.0L;
        rows[i].rhs = ((y(i + 1) - y(i)) / (x[i + 1] - x[i]) - (y(i) - y(i - 1)) / (x[i] - x[i - 1])) -
                      rows[i - 1].rhs * l;
        if (boundary == bcPeriodic) rows[i].m = 0 - rows[i - 1].m * l;
    }

    // Last row.
    RowP& last = rows[n];
    switch (boundary) {
    case bcNatural:
        last.diag = 1;
        last.upper = 0;
        last.rhs = 0;
        break;
    case bcHermite: {
        const Extended l = (x[n] - x[n - 1]) / (rows[n - 1].diag * 6.0L);
        last.diag = (x[n] - x[n - 1]) / 3.0L - rows[n - 1].upper * l;
        last.upper = 0;
        last.rhs = (dfb - (y(n) - y(n - 1)) / (x[n] - x[n - 1])) - rows[n - 1].rhs * l;
        break;
    }
    case bcPeriodic: {
        last.diag = ((x[n] - x[n - 1]) + x[n + 1] - x[n]) / 3.0L;
        last.upper = 0;
        last.rhs = (y(0) - y(n)) / (x[n + 1] - x[n]) - (y(n) - y(n - 1)) / (x[n] - x[n - 1]);
        // Eliminate the entries left of the diagonal; q starts as the
        // coefficient of M_0 in this row.
        Extended q = (x[n + 1] - x[n]) / 6.0L;
        for (int j = 0; j <= n - 2; ++j) {
            q = q / rows[j].diag;
            last.diag = last.diag - rows[j].m * q;
            last.rhs = last.rhs - rows[j].rhs * q;
            q = 0 - rows[j].upper * q;
        }
        q = (q + (x[n] - x[n - 1]) / 6.0L) / rows[n - 1].diag;
        last.diag = last.diag - q * (rows[n - 1].upper + rows[n - 1].m);
        last.rhs = last.rhs - rows[n - 1].rhs * q;
        break;
    }
    case bcNotAKnot: {
        // Third-derivative continuity at x_{n-1} solved for M_n.
        const Extended q = (x[n - 1] - x[n - 2]) / (x[n] - x[n - 1]);
        const RowP& a = rows[n - 1];
        const RowP& b = rows[n - 2];
        last.diag = 1;
        last.upper = 0;
        last.rhs = ((q + 1) * (a.rhs / a.diag) - b.rhs / b.diag + a.rhs * b.upper / (a.diag * b.diag)) /
                   ((q + 1) * (a.upper / a.diag) + a.upper * b.upper / (a.diag * b.diag) + q);
        break;
    }
    }
    last.m = last.rhs / last.diag;

    // Back substitution.
    if (boundary == bcPeriodic) {
        for (int j = n - 1; j >= s; --j)
            rows[j].m = (rows[j].rhs - rows[j + 1].m * rows[j].upper - rows[n].m * rows[j].m) / rows[j].diag;
        // The closing knot repeats the first.
        rows[n + 1].y = rows[0].y;
        rows[n + 1].m = rows[0].m;
        n = n + 1;
    } else {
        for (int j = n - 1; j >= s; --j)
            rows[j].m = (rows[j].rhs - rows[j + 1].m * rows[j].upper) / rows[j].diag;
    }

    // Pieces: M_i (x_{i+1} - x)^3 / (6h) + M_{i+1} (x - x_i)^3 / (6h) + A (x - x_i) + B
    // expanded in powers of x.
    for (int i = s; i <= n - 1; ++i) {
        const Extended Mi = rows[i].m, Mi1 = rows[i + 1].m;
        const Extended h = x[i + 1] - x[i];
        const Extended A = (rows[i + 1].y - rows[i].y) / h - h * (Mi1 - Mi) / 6.0L;
        const Extended B = rows[i].y - h * Mi * h / 6.0L;
        const Extended c[4] = {
            B + ((Mi * cube(x[i + 1]) - Mi1 * cube(x[i])) / (6.0L * h) - A * x[i]),
            A + (Mi * square(x[i + 1]) - Mi1 * square(x[i])) / (-2.0L * h),
            (Mi * x[i + 1] - Mi1 * x[i]) / (2.0L * h),
            (Mi - Mi1) / (-6.0L * h),
        };
        setPiece(i, c);
    }

    if (s == 2) {
        // No knot at x_1: one cubic through (x_1, y_1), (x_2, y_2) meeting the
        // slope and curvature of cell 2 at x_2 fills cells 0 and 1.
        const TVector& c = static_cast<TPolynom*>(getPieceObject(2))->coefficients;
        const Extended slope = 3.0L * c[3] * square(x[2]) + 2.0L * c[2] * x[2] + c[1];
        const Extended curvature = 6.0L * c[3] * x[2] + 2.0L * c[2];
        polynomialPieces({{x[1], y(1), 0}, {x[2], y(2), 0}, {x[2], slope, 1}, {x[2], curvature, 2}}, 0, 1);
    }
}

} // namespace Spline

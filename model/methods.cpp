#include "model/methods.h"

#include "base/exception.h"
#include "numeric/piecewisepolynomial.h"

#include <cstdint>

namespace {

using MD = Multidimensional<Extended, Extended>;

// Polynomial fits cost the cube of their conditions, spline and linear builds
// grow linearly: from these sizes on a build takes some tens of milliseconds.
constexpr std::size_t WorkerConditions = 150;
constexpr std::size_t WorkerKnots = 20'000;

// The size of the square matrix of n conditions in MiB, rounded.
qulonglong MatrixMebibytes(std::size_t n) {
    constexpr std::uint64_t Mebibyte = 1024 * 1024;
    return qulonglong((std::uint64_t(n) * n * sizeof(Extended) + Mebibyte / 2) / Mebibyte);
}

TFit MakeLinear(const TFitInput& input) {
    auto linear = std::make_unique<TLinear<Extended, Extended>>();
    linear->interpolate(*input.Buffer, input.Buffer->getGrid());
    return {std::move(linear), QString(), true};
}

TFit MakeCubicSpline(const TFitInput& input) {
    // Built straight into flat arrays: the values of a TCubicC2 without an
    // object per piece.
    return {Spline::TPiecewisePolynomial::cubicSpline(*input.Buffer, input.Buffer->getGrid(), input.Boundary,
                                                      input.SlopeA, input.SlopeB),
            QString(), true};
}

TFit MakePolynomial(const TFitInput& input) {
    const std::size_t count = input.Conditions->size();
    if (count > MaxPolynomialConditions)
        return {nullptr,
                QString("Too many points for a polynomial: %1 conditions need a matrix of %2 MiB; at most %3 "
                        "are fitted!")
                    .arg(count)
                    .arg(MatrixMebibytes(count))
                    .arg(MaxPolynomialConditions),
                false};
    try {
        return {TPolynom::interpolate(*input.Conditions), QString(), true};
    } catch (const Exception& error) {
        if (input.Control && input.Control->isCancelled()) throw;
        // The zero polynomial is the designed result of a failed fit.
        return {std::make_unique<TPolynom>(0), QString::fromStdString(error.message()), true};
    }
}

template <class T> std::unique_ptr<TObject> Empty() {
    return std::make_unique<T>();
}

std::unique_ptr<TObject> EmptyPolynomial() {
    return std::make_unique<TPolynom>(0);
}

constexpr TMethodRow Methods[] = {
    {TMethod::Linear, "linear", "linear", false, false, false, true, WorkerKnots, 1, nullptr,
     Empty<TLinear<Extended, Extended>>, MakeLinear},
    {TMethod::CubicSpline, "spline", "cubic C²-Spline", true, true, false, true, WorkerKnots, 3, nullptr,
     Empty<Spline::TCubicC2>, MakeCubicSpline},
    {TMethod::Polynomial, "polynom", "Polynom", false, true, true, false, WorkerConditions, 3,
     "The polynomial misses its points by up to ", EmptyPolynomial, MakePolynomial},
};

constexpr TBoundaryRow Boundaries1DRows[] = {
    {Spline::bcNatural, "natural", "natural"},
    {Spline::bcHermite, "hermite", "hermite"},
    {Spline::bcPeriodic, "periodic", "periodic"},
    {Spline::bcNotAKnot, "notaknot", "not a knot"},
};

// The 2D tab's hermite boundary has end slopes 0.
constexpr TBoundaryRow Boundaries2DRows[] = {
    {Spline::bcNatural, "natural", "natural"},
    {Spline::bcHermite, "hermite", "hermite null"},
    {Spline::bcNotAKnot, "notaknot", "not a knot"},
};

template <class Row> std::string JoinWords(std::span<const Row> rows, std::string_view separator) {
    std::string words;
    for (const Row& row : rows)
        words += (words.empty() ? "" : std::string(separator)) + row.Word;
    return words;
}

} // namespace

std::span<const TMethodRow> MethodTable() {
    return Methods;
}

const TMethodRow* MethodRow(TMethod method) {
    for (const TMethodRow& row : Methods)
        if (row.Method == method) return &row;
    return nullptr;
}

const TMethodRow* MethodRow(std::string_view word) {
    for (const TMethodRow& row : Methods)
        if (word == row.Word) return &row;
    return nullptr;
}

std::span<const TBoundaryRow> Boundaries1D() {
    return Boundaries1DRows;
}

std::span<const TBoundaryRow> Boundaries2D() {
    return Boundaries2DRows;
}

int BoundaryIndex(std::span<const TBoundaryRow> rows, Spline::TBoundary boundary) {
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows[index].Boundary == boundary) return int(index);
    return -1;
}

int BoundaryIndex(std::span<const TBoundaryRow> rows, std::string_view word) {
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (word == rows[index].Word) return int(index);
    return -1;
}

std::string Words(std::span<const TMethodRow> rows, std::string_view separator) {
    return JoinWords(rows, separator);
}

std::string Words(std::span<const TBoundaryRow> rows, std::string_view separator) {
    return JoinWords(rows, separator);
}

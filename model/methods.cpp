#include "model/methods.h"

#include "base/exception.h"
#include "numeric/hermitesplines.h"
#include "numeric/piecewisepolynomial.h"
#include "numeric/smoothingspline.h"

#include <cstdint>
#include <vector>

namespace {

using MD = Multidimensional<Extended, Extended>;

// Polynomial fits cost the cube of their conditions, spline and linear builds
// grow linearly: from these sizes on a build takes some tens of milliseconds.
constexpr std::size_t WorkerConditions = 150;
constexpr std::size_t WorkerKnots = 20'000;
// A smoothing fit with cross-validation solves its system for some dozens of
// parameters, about 4 microseconds a point: 2000 points fill half a frame.
constexpr std::size_t WorkerSmoothing = 2'000;

// The size of the square matrix of n conditions in MiB, rounded.
qulonglong MatrixMebibytes(std::size_t n) {
    constexpr std::uint64_t Mebibyte = 1024 * 1024;
    return qulonglong((std::uint64_t(n) * n * sizeof(Extended) + Mebibyte / 2) / Mebibyte);
}

TFit MakeLinear(const TFitInput& input) {
    auto linear = std::make_unique<TLinear<Extended, Extended>>();
    linear->interpolate(*input.Buffer, input.Buffer->getGrid());
    return {std::move(linear), QString(), true, std::nullopt};
}

TFit MakeCubicSpline(const TFitInput& input) {
    // Built straight into flat arrays: the values of a TCubicC2 without an
    // object per piece.
    return {Spline::TPiecewisePolynomial::cubicSpline(*input.Buffer, input.Buffer->getGrid(), input.Boundary,
                                                      input.SlopeA, input.SlopeB),
            QString(), true, std::nullopt};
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
                false, std::nullopt};
    try {
        return {TPolynom::interpolate(*input.Conditions), QString(), true, std::nullopt};
    } catch (const Exception& error) {
        if (input.Control && input.Control->isCancelled()) throw;
        // The zero polynomial is the designed result of a failed fit.
        return {std::make_unique<TPolynom>(0), QString::fromStdString(error.message()), true, std::nullopt};
    }
}

// The knots and values of the buffer, in ascending x.
void KnotsAndValues(const MD::TBuffer& buffer, std::vector<Extended>& x, std::vector<Extended>& y) {
    const MD::TGrid& grid = buffer.getGrid();
    x.resize(grid.count(0));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = grid.get(0, i);
    y = buffer.getValues();
}

template <Spline::TSlopeRule Rule> TFit MakeHermite(const TFitInput& input) {
    std::vector<Extended> x, y;
    KnotsAndValues(*input.Buffer, x, y);
    return {Spline::hermiteSpline(Rule, x, y), QString(), true, std::nullopt};
}

TFit MakeSmoothing(const TFitInput& input) {
    std::vector<Extended> x, y;
    KnotsAndValues(*input.Buffer, x, y);
    // Every weight 1: the stored points hold no weights.
    Spline::TSmoothingFit fit = Spline::smoothingSpline(x, y, {}, input.Lambda);
    return {std::move(fit.spline), QString(), true, TSmoothingSummary{fit.lambda, fit.residualRms}};
}

template <class T> std::unique_ptr<TObject> Empty() {
    return std::make_unique<T>();
}

std::unique_ptr<TObject> EmptyPolynomial() {
    return std::make_unique<TPolynom>(0);
}

// The C1 Hermite rules differ only in their slopes: f'' jumps at the knots,
// and the ends come from the rule, so there is no boundary to choose.
constexpr TMethodRow HermiteRow(TMethod method, const char* word, const char* caption,
                                TFit (*make)(const TFitInput&)) {
    return {.Method = method,
            .Word = word,
            .Caption = caption,
            .Derivatives = true,
            .DistinctKnots = true,
            .ValuesOnly = true,
            .Interpolates = true,
            .SecondJumps = true,
            .WorkerFrom = WorkerKnots,
            .Empty = Empty<Spline::TCubicC2>,
            .Make = make};
}

constexpr TMethodRow Methods[] = {
    {.Method = TMethod::Linear,
     .Word = "linear",
     .Caption = "linear",
     .DistinctKnots = true,
     .Interpolates = true,
     .Period = true,
     .WorkerFrom = WorkerKnots,
     .Growth = 1,
     .Empty = Empty<TLinear<Extended, Extended>>,
     .Make = MakeLinear},
    {.Method = TMethod::CubicSpline,
     .Word = "spline",
     .Caption = "cubic C²-Spline",
     .Boundary = true,
     .Derivatives = true,
     .DistinctKnots = true,
     .Interpolates = true,
     .Period = true,
     .WorkerFrom = WorkerKnots,
     .Empty = Empty<Spline::TCubicC2>,
     .Make = MakeCubicSpline},
    {.Method = TMethod::Polynomial,
     .Word = "polynom",
     .Caption = "Polynom",
     .Derivatives = true,
     .Orders = true,
     .Interpolates = true,
     .WorkerFrom = WorkerConditions,
     .Misses = "The polynomial misses its points by up to ",
     .Empty = EmptyPolynomial,
     .Make = MakePolynomial},
    HermiteRow(TMethod::Pchip, "pchip", "monotone cubic (PCHIP)", MakeHermite<Spline::srPchip>),
    HermiteRow(TMethod::Steffen, "steffen", "Steffen", MakeHermite<Spline::srSteffen>),
    HermiteRow(TMethod::Akima, "akima", "Akima", MakeHermite<Spline::srAkima>),
    HermiteRow(TMethod::Makima, "makima", "modified Akima", MakeHermite<Spline::srMakima>),
    // Not through its points (no knot-miss warning); natural, so no boundary
    // to choose.
    {.Method = TMethod::Smoothing,
     .Word = "smoothing",
     .Caption = "smoothing spline",
     .Derivatives = true,
     .DistinctKnots = true,
     .ValuesOnly = true,
     .Smoothing = true,
     .WorkerFrom = WorkerSmoothing,
     .Empty = Empty<Spline::TCubicC2>,
     .Make = MakeSmoothing},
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

// The interpolation methods of the 1D tab and the spline boundaries of both
// tabs, each a table of rows: the word a file stores, the caption a choice box
// shows, which controls apply, whether f' and f'' exist, from what size a
// build goes to the worker, and how the interpolant is made. Every place that
// names a method or a boundary reads its row; a new method is one row here
// plus its numerics. No widgets; the tables never change.
#pragma once

#include "base/buildcontrol.h"
#include "base/extended.h"
#include "numeric/multidim.h"
#include "numeric/poly.h"
#include "numeric/splines.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A polynomial through more conditions is refused: its matrix alone would
// take 256 MiB and the fit minutes.
inline constexpr std::size_t MaxPolynomialConditions = 4096;

// A method of the 1D tab: its index in the method box (None: no choice).
enum class TMethod {
    None = -1,
    Linear = 0,
    CubicSpline = 1,
    Polynomial = 2,
    Pchip = 3,
    Steffen = 4,
    Akima = 5,
    Makima = 6,
    Smoothing = 7
};

// What an interpolant is made from, as its method's row asks for it.
struct TFitInput {
    // Methods on distinct knots: the points as a buffer (its grid the knots).
    const Multidimensional<Extended, Extended>::TBuffer* Buffer = nullptr;
    // Methods that read the orders: the points as value and derivative
    // conditions, in list order.
    const TInterpolateInfo* Conditions = nullptr;
    Spline::TBoundary Boundary = Spline::bcNatural;
    Extended SlopeA = 0;
    Extended SlopeB = 0;
    // The build's control: a fit stopped by it raises (never a result).
    const TBuildControl* Control = nullptr;
    // The smoothing parameter; none: chosen by generalised cross-validation.
    std::optional<Extended> Lambda;
};

// What a smoothing fit chose and how far it stays from the data.
struct TSmoothingSummary {
    Extended Lambda = 0;
    Extended ResidualRms = 0;
};

// What a build made: the interpolant (null: none, the model keeps its
// object), and a message; Current false when no view should present the
// interpolant as the curve of these points.
struct TFit {
    std::unique_ptr<TObject> F;
    QString Error;
    bool Current = true;
    // Set by the smoothing spline.
    std::optional<TSmoothingSummary> Smoothing;
};

// A flag not named in a row is false.
struct TMethodRow {
    TMethod Method;
    const char* Word;           // stored in the tab's attribute "method"
    const char* Caption;        // the item of the method box
    bool Boundary = false;      // the boundary box and the slopes apply
    bool Derivatives = false;   // f' and f'' exist (their check boxes apply)
    bool Orders = false;        // the points' orders d take part (their column is editable)
    bool DistinctKnots = false; // no two points may share an x: they go through a buffer
    bool ValuesOnly = false;    // a point with an order d other than 0 is refused
    bool Interpolates = false;  // the curve passes through its points (else it smooths them)
    bool SecondJumps = false;   // f'' jumps at the knots (drawn without joining across them)
    bool Smoothing = false;     // the smoothing parameter applies
    // A stored periodic boundary marks the period (bars, the seam point):
    // the spline's, and linear's, which keeps the boundary box's choice;
    // not for the C1 Hermite rules and the smoothing spline, which have no
    // periodic form.
    bool Period = false;
    // Builds of this many points or more go to the worker.
    std::size_t WorkerFrom = 0;
    // The power of the knot distances that the coefficients grow with (1 for
    // lines, 3 for cubic pieces): what makes two close points overflow.
    int Growth = 3;
    // The start of the warning for a curve that misses its points; null: the
    // knot-miss message (KnotMissMessage).
    const char* Misses = nullptr;
    // An empty object of the method (a new tab evaluates it to 0).
    std::unique_ptr<TObject> (*Empty)() = nullptr;
    // The interpolant of the input; raises Exception when it cannot be made.
    TFit (*Make)(const TFitInput& input) = nullptr;
};

// The rows in the order of the method box.
std::span<const TMethodRow> MethodTable();
// The row of a method; null for None.
const TMethodRow* MethodRow(TMethod method);
// The row whose Word is word; null for an unknown word.
const TMethodRow* MethodRow(std::string_view word);

// A spline boundary as a choice of a tab.
struct TBoundaryRow {
    Spline::TBoundary Boundary;
    const char* Word;    // stored in the tab's attribute "boundary"
    const char* Caption; // the item of the boundary box
};

// The 1D tab's boundaries: natural, hermite, periodic, not a knot.
std::span<const TBoundaryRow> Boundaries1D();
// The 2D tab's: natural, hermite with end slopes 0, not a knot.
std::span<const TBoundaryRow> Boundaries2D();
// The position of a boundary (or of a word) in a table; -1 when absent.
int BoundaryIndex(std::span<const TBoundaryRow> rows, Spline::TBoundary boundary);
int BoundaryIndex(std::span<const TBoundaryRow> rows, std::string_view word);

// The words of a table joined by `separator` ("linear, spline, polynom").
std::string Words(std::span<const TMethodRow> rows, std::string_view separator);
std::string Words(std::span<const TBoundaryRow> rows, std::string_view separator);

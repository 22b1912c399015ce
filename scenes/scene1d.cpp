/*
 * Keeps the objects of a graph in step with an interpolation model: fixed curves, bars, marks and
 * handles, followed by one point object per table row. The constructor adds the fixed objects
 * first and records in firstPoint_ where the rows begin, so a row number doubles as an offset into
 * the graph's object list. Row changes go through InsertPoints, RemovePoints and PlacePoints,
 * while ShowResult and ShowAnalysis copy new functions and findings into the fixed objects.
 * ShowCurves has to run before FitDerivativeAxis, which reads the visibility it sets.
 */
#include "scenes/scene1d.h"

#include "numeric/piecewisepolynomial.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr TColor BoundColour = 0x808080;
constexpr TColor HandleColour = 0x00A000;

} // namespace

TScene1D::TScene1D(TGraphCore& graph, TPoint::THandler onMove) : graph_(graph), onMove_(std::move(onMove)) {
    PeriodStart = graph_.Add<TGraphCore::TBar>(1);
    PeriodEnd = graph_.Add<TGraphCore::TBar>(1);
    CurveF = graph_.Add<TGraphFunction>();
    CurveD1 = graph_.Add<TGraphFunction>();
    CurveD1->Style = lsDashed;
    CurveD2 = graph_.Add<TGraphFunction>();
    CurveD2->Style = lsDotted;
    Marks = graph_.Add<TMarks>();
    for (int bound = 0; bound < 2; ++bound) {
        BoundBars[bound] = graph_.Add<TGraphCore::TBar>(1);
        BoundBars[bound]->Style = lsDashed;
        BoundBars[bound]->Visible = false;
        BoundHandles[bound] = graph_.Add<TPoint>();
        BoundHandles[bound]->Colour = HandleColour;
        // Both handles get the same callback in SetBoundsHandler; the tag tells it which bound
        // moved, 0 for the first and 1 for the second.
        BoundHandles[bound]->Tag = std::uint32_t(bound);
        BoundHandles[bound]->Visible = false;
    }
    graph_.YAxes.push_back(std::make_unique<TGraphCore::TAxis>(1, graph_));
    // The axis is owned through a unique_ptr, so this pointer stays good even if YAxes grows and
    // reallocates.
    DerivativeAxis = graph_.YAxes.back().get();
    DerivativeAxis->Cross = std::numeric_limits<Extended>::infinity(); // at the right edge
    DerivativeAxis->Caption = QStringLiteral("f', f''");
    CurveD1->YAxis = DerivativeAxis;
    CurveD2->YAxis = DerivativeAxis;
    // Must stay last: an object added after this line would take the slot of row 0.
    firstPoint_ = graph_.Objects.size();
}

void TScene1D::TMarks::Paint() {
    TCanvas& canvas = Graph->BufferCanvas;
    for (const TMark& mark : Marks) {
        const int px = XAxis->ValueToPixel(mark.X);
        const int py = YAxis->ValueToPixel(mark.Y);
        // Far-away marks are clamped to +-2^31: skip what cannot reach the graph.
        if (px < -Half || py < -Half || px > Graph->Width() + Half || py > Graph->Height() + Half) continue;
        // The odd side length centres the box on the mark's pixel. The skip above has to come
        // first, since subtracting Half from a coordinate clamped to -2^31 would overflow int.
        const QRect box(px - Half, py - Half, 2 * Half + 1, 2 * Half + 1);
        canvas.BrushColor = mark.Filled ? ExtremumColour : RootColour;
        if (mark.Filled) {
            canvas.FillRect(box.adjusted(3, 3, -3, -3));
        } else {
            canvas.FrameRect(box);
            // A second frame one pixel further in makes the outline two pixels thick.
            canvas.FrameRect(box.adjusted(1, 1, -1, -1));
        }
    }
}

// An empty handler also makes the handles immovable.
void TScene1D::SetBoundsHandler(TPoint::THandler onMove) {
    for (TPoint* handle : BoundHandles) {
        handle->OnMove = onMove;
        handle->Movable = bool(onMove);
    }
}

void TScene1D::ShowAnalysis(const TInterpolation1DimModel& model, const TAnalysisOptions& options,
                            const TAnalysisResult& result) {
    Marks->Marks.clear();
    for (const Analysis::TFeature& root : result.Roots)
        Marks->Marks.push_back({root.x, root.value, false});
    for (const Analysis::TFeature& extremum : result.Extrema)
        Marks->Marks.push_back({extremum.x, extremum.value, true});
    // Without a current model f is null, so y below becomes NaN and both handles hide; the bars
    // depend on the integral option alone and stay.
    const TInterpolation1DimModel::TFunction* f = model.Current() ? model.F() : nullptr;
    for (int bound = 0; bound < 2; ++bound) {
        const bool shown = options.Integral.has_value();
        const Extended x = shown ? (bound == 0 ? options.Integral->first : options.Integral->second) : 0;
        BoundBars[bound]->Visible = shown;
        BoundBars[bound]->SetPosition(x);
        TPoint* handle = BoundHandles[bound];
        const Extended y = f ? f->f(x) : Extended(NAN);
        // A dragged handle stays under the mouse until it is let go.
        handle->Visible = shown && std::isfinite(y);
        if (!handle->Dragging && handle->Visible) {
            handle->X = x;
            handle->Y = y;
        }
    }
}

// Restores Tag == row from the given row to the end, because inserting or removing a row shifts
// all those behind it.
void TScene1D::NumberPoints(int first) {
    for (int row = std::max(first, 0); row < PointCount(); ++row)
        Point(row)->Tag = std::uint32_t(row);
}

// The model must already hold the new rows, as PlacePoints reads them at the end.
void TScene1D::InsertPoints(const TInterpolation1DimModel& model, int first, int last) {
    if (last < first) return;
    // Made at the end of the paint order in one go, then moved to their rows.
    const std::size_t count = std::size_t(last - first + 1);
    graph_.Objects.reserve(graph_.Objects.size() + count);
    for (std::size_t made = 0; made < count; ++made) {
        TPoint* point = graph_.Add<TPoint>();
        point->Movable = bool(onMove_);
        point->OnMove = onMove_;
    }
    const std::size_t objects = graph_.Objects.size();
    // With three old points and rows 1 to 2 inserted, the new objects sit at offsets 3 and 4 from
    // firstPoint_. Rotating offsets 1 to 4 brings them to 1 and 2 and moves old rows 1 and 2 to 3
    // and 4. Numbering and placing look points up by row, so they come afterwards.
    graph_.RotateObjects(firstPoint_ + std::size_t(first), objects - count, objects);
    NumberPoints(first);
    PlacePoints(model, first, last);
}

void TScene1D::RemovePoints(int first, int last) {
    // Collected before anything is removed, while the row numbers still match the objects.
    std::vector<TGraphCore::TRenderObj*> gone;
    for (int row = first; row <= last; ++row)
        gone.push_back(Point(row));
    graph_.Remove(gone); // the others keep their order
    NumberPoints(first);
}

void TScene1D::RemoveAllPoints() {
    if (PointCount() > 0) RemovePoints(0, PointCount() - 1);
}

// Returns whether a position or visibility changed. A row that turns invalid is hidden but keeps
// its last coordinates.
bool TScene1D::PlacePoints(const TInterpolation1DimModel& model, int first, int last) {
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        TPoint* point = Point(row);
        const TInterpolation1DimModel::TPoint& values = model.Point(row);
        if (values.Valid && (point->X != values.X() || point->Y != values.Y())) {
            point->X = values.X();
            point->Y = values.Y();
            changed = true;
        }
        // Compared before the assignment below, which would erase the difference.
        changed = changed || point->Visible != values.Valid;
        point->Visible = values.Valid;
    }
    return changed;
}

namespace {

// The interior knots of pieces in (a, b]: where their f'' jumps (the end
// cells continue beyond the first and the last knot).
std::function<std::size_t(Extended, Extended)> InteriorKnots(const Spline::TPiecewisePolynomial& pieces) {
    // The callback holds a reference, so it must not be called after the pieces are gone.
    return [&pieces](Extended a, Extended b) -> std::size_t {
        const std::size_t n = pieces.knotCount();
        if (n < 3) return 0;
        // The first interior knot above t, as an index from 1 to n - 1.
        const auto above = [&pieces, n](Extended t) {
            // Binary search; n - 1 is never tested and means that no interior knot lies above t.
            std::size_t low = 1, high = n - 1;
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (pieces.knot(middle) > t)
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };
        // For knots 0, 1, 2, 3 and the interval (0.5, 2], above gives 3 and 1, hence two jumps. A
        // knot equal to b counts and one equal to a does not, so adjoining intervals never count a
        // knot twice. Needs a <= b, or the unsigned difference wraps.
        return above(b) - above(a);
    };
}

} // namespace

// Returns the point whose value the periodic spline ignores, or null if there is none.
TScene1D::TPoint* TScene1D::ShowResult(const TInterpolation1DimModel& model) {
    // New functions: the samples of the old ones are no longer theirs.
    const bool current = model.Current();
    // Beyond the data the curves extrapolate: drawn lighter there.
    const Analysis::TPieces* data = model.Pieces();
    for (auto [curve, function] :
         {std::pair{CurveF, model.F()}, {CurveD1, model.D1()}, {CurveD2, model.D2()}}) {
        curve->Buffer.clear();
        curve->Function = current ? function : nullptr;
        // Without data the limits are infinite, so no part of a curve counts as beyond them.
        curve->LightFrom = data ? data->first() : -std::numeric_limits<Extended>::infinity();
        curve->LightTo = data ? data->last() : std::numeric_limits<Extended>::infinity();
    }
    // f'' of C1 pieces jumps at their knots.
    const TMethodRow* row = MethodRow(model.Method());
    const auto* pieces = dynamic_cast<const Spline::TPiecewisePolynomial*>(model.Interpolation());
    // Cleared first because the old callback refers to the previous pieces.
    CurveD2->JumpsBetween = nullptr;
    if (current && row && row->SecondJumps && pieces) CurveD2->JumpsBetween = InteriorKnots(*pieces);
    const auto& period = model.Period();
    PeriodStart->Visible = period.has_value();
    PeriodEnd->Visible = period.has_value();
    if (period) {
        PeriodStart->SetPosition(period->first);
        PeriodEnd->SetPosition(period->second);
    }
    // The periodic spline takes the last knot's value from the first point.
    TPoint* seam = nullptr;
    // The condition tests the method's row; inside the loop, row is a point index that hides it.
    // The match on x is exact and the search stops at the first hit.
    if (row && row->Boundary && current && period && period->first < period->second)
        for (int row = 0; row < PointCount() && !seam; ++row)
            if (model.Point(row).Valid && model.Point(row).X() == period->second) seam = Point(row);
    // Visits all points, so a seam left from an earlier result is filled again.
    for (int row = 0; row < PointCount(); ++row)
        Point(row)->Hollow = Point(row) == seam;
    return seam;
}

void TScene1D::ShowCurves(bool f, bool d1, bool d2) {
    CurveF->Visible = f;
    CurveD1->Visible = d1;
    CurveD2->Visible = d2;
    DerivativeAxis->Visible = d1 || d2;
}

ViewFit::TView TScene1D::FittedView(const TInterpolation1DimModel& model) const {
    return ViewFit::FitModel(model, false, false);
}

// Fits the visible derivatives over the x range now displayed, so that range must be set
// beforehand.
void TScene1D::FitDerivativeAxis(const TInterpolation1DimModel& model) {
    std::vector<const ViewFit::TFunction*> functions;
    if (model.Current()) {
        if (CurveD1->Visible) functions.push_back(model.D1());
        if (CurveD2->Visible) functions.push_back(model.D2());
    }
    const TGraphCore::TAxis& x = *graph_.XAxes.front();
    const ViewFit::TRange range = ViewFit::FitValues(functions, {x.Min, x.Max});
    DerivativeAxis->SetMin(range.Min);
    DerivativeAxis->SetMax(range.Max);
}

// The model behind a "1D interpolation" tab: the fixed points (x, y and a
// derivative order d, one per POINT element of the tab element's POINTS child,
// in their order: row i is the i-th), the settings (method, spline boundary,
// slopes, smoothing parameter and the extrapolation of each end), and the
// interpolant built from them with its first and second derivative. Every
// accepted change is written into the element at once; changes others make
// there (an undo step) are followed: the model reloads what changed and
// announces it (points inserted, removed or changed, settings changed, a new
// result). Problems (a duplicate x, a failing fit) become the error text
// instead of an exception. Large builds (a polynomial through hundreds of
// conditions, a spline through tens of thousands of points) run on a worker
// thread from a snapshot of the inputs; the newest request wins and its
// result, bit for bit the synchronous one, lands through the event loop (or
// WaitForResult). No widgets; user-interface thread only (the functions it
// hands out may be evaluated elsewhere only while the model does not change).
#pragma once

#include "base/extended.h"
#include "base/packedextended.h"
#include "model/dataclasses.h"
#include "model/elementwatch.h"
#include "model/recomputation.h"
#include "model/settings.h"
#include "numeric/multidim.h"
#include "numeric/splines.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace XML {
class TElement;
}

class TInterpolation1DimModel : public QObject {
    Q_OBJECT

public:
    using TFunction = Multidimensional<Extended, Extended>::IFunction;

    using TMethod = ::TMethod;

    // Largest derivative order of a point; orders are kept within 0..MaxDerivation.
    static constexpr int MaxDerivation = 100;

    // 32 bytes instead of 48: x and y in their 10 significant bytes, the
    // order (0..MaxDerivation) in one.
    struct TPoint {
        XML::TElement* Element = nullptr; // its POINT element, owned by the document
        Extended X() const { return UnpackExtended(x_); }
        Extended Y() const { return UnpackExtended(y_); }
        void SetX(Extended x) { x_ = PackExtended(x); }
        void SetY(Extended y) { y_ = PackExtended(y); }
        std::uint8_t D = 0;
        bool Valid = false; // x and y hold numbers; only such points take part in the fit
        // What the element's texts hold that the model cannot take (bits of
        // the model's own; 0 when every stored value was taken).
        std::uint8_t Unread = 0;
        // The same values read from the same texts.
        bool SameValues(const TPoint& other) const;

    private:
        TPackedExtended x_ = PackExtended(0);
        TPackedExtended y_ = PackExtended(0);
    };
    static_assert(MaxDerivation <= UINT8_MAX);
    static_assert(sizeof(TPoint) == 32);

    // Binds the model to a tab element: POINTS is added when missing and every
    // element child of it becomes a point (raising "There is no known Class
    // to create item for tag name "X"!" for a child not named POINT), then
    // the interpolant of `settings` is built (once).
    explicit TInterpolation1DimModel(XML::TElement* element, const TSettings1D& settings = {},
                                     QObject* parent = nullptr);
    ~TInterpolation1DimModel() override;

    XML::TElement* Element() const { return element_; }
    XML::TElement* PointsElement() const { return points_.Element(); }

    // ---- points ----
    // A point's values come from its element's attributes: x and y are taken
    // when both are stored numbers (a full stop or a comma), else they stay 0
    // and the point takes no part; d is read as a decimal integer and kept
    // within 0..MaxDerivation, else 0. Nothing is written back: what cannot
    // be taken (x or y not a number or missing, d not an order or missing) is
    // reported by StoredProblems until the user changes the point.
    int PointCount() const { return int(points_.ItemCount()); }
    const TPoint& Point(int row) const { return points_[std::size_t(row)]; }
    // Every point, row by row.
    const std::vector<TPoint>& Points() const { return points_.Items(); }
    // The row of a POINT element, -1 when it is none of the points (linear).
    int Row(const XML::TElement* element) const { return points_.Index(element); }
    // Typed values: the order d is always taken; x and y, stored as the texts
    // given (the user's separator as a full stop), only when both are numbers
    // (full stop or the user's separator), and d with them. A point whose x
    // or y is not a number takes no part in the fit. Rebuilds; false when not
    // numbers.
    bool SetPointText(int row, const QString& xText, const QString& yText, int d);
    // Dragged values: each stored as the shortest decimal within half its
    // resolution (the size of a pixel; 0 keeps 15 digits) and taken as that
    // decimal; rebuilds.
    void MovePoint(int row, Extended x, Extended y, Extended xResolution = 0, Extended yResolution = 0);
    // Appends a POINT element with these values (or, for AddEmptyPoint, none:
    // a row not yet filled in, which takes no part) and rebuilds; returns its
    // row.
    int AddPoint(Extended x, Extended y, int d);
    int AddEmptyPoint();
    // Destroys a point and its element and rebuilds.
    void DeletePoint(int row);
    // Destroys the points of `rows` (any order; rows out of range and repeats
    // are ignored) with their elements, then rebuilds once.
    void DeletePoints(std::vector<int> rows);
    // A point as stored: x and y texts with a full stop, and its order d.
    struct TPointText {
        std::string X;
        std::string Y;
        int D = 0;
    };
    // Appends a POINT element (attributes x, y, d) for each of `points` in
    // order, after destroying every POINT element first when `replace` is
    // set (other children of POINTS stay), then rebuilds once. Returns the
    // row of the first new point.
    int AddPoints(std::span<const TPointText> points, bool replace = false);

    // A stored value the model cannot take, in the order of the points: the
    // point's element and what the tab's error line says of it ("Point 3:
    // x=\"NaN\" is not a number; the point takes no part.", the texts in the
    // program-wide number format).
    struct TStoredProblem {
        const XML::TElement* Element = nullptr;
        QString Text;
    };
    std::vector<TStoredProblem> StoredProblems() const;
    // The first of them, and how many points more hold such values; empty
    // when there are none.
    QString StoredProblemsText() const;

    // ---- settings ----
    const TSettings1D& Settings() const { return settings_; }
    TMethod Method() const { return settings_.Method; }
    Spline::TBoundary Boundary() const { return settings_.Boundary; }
    Extended SlopeA() const { return settings_.SlopeA; }
    Extended SlopeB() const { return settings_.SlopeB; }
    // New settings: stored in the element, then one build from a new, empty
    // interpolation object, and SettingsChanged. Settings equal to the
    // current ones change nothing, and a boundary that is none of
    // Boundaries1D keeps the boundary. The slopes are taken as given (NaN
    // for a field that is not a number: the build says so).
    void SetSettings(const TSettings1D& settings);
    // The damaged attributes that the settings in use read (see TSettings1D).
    TSettingsIssues SettingsIssues() const { return settings_.Issues(*element_); }

    // ---- results ----
    // Builds the interpolant from the points in the order of their elements
    // under POINTS, then f' and f''. A duplicate x keeps the last successful
    // interpolation; a failing fit leaves the zero polynomial. Announces
    // Changed when the result is in place: at once for a small build, from
    // the event loop for a large one (Computing() is true meanwhile and the
    // results are those of the previous build).
    void Recompute();
    void SetScheduling(TScheduling scheduling) { recomputation_.SetScheduling(scheduling); }
    // True while a requested build has not landed yet.
    bool Computing() const { return recomputation_.Busy(); }
    // Blocks until the newest requested build is done and puts it in place
    // (announcing Changed).
    void WaitForResult() { recomputation_.Wait(); }
    // The builds, here or on the worker.
    const TRecomputation& Recomputation() const { return recomputation_; }
    // The interpolant, f' and f'' (nullptr when there is none), beyond the
    // data as the settings extrapolate (through Pieces when an end does not
    // continue its end piece); evaluating them changes nothing.
    const TFunction* F() const { return Function(endsF_ ? endsF_ : objectF_); }
    const TFunction* D1() const { return Function(endsD1_ ? endsD1_ : objectD1_); }
    const TFunction* D2() const { return Function(endsD2_ ? endsD2_ : objectD2_); }
    // The object behind F (the interpolation, both ends continuing), or nullptr.
    TObject* Interpolation() const { return objectF_.get(); }
    // The interpolant as its pieces, each end as the settings extrapolate;
    // nullptr after a failed build or for an interpolant that is no piecewise
    // polynomial. Made with the build.
    const Analysis::TPieces* Pieces() const { return pieces_.get(); }
    // The derivative of order 1 and above as F extrapolates; nullptr when
    // the interpolant has none.
    std::unique_ptr<TObject> DerivativeOfOrder(unsigned order) const;
    // What went wrong in the last build; empty when nothing did.
    const QString& ErrorText() const { return errorText_; }
    // The first and last knot of a periodic spline's period, when shown.
    const std::optional<std::pair<Extended, Extended>>& Period() const { return period_; }
    // The smoothing parameter the last smoothing build used (given or
    // chosen) and its residual RMS; none for the other methods and after a
    // failed build.
    const std::optional<TSmoothingSummary>& Smoothing() const { return smoothing_; }
    // False when the last build failed, so F is an earlier interpolant (or
    // none) that no view should present as the current one.
    bool Current() const { return current_; }
    // True when the error text is only a warning: the curve was built but
    // misses its points beyond the tolerance (far from 0, a high degree).
    bool Misses() const { return misses_; }

    // Brings the points and the settings in line with what the element holds
    // now and rebuilds when any changed, announcing each change; called when
    // the document reports that others changed the element.
    void Follow();

signals:
    // The interpolant, its derivatives, the error text or the period changed.
    void Changed();
    // A build started on the worker or ended there (Computing changed).
    void ComputingChanged();
    // The settings changed (their build follows).
    void SettingsChanged();
    // Rows first..last are about to come or go, or came or went (the rows
    // after them move along); all rows are about to be replaced, or were.
    void PointsAboutToBeInserted(int first, int last);
    void PointsInserted(int first, int last);
    void PointsAboutToBeRemoved(int first, int last);
    void PointsRemoved(int first, int last);
    void PointsAboutToBeReset();
    void PointsReset();
    // The values of rows first..last changed (their elements stay).
    void PointsChanged(int first, int last);

private:
    // The inputs of a build and what it produces (defined in the source).
    struct TSnapshot;
    struct TOutcome;
    static const TFunction* Function(const std::unique_ptr<TObject>& object);
    // A point read from its element's attributes.
    static TPoint ReadPoint(XML::TElement* element);
    void SetUnread(TPoint& point, std::uint8_t unread);
    void CountUnread(const TPoint& point, int sign);
    void StoreValues(TPoint& point, const std::string& xText, const std::string& yText);
    void NewInterpolation();
    std::vector<TPoint> FitPoints() const;
    // Whether a build is large enough for the worker.
    static bool LargeBuild(const TSnapshot& snapshot);
    // Snapshots the inputs and runs the build here or on the worker.
    void Schedule();
    // Runs on any thread: builds from the snapshot alone.
    static std::shared_ptr<TOutcome> Build(const TSnapshot& snapshot, TBuildControl& control);
    static void CheckResult(const TSnapshot& snapshot, TOutcome& result);
    // User-interface thread: puts an outcome in place.
    void Apply(const TSnapshot& snapshot, TOutcome& outcome);
    // F, D1 and D2 through the pieces when the settings extrapolate; none.
    void MakeEnds(const TSettings1D& settings);
    void ResetEnds();

    XML::TElement* element_;
    // Changes others make to the element (an undo step) are followed.
    std::unique_ptr<TElementWatch> watch_;
    // The points, row by row in step with the element children of POINTS.
    TDataClass<TPoint> points_{"POINT"};
    // Points whose Unread is not 0.
    std::size_t unreadPoints_ = 0;
    TSettings1D settings_;
    // f' and f'' may be views of objectF_: declared after it, destroyed first.
    std::unique_ptr<TObject> objectF_;
    std::unique_ptr<TObject> objectD1_;
    std::unique_ptr<TObject> objectD2_;
    // The pieces, and f, f'', f'' through them while an end extrapolates
    // otherwise than by its end piece (views of pieces_: declared after it).
    std::unique_ptr<Analysis::TPieces> pieces_;
    std::unique_ptr<TObject> endsF_;
    std::unique_ptr<TObject> endsD1_;
    std::unique_ptr<TObject> endsD2_;
    QString errorText_;
    bool current_ = true;
    std::optional<std::pair<Extended, Extended>> period_;
    bool misses_ = false;
    std::optional<TSmoothingSummary> smoothing_;
    // A method or boundary change asked for a new, empty interpolation object
    // that the next landing build puts in place.
    bool freshObject_ = false;
    // Last member: destroyed first, so no worker outlives the model's data.
    TRecomputation recomputation_;
};

// The data of the "2D interpolation" tab without widgets: the table the user
// edits (texts, header row of x knots, header column of y knots), the point
// buffer built from it, the bicubic spline with the partial derivative shown,
// the settings (boundary, derivative orders), and the table's stored text in
// the tab's element ("#" and TAB-separated rows, tabletext.h). Stored numbers
// are written with a full stop and read with a full stop or a comma, whatever
// the locale; typed ones with the user's decimal separator or a full stop
// (numbertext.h). Every operation emits Changed(), every change of the table
// TableAboutToChange/TableChanged for exactly what changed; operations the
// user triggers also save. Changes others make to the element (an undo step)
// are followed the same way. A spline build of a large grid runs on a worker
// thread from a copy of the buffer, with progress and cancel; the newest
// request wins and its spline, bit for bit the synchronous one, lands through
// the event loop (or WaitForResult) with SplineChanged(). User-interface
// thread only: the buffer and the derivative wrapper may be evaluated by
// worker threads between operations.
#pragma once

#include "model/elementwatch.h"
#include "model/recomputation.h"
#include "model/settings.h"
#include "model/tabletext.h"
#include "numeric/multidim.h"
#include "numeric/splines.h"
#include "xml/xmlUtil.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The model

// A change of the 2D table: cells of a rectangle, or columns or rows put in
// or taken out (those after them move along), or a new table altogether.
struct TTableChange {
    enum TKind { Cells, InsertColumns, RemoveColumns, InsertRows, RemoveRows, Reset };
    TKind Kind = Reset;
    // Cells: the rectangle; the others: First..Last are the columns or rows.
    int First = 0;
    int Last = -1;
    int FirstRow = 0;
    int LastRow = -1;
};

class TInterpolation2DimModel : public QObject {
    Q_OBJECT

public:
    using MD2 = Multidimensional<MD2d, Extended>;

    // The function the spline map shows: a partial derivative of the spline,
    // orders 0..3 in each direction. The map paints from its double values
    // with error bounds (IApproxRowFunction) and asks fRows where those
    // cannot decide a colour or an extreme.
    class TDerivationPaint : public TObject,
                             public virtual MD2::IFunction,
                             public IRowFunction,
                             public IApproxRowFunction {
    public:
        std::unique_ptr<Spline::TBicubicC2> spline = std::make_unique<Spline::TBicubicC2>();
        std::uint8_t dx = 0;
        std::uint8_t dy = 0;

        Extended f(const MD2d& p) const override { return spline->derivative(dx, dy, p[0], p[1]); }
        // A whole raster at once, bit for bit as f point by point (the colour
        // map paints through it).
        void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
                   std::span<Extended> values) const override {
            spline->derivativeRows(dx, dy, xs, ys, values);
        }
        // The same raster in double, each value within its bound of fRows'.
        TApproxKind approxKind() const override { return akBounded; }
        void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                         std::span<float> bounds) const override {
            spline->derivativeRowsApprox(dx, dy, xs, ys, values, bounds);
        }
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
    };

    // The visible range of the data chart that loading and random generation set.
    struct TAxesRange {
        Extended XMin, XMax, YMin, YMax;
        bool operator==(const TAxesRange&) const = default;
    };

    struct TGridSize {
        int Columns = 0;
        int Rows = 0;
    };

    // Random buffers above this many points are refused: their spline would
    // take minutes to build and gigabytes to hold.
    static constexpr std::int64_t MaxRandomPoints = 4'000'000;
    // Spline builds of grids from this many points on run on the worker (a
    // build takes some tens of milliseconds there).
    static constexpr std::int64_t AsyncGridPoints = 20'000;

    // `element` (not owned) holds the stored text, which is loaded (see Load)
    // and interpolated with `settings` (one build); raises as Load does.
    // Changes others make to the element (an undo step) are followed.
    explicit TInterpolation2DimModel(XML::TElement* element, const TSettings2D& settings = {},
                                     QObject* parent = nullptr);
    ~TInterpolation2DimModel() override;

    XML::TElement* Element() const { return element; }

    // Replaces table and buffer by the element's stored text and builds the
    // spline; does not save. A text of at most one character gives the empty
    // table. A header cell that is not a number raises "\"<text>\" is an
    // invalid float" and nothing changes. Numbers keep their digits (a comma
    // becomes a full stop); a value cell that holds text but no number keeps
    // it, counts as 0 and is reported by StoredProblems. Headers out of order
    // are put in order (x ascending, y descending from the top) with their
    // cells; two headers of one number raise "The x header \"<text>\" is
    // given twice: ..." and nothing changes.
    void Load();
    // Whether the last Load put the headers in order.
    bool HeadersReordered() const { return headersReordered; }
    // Brings the settings and the table in line with what the element holds
    // now (rebuilding the spline when either changed), announcing each
    // change; called when the document reports that others changed the
    // element. A stored text that cannot be loaded leaves the table as it is.
    void Follow();

    // -- table (the texts are in the stored form; DisplayText uses the user's
    //    decimal separator)
    // Value cells that hold stored text but no number (they count as 0), in
    // table order: the cell's table row and what the tab's error line says of
    // it ("Cell x=1, y=0: \"abc\" is not a number; it counts as 0.").
    struct TStoredProblem {
        int Row = 0;
        QString Text;
    };
    std::vector<TStoredProblem> StoredProblems() const;
    // The first of them and how many more there are; empty when none.
    QString StoredProblemsText() const;
    const TTable& Table() const { return table; }
    int ColCount() const { return table.ColCount; }
    int RowCount() const { return table.RowCount; }
    const std::string& CellText(int col, int row) const { return table.At(col, row); }
    QString DisplayText(int col, int row) const;
    // A value cell (col, row >= 1) takes the number typed, or becomes empty
    // (value 0) when the text is not a number; then buffer, spline and stored
    // text follow. Header cells are not editable: false, nothing changes.
    bool SetCell(int col, int row, const QString& text);
    // The same for a block of texts whose first one goes to (col, row), line
    // after line: cells outside the value cells are skipped; one rebuild and
    // one stored text for the whole block. False when no cell was taken.
    bool SetCells(int col, int row, const std::vector<std::vector<QString>>& lines);
    // Append a column (header: the last x + 1, or 0 as the first) or a row
    // (header: the last y - 1, or 0); the new value cells are empty. Raises
    // "One grid dimension is empty!" while the other header is empty; the table
    // keeps the new column or row and the buffer is empty then.
    void AddX();
    void AddY();
    // Delete value column col / value row row; false (nothing changes) for a
    // header or out-of-range index. Raise as AddX when an axis becomes empty.
    bool DelX(int col);
    bool DelY(int row);

    // -- random buffer
    // The size text of the random buffer: columns before the first "x", rows
    // after the last one, blanks ignored; nullopt when either is not an integer
    // ("Invalid integer!").
    static std::optional<TGridSize> ParseGridSize(const QString& text);
    // Grid x = 0 .. Columns - 1, y = 0, -1, .. -(Rows - 1), values multiples of
    // 0.001 in [0, 0.999] drawn from `seed`; axes range -0.5 .. Columns - 0.5,
    // -Rows + 0.5 .. 0.5. A size of 0 or less raises "One grid dimension is
    // empty!", more than MaxRandomPoints points a message; nothing changes then.
    void GenRandom(TGridSize size, std::uint64_t seed);
    // The range set by the last Load or GenRandom; nullopt before.
    const std::optional<TAxesRange>& AxesRange() const { return axesRange; }

    // -- dragging grid lines
    // The buffer's knots for an overlay that moves them in place (never onto or
    // past a neighbour); it calls KnotsMoved after every step.
    MD2::TGrid& Knots() { return buffer.editGrid(); }
    // Table, spline and stored text follow knots moved in place.
    void KnotsMoved();

    // -- settings
    const TSettings2D& Settings() const { return settings_; }
    // New settings, stored in the element: a new boundary rebuilds the
    // spline and saves the table, new orders only change what the wrapper
    // shows; then SettingsChanged. A boundary outside natural, hermite and
    // not-a-knot raises "Unknown bordary!" (nothing changes), orders above
    // MaxOrder are taken as MaxOrder.
    void SetSettings(const TSettings2D& settings);
    // The damaged attributes among the settings (see TSettings2D).
    TSettingsIssues SettingsIssues() const { return settings_.Issues(*element); }

    // The data map's function: the buffer, nearest grid point.
    const MD2::IFunction& DataFunction() const { return buffer; }
    // The same, for the colour map (which asks the object for its interfaces).
    MD2::IFunction& DataFunction() { return buffer; }
    const MD2::TBuffer& Buffer() const { return buffer; }
    // The spline map's function; null until the first spline build.
    TDerivationPaint* Derivation() const { return derivation.get(); }

    // -- the spline build
    void SetScheduling(TScheduling scheduling) { recomputation.SetScheduling(scheduling); }
    // True while a requested spline build has not landed; the wrapper shows
    // the previous spline meanwhile.
    bool Computing() const { return recomputation.Busy(); }
    // Work items done and in total of the running build (total 0 while unknown).
    std::pair<std::size_t, std::size_t> Progress() const { return recomputation.Progress(); }
    // Stops the running build: it counts as a failed one (the spline keeps
    // its state, the table stays saved) and the error text says so.
    void CancelComputation() { recomputation.Cancel(); }
    // Blocks until the newest requested build is done and puts it in place
    // (announcing SplineChanged).
    void WaitForResult() { recomputation.Wait(); }
    // The builds, here or on the worker (tests hold the worker busy to order
    // events).
    TRecomputation& Recomputation() { return recomputation; }
    const TRecomputation& Recomputation() const { return recomputation; }
    // What the last spline build reports: a spline that misses its grid
    // points beyond the tolerance, or a cancelled build; empty otherwise.
    const QString& ErrorText() const { return errorText; }

signals:
    // An operation ended (also one that raised): table, buffer, spline or
    // error text may have changed.
    void Changed();
    // The table is about to change and changed so, in that order.
    void TableAboutToChange(const TTableChange& change);
    void TableChanged(const TTableChange& change);
    // A spline build started on the worker or ended there.
    void ComputingChanged();
    // A spline built on the worker is in place (table and buffer are as the
    // last Changed left them).
    void SplineChanged();
    // The settings changed.
    void SettingsChanged();

private:
    // Makes `fresh` the table, announcing what differs: cells, one column or
    // row put in or taken out, or a new table.
    void ReplaceTable(TTable fresh);
    // Announces a structural change made by `operation` on the table.
    template <class Operation> void ChangeTable(const TTableChange& change, Operation operation);
    // Runs an operation and emits Changed, also when it raises.
    template <class Operation> void Change(Operation operation);
    // Table to buffer, then the spline; save unless loading.
    void TableChange(bool save);
    // Buffer to table; with knotsOnly the value cells are rewritten only when
    // they do not mirror the buffer already.
    void UpdateTable(bool knotsOnly);
    // Buffer to spline, then save when asked.
    void UpdateSpline(bool save);
    void Save();
    // Puts the value columns in ascending order of their x headers and the
    // value rows in descending order of their y headers, each cell with its
    // headers; xs and ys receive the header numbers ascending, and rowsFrom
    // (when given and something moved) the row each row came from. True when
    // something moved. Raises for a header that is not a number and for two
    // headers of one number; the table is unchanged then.
    bool OrderTable(TTable& ordered, std::vector<Extended>& xs, std::vector<Extended>& ys,
                    std::vector<int>* rowsFrom = nullptr) const;
    // Whether a build is large enough for the worker.
    bool LargeBuild() const;
    struct TCell {
        int Col = 0;
        int Row = 0;
    };
    QString CellProblem(const TCell& cell) const;

    XML::TElement* element;
    // Changes others make to the element (an undo step) are followed.
    std::unique_ptr<TElementWatch> watch_;
    TTable table;
    // The element's text as the model last read or wrote it: a different one
    // was written by others.
    std::string storedText;
    // The value cells that TableChange found holding text but no number.
    std::vector<TCell> unreadCells;
    MD2::TBuffer buffer;
    std::unique_ptr<TDerivationPaint> derivation;
    // The spline the last commit took off the map (of a grid small enough to
    // keep), filled again by the next build; null while a build has it.
    std::unique_ptr<Spline::TBicubicC2> spare;
    TSettings2D settings_;
    std::optional<TAxesRange> axesRange;
    bool headersReordered = false;
    // The row of the stored text that each table row came from while Load
    // put them in order and nothing was saved since; empty: the same row.
    std::vector<int> storedRows;
    QString errorText;
    // Set while a build is submitted (its commit may run at once).
    bool submitting = false;
    // Last member: destroyed first, so no worker outlives the buffer.
    TRecomputation recomputation;
};

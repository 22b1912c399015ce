#include "model/interpolation2dmodel.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "model/recomputation.h"
#include "numeric/parallel.h"
#include "xml/xmlUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

// ---------------------------------------------------------------------------
// The model

namespace {

using MD2 = TInterpolation2DimModel::MD2;

// Two columns (rows) under one number cannot both be grid lines: such a table
// is refused rather than one of them dropped.
Exception DuplicateHeader(char axis, const std::string& text) {
    return Exception(std::string("The ") + axis + " header \"" + text + "\" is given twice: " +
                     (axis == 'x' ? "two columns" : "two rows") + " cannot share one grid line!");
}

// The order that sorts values (stably); throws the duplicate-header message
// when two of them are one number.
std::vector<std::size_t> SortingOrder(const std::vector<Extended>& values, const TTable& table,
                                      bool columns) {
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    for (std::size_t k = 1; k < order.size(); ++k)
        if (values[order[k]] == values[order[k - 1]]) {
            const std::size_t at = std::max(order[k], order[k - 1]) + 1;
            throw DuplicateHeader(columns ? 'x' : 'y', columns ? table.At(int(at), 0) : table.At(0, int(at)));
        }
    return order;
}

MD2::TIndex Index(int i, int j) {
    MD2::TIndex idx;
    idx[0] = i;
    idx[1] = j;
    return idx;
}

std::string ValueText(Extended value) {
    return std::isnan(value) ? std::string() : NumberText::General(value);
}

// A cell's stored text: a full stop or a comma.
bool ReadCell(std::string_view text, Extended& value) {
    return NumberText::ParseStored(text, value);
}

Exception InvalidFloat(const std::string& text) {
    return Exception("\"" + text + "\" is an invalid float");
}

void InsertColumn(TTable& table, int at) {
    for (int row = table.RowCount - 1; row >= 0; --row)
        table.Cells.insert(table.Cells.begin() + std::ptrdiff_t(row) * table.ColCount + at, std::string());
    ++table.ColCount;
}

void EraseColumn(TTable& table, int col) {
    for (int row = table.RowCount - 1; row >= 0; --row)
        table.Cells.erase(table.Cells.begin() + std::ptrdiff_t(row) * table.ColCount + col);
    --table.ColCount;
}

// Decimal integer with an optional sign that fits an int.
std::optional<int> ToInt(const QString& text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) ++i;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::int64_t(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace

void* TInterpolation2DimModel::TDerivationPaint::getInterface(std::string_view identity) {
    if (identity == IFunction::Identity) return static_cast<IFunction*>(this);
    if (identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
    if (identity == IApproxRowFunction::Identity) return static_cast<IApproxRowFunction*>(this);
    return TObject::getInterface(identity);
}

TInterpolation2DimModel::TInterpolation2DimModel(XML::TElement* element, const TSettings2D& settings,
                                                 QObject* parent)
    : QObject(parent), element(element), settings_(settings) {
    connect(&recomputation, &TRecomputation::ComputingChanged, this,
            &TInterpolation2DimModel::ComputingChanged);
    Load();
    watch_ = std::make_unique<TElementWatch>(*element, [this] { Follow(); });
}

TInterpolation2DimModel::~TInterpolation2DimModel() = default;

void TInterpolation2DimModel::Follow() {
    const TSettings2D stored = TSettings2D::Load(*element);
    const bool newBoundary = stored.Boundary != settings_.Boundary;
    const bool newSettings = !(stored == settings_);
    settings_ = stored;
    if (derivation) {
        derivation->dx = settings_.OrderX;
        derivation->dy = settings_.OrderY;
    }
    if (element->TextContent() != storedText) {
        try {
            // A new table is built with the settings just taken.
            Load();
        } catch (const Exception& error) {
            errorText = QString::fromStdString(error.message());
            emit Changed();
        }
    } else if (newBoundary) {
        Change([&] { UpdateSpline(false); });
    } else if (newSettings) {
        emit Changed();
    }
    if (newSettings) emit SettingsChanged();
}

template <class Operation>
void TInterpolation2DimModel::ChangeTable(const TTableChange& change, Operation operation) {
    emit TableAboutToChange(change);
    operation();
    emit TableChanged(change);
}

namespace {

// Whether `wide` is `narrow` with one more column at `at`.
bool WithColumn(const TTable& wide, const TTable& narrow, int at) {
    if (wide.RowCount != narrow.RowCount || wide.ColCount != narrow.ColCount + 1) return false;
    for (int row = 0; row < narrow.RowCount; ++row)
        for (int col = 0; col < narrow.ColCount; ++col)
            if (wide.At(col < at ? col : col + 1, row) != narrow.At(col, row)) return false;
    return true;
}

bool WithRow(const TTable& tall, const TTable& flat, int at) {
    if (tall.ColCount != flat.ColCount || tall.RowCount != flat.RowCount + 1) return false;
    for (int row = 0; row < flat.RowCount; ++row)
        for (int col = 0; col < flat.ColCount; ++col)
            if (tall.At(col, row < at ? row : row + 1) != flat.At(col, row)) return false;
    return true;
}

// The first column (row) at which two tables differ, as a guess of where one
// was put in or taken out.
int FirstDifferentColumn(const TTable& a, const TTable& b) {
    for (int col = 0; col < std::min(a.ColCount, b.ColCount); ++col)
        for (int row = 0; row < std::min(a.RowCount, b.RowCount); ++row)
            if (a.At(col, row) != b.At(col, row)) return col;
    return std::min(a.ColCount, b.ColCount);
}

int FirstDifferentRow(const TTable& a, const TTable& b) {
    for (int row = 0; row < std::min(a.RowCount, b.RowCount); ++row)
        for (int col = 0; col < std::min(a.ColCount, b.ColCount); ++col)
            if (a.At(col, row) != b.At(col, row)) return row;
    return std::min(a.RowCount, b.RowCount);
}

} // namespace

void TInterpolation2DimModel::ReplaceTable(TTable fresh) {
    if (fresh.ColCount == table.ColCount && fresh.RowCount == table.RowCount) {
        // The cells that differ, as one rectangle.
        TTableChange change{TTableChange::Cells, fresh.ColCount, -1, fresh.RowCount, -1};
        for (int row = 0; row < fresh.RowCount; ++row)
            for (int col = 0; col < fresh.ColCount; ++col)
                if (fresh.At(col, row) != table.At(col, row)) {
                    change.First = std::min(change.First, col);
                    change.Last = std::max(change.Last, col);
                    change.FirstRow = std::min(change.FirstRow, row);
                    change.LastRow = std::max(change.LastRow, row);
                }
        table = std::move(fresh);
        if (change.Last >= 0) emit TableChanged(change);
        return;
    }
    const int col = FirstDifferentColumn(fresh, table);
    const int row = FirstDifferentRow(fresh, table);
    TTableChange change;
    if (WithColumn(fresh, table, col))
        change = {TTableChange::InsertColumns, col, col};
    else if (WithColumn(table, fresh, col))
        change = {TTableChange::RemoveColumns, col, col};
    else if (WithRow(fresh, table, row))
        change = {TTableChange::InsertRows, row, row};
    else if (WithRow(table, fresh, row))
        change = {TTableChange::RemoveRows, row, row};
    ChangeTable(change, [&] { table = std::move(fresh); });
}

template <class Operation> void TInterpolation2DimModel::Change(Operation operation) {
    try {
        operation();
    } catch (...) {
        emit Changed();
        throw;
    }
    emit Changed();
}

void TInterpolation2DimModel::Load() {
    const std::string stored = element->TextContent();
    TTable loaded = ParseTableText(TableOfStoredText(stored));
    // Header cells must be numbers. A number keeps its digits and is saved
    // with a full stop; a value cell that is not one keeps its text (it
    // counts as 0 and is reported) until the user changes it. The corner
    // means nothing and is dropped.
    loaded.At(0, 0).clear();
    for (int row = 0; row < loaded.RowCount; ++row)
        for (int col = row == 0 ? 1 : 0; col < loaded.ColCount; ++col) {
            std::string& cell = loaded.At(col, row);
            Extended value;
            if (ReadCell(cell, value))
                cell = NumberText::WithFullStop(cell, {".", ","});
            else if (row == 0 || col == 0)
                throw InvalidFloat(cell);
        }
    // A table written elsewhere may list its headers out of order: the cells
    // keep their headers (two headers of one number refuse the table).
    std::vector<Extended> xs, ys;
    std::vector<int> rowsFrom;
    const bool reordered = OrderTable(loaded, xs, ys, &rowsFrom);
    Change([&] {
        headersReordered = reordered;
        storedRows = std::move(rowsFrom);
        storedText = stored;
        ReplaceTable(std::move(loaded));
        if (table.ColCount > 1 && table.RowCount > 1) {
            Extended xMin, xMax, yMin, yMax;
            ReadCell(table.At(1, 0), xMin);
            ReadCell(table.At(table.ColCount - 1, 0), xMax);
            ReadCell(table.At(0, 1), yMax);
            ReadCell(table.At(0, table.RowCount - 1), yMin);
            axesRange = TAxesRange{xMin, xMax, yMin, yMax};
            TableChange(false);
        } else {
            buffer = MD2::TBuffer();
            unreadCells.clear();
        }
    });
}

QString TInterpolation2DimModel::DisplayText(int col, int row) const {
    return QString::fromStdString(NumberText::ShownStored(table.At(col, row)));
}

bool TInterpolation2DimModel::SetCell(int col, int row, const QString& text) {
    if (col < 1 || row < 1 || col >= table.ColCount || row >= table.RowCount) return false;
    Change([&] {
        Extended value;
        table.At(col, row) =
            NumberText::ParseTyped(text.toStdString(), value) ? NumberText::General(value) : std::string();
        emit TableChanged({TTableChange::Cells, col, col, row, row});
        TableChange(true);
    });
    return true;
}

bool TInterpolation2DimModel::SetCells(int col, int row, const std::vector<std::vector<QString>>& lines) {
    // The rectangle of value cells the block reaches.
    const int first = std::max(col, 1), firstRow = std::max(row, 1);
    int last = 0, lastRow = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const int r = row + int(line);
        if (r < 1 || r >= table.RowCount || lines[line].empty()) continue;
        const int c = std::min(col + int(lines[line].size()) - 1, table.ColCount - 1);
        if (c < first) continue;
        last = std::max(last, c);
        lastRow = r;
    }
    if (last < first || lastRow < firstRow) return false;
    Change([&] {
        for (int r = firstRow; r <= lastRow; ++r) {
            const std::vector<QString>& fields = lines[std::size_t(r - row)];
            for (int c = first; c <= last && c - col < int(fields.size()); ++c) {
                Extended value;
                table.At(c, r) = NumberText::ParseTyped(fields[std::size_t(c - col)].toStdString(), value)
                                     ? NumberText::General(value)
                                     : std::string();
            }
        }
        emit TableChanged({TTableChange::Cells, first, last, firstRow, lastRow});
        TableChange(true);
    });
    return true;
}

void TInterpolation2DimModel::AddX() {
    const int n = table.ColCount;
    std::string header = "0";
    if (n > 1) {
        Extended left;
        if (!ReadCell(table.At(n - 1, 0), left)) throw InvalidFloat(table.At(n - 1, 0));
        header = NumberText::General(left + 1);
        // Beyond 2^64 adding 1 gives the same number again.
        if (!(left + 1 > left)) throw DuplicateHeader('x', header);
    }
    Change([&] {
        ChangeTable({TTableChange::InsertColumns, n, n}, [&] {
            InsertColumn(table, n);
            table.At(n, 0) = header;
        });
        TableChange(true);
    });
}

void TInterpolation2DimModel::AddY() {
    const int n = table.RowCount;
    std::string header = "0";
    if (n > 1) {
        Extended above;
        if (!ReadCell(table.At(0, n - 1), above)) throw InvalidFloat(table.At(0, n - 1));
        header = NumberText::General(above - 1);
        if (!(above - 1 < above)) throw DuplicateHeader('y', header);
    }
    Change([&] {
        ChangeTable({TTableChange::InsertRows, n, n}, [&] {
            table.Cells.resize(table.Cells.size() + std::size_t(table.ColCount));
            ++table.RowCount;
            table.At(0, n) = header;
        });
        TableChange(true);
    });
}

bool TInterpolation2DimModel::DelX(int col) {
    if (col < 1 || col >= table.ColCount) return false;
    Change([&] {
        ChangeTable({TTableChange::RemoveColumns, col, col}, [&] { EraseColumn(table, col); });
        TableChange(true);
    });
    return true;
}

bool TInterpolation2DimModel::DelY(int row) {
    if (row < 1 || row >= table.RowCount) return false;
    Change([&] {
        ChangeTable({TTableChange::RemoveRows, row, row}, [&] {
            const auto first = table.Cells.begin() + std::ptrdiff_t(row) * table.ColCount;
            table.Cells.erase(first, first + table.ColCount);
            --table.RowCount;
        });
        TableChange(true);
    });
    return true;
}

std::optional<TInterpolation2DimModel::TGridSize>
TInterpolation2DimModel::ParseGridSize(const QString& text) {
    // Columns before the first "x", rows after the last one; b stays "x" while
    // no "x" has been seen. A capital X is no separator.
    QString a, b = QStringLiteral("x");
    for (const QChar ch : text) {
        if (ch == u' ') continue;
        if (ch == u'x')
            b.clear();
        else if (b == u"x")
            a += ch;
        else
            b += ch;
    }
    const std::optional<int> columns = ToInt(a), rows = ToInt(b);
    if (!columns || !rows) return std::nullopt;
    return TGridSize{*columns, *rows};
}

void TInterpolation2DimModel::GenRandom(TGridSize size, std::uint64_t seed) {
    if (size.Columns <= 0 || size.Rows <= 0) throw Exception("One grid dimension is empty!");
    const std::int64_t points = std::int64_t(size.Columns) * size.Rows;
    if (points > MaxRandomPoints)
        throw Exception("A random buffer of " + std::to_string(size.Columns) + " x " +
                        std::to_string(size.Rows) + " points is too large: at most " +
                        std::to_string(MaxRandomPoints) + " points are allowed.");
    Change([&] {
        MD2::TGrid grid;
        for (int i = 0; i < size.Columns; ++i)
            grid.axis[0].push_back(Extended(i));
        for (int j = size.Rows - 1; j >= 0; --j)
            grid.axis[1].push_back(-Extended(j));
        buffer.setGrid(grid, false, 0);
        // r = 64 random bits times 2^-64 is exact in Extended and below 1.
        std::mt19937_64 generator(seed);
        for (int j = 0; j < size.Rows; ++j)
            for (int i = 0; i < size.Columns; ++i) {
                const Extended r = Extended(generator()) * 0x1p-64L;
                buffer.setValue(Index(i, j), std::trunc(r * 1000) / 1000);
            }
        axesRange = TAxesRange{-0.5L, size.Columns - 0.5L, -size.Rows + 0.5L, 0.5L};
        UpdateTable(false);
        UpdateSpline(true);
    });
}

void TInterpolation2DimModel::KnotsMoved() {
    Change([&] {
        UpdateTable(true);
        UpdateSpline(true);
    });
}

void TInterpolation2DimModel::SetSettings(const TSettings2D& settings) {
    if (BoundaryIndex(Boundaries2D(), settings.Boundary) < 0) throw Exception("Unknown bordary!");
    TSettings2D taken = settings;
    taken.OrderX = std::min<std::uint8_t>(taken.OrderX, TSettings2D::MaxOrder);
    taken.OrderY = std::min<std::uint8_t>(taken.OrderY, TSettings2D::MaxOrder);
    if (taken == settings_) return;
    const bool rebuild = taken.Boundary != settings_.Boundary;
    Change([&] {
        taken.Store(*element);
        settings_ = taken;
        if (derivation) {
            derivation->dx = settings_.OrderX;
            derivation->dy = settings_.OrderY;
        }
        if (rebuild) UpdateSpline(true);
    });
    emit SettingsChanged();
}

bool TInterpolation2DimModel::OrderTable(TTable& ordered, std::vector<Extended>& xs,
                                         std::vector<Extended>& ys, std::vector<int>* rowsFrom) const {
    xs.clear();
    ys.clear();
    if (rowsFrom) rowsFrom->clear();
    for (int col = 1; col < ordered.ColCount; ++col) {
        Extended& x = xs.emplace_back();
        if (!ReadCell(ordered.At(col, 0), x)) throw InvalidFloat(ordered.At(col, 0));
    }
    std::vector<Extended> downwards; // the rows run from the largest y down
    for (int row = 1; row < ordered.RowCount; ++row) {
        Extended& y = downwards.emplace_back();
        if (!ReadCell(ordered.At(0, row), y)) throw InvalidFloat(ordered.At(0, row));
        y = -y;
    }
    const std::vector<std::size_t> cols = SortingOrder(xs, ordered, true);
    const std::vector<std::size_t> rows = SortingOrder(downwards, ordered, false);
    for (std::size_t k = rows.size(); k-- > 0;)
        ys.push_back(-downwards[rows[k]]);
    const auto inPlace = [](const std::vector<std::size_t>& order) {
        for (std::size_t k = 0; k < order.size(); ++k)
            if (order[k] != k) return false;
        return true;
    };
    if (inPlace(cols) && inPlace(rows)) return false;
    std::vector<Extended> sortedXs;
    for (const std::size_t col : cols)
        sortedXs.push_back(xs[col]);
    xs = std::move(sortedXs);
    // Every cell goes with its headers: (col, row) comes from the column and
    // the row that held those headers.
    TTable moved = ordered;
    for (int row = 0; row < ordered.RowCount; ++row)
        for (int col = 0; col < ordered.ColCount; ++col)
            moved.At(col, row) = ordered.At(col == 0 ? 0 : int(cols[std::size_t(col - 1)]) + 1,
                                            row == 0 ? 0 : int(rows[std::size_t(row - 1)]) + 1);
    ordered = std::move(moved);
    if (rowsFrom) {
        rowsFrom->push_back(0);
        for (const std::size_t row : rows)
            rowsFrom->push_back(int(row) + 1);
    }
    return true;
}

void TInterpolation2DimModel::TableChange(bool save) {
    // Header numbers first: a bad one leaves the buffer as it was.
    std::vector<Extended> xs, ys;
    if (TTable ordered = table; OrderTable(ordered, xs, ys)) ReplaceTable(std::move(ordered));
    MD2::TGrid grid;
    grid.axis[0] = std::move(xs);
    grid.axis[1] = std::move(ys);
    buffer.setGrid(grid, true, 0);
    // The table is in the knots' order now: cell (i + 1, ny - j) is (x_i, y_j).
    // A cell that holds text but no number (only a stored one can) keeps it
    // and is reported.
    const int nx = grid.count(0), ny = grid.count(1);
    unreadCells.clear();
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const std::string& cell = table.At(i + 1, ny - j);
            Extended value = 0;
            if (!ReadCell(cell, value) && !cell.empty()) unreadCells.push_back({i + 1, ny - j});
            buffer.setValue(Index(i, j), value);
        }
    std::sort(unreadCells.begin(), unreadCells.end(), [](const TCell& a, const TCell& b) {
        return std::pair(a.Row, a.Col) < std::pair(b.Row, b.Col);
    });
    UpdateSpline(save);
}

void TInterpolation2DimModel::UpdateTable(bool knotsOnly) {
    const MD2::TGrid& grid = buffer.getGrid();
    const int nx = grid.count(0), ny = grid.count(1);
    // After a drag only the knots moved: the value cells already mirror the
    // buffer when the table has its shape and no empty cell or text that is
    // not a number (which the buffer holds as 0).
    const auto mirrored = [&] {
        if (table.ColCount != nx + 1 || table.RowCount != ny + 1 || !unreadCells.empty()) return false;
        for (int row = 1; row < table.RowCount; ++row)
            for (int col = 1; col < table.ColCount; ++col)
                if (table.At(col, row).empty()) return false;
        return true;
    };
    const auto writeHeaders = [&](TTable& target) {
        for (int i = 0; i < nx; ++i)
            target.At(i + 1, 0) = NumberText::General(grid.get(0, i));
        for (int j = 0; j < ny; ++j)
            target.At(0, j + 1) = NumberText::General(grid.get(1, ny - 1 - j));
    };
    if (knotsOnly && mirrored()) {
        // A drag step: only the header cells change.
        writeHeaders(table);
        emit TableChanged({TTableChange::Cells, 1, nx, 0, 0});
        emit TableChanged({TTableChange::Cells, 0, 0, 1, ny});
        return;
    }
    TTable fresh;
    fresh.ColCount = nx + 1;
    fresh.RowCount = ny + 1;
    fresh.Cells.assign(std::size_t(nx + 1) * std::size_t(ny + 1), std::string());
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            fresh.At(i + 1, ny - j) = ValueText(buffer.getValue(Index(i, j)));
    writeHeaders(fresh);
    unreadCells.clear();
    ReplaceTable(std::move(fresh));
}

bool TInterpolation2DimModel::LargeBuild() const {
    const MD2::TGrid& grid = buffer.getGrid();
    return std::int64_t(grid.count(0)) * grid.count(1) >= AsyncGridPoints;
}

namespace {

// A spline built from a snapshot, and what the build reports.
struct TSplineOutcome {
    std::unique_ptr<Spline::TBicubicC2> spline; // null: the spline keeps its state
    QString errorText;
};

// Splines of grids up to this many points are kept after they left the
// spline map, and the next build fills one again: a build into memory in
// use is several times faster than into new memory (a 300 x 300 spline
// holds some 18 MB).
constexpr std::int64_t SparePoints = 250'000;

// The largest distance of the spline from its grid values, from whole rows
// of the spline at its knots (bit for bit its values there), spread over
// the numeric pool.
TKnotMiss GridMiss(const MD2::TBuffer& source, const Spline::TBicubicC2& spline) {
    const MD2::TGrid& knots = source.getGrid();
    const std::size_t nx = std::size_t(knots.count(0)), ny = std::size_t(knots.count(1));
    const std::vector<Extended>& xs = knots.axis[0];
    const std::vector<Extended>& ys = knots.axis[1];
    std::vector<Extended> fitted(nx * ny);
    Parallel::forEach(ny, 16, [&](std::size_t begin, std::size_t end) {
        spline.derivativeRows(0, 0, xs, std::span(ys).subspan(begin, end - begin),
                              std::span(fitted).subspan(begin * nx, (end - begin) * nx));
    });
    return KnotMissOfValues(
        nx * ny,
        [&](std::size_t i) {
            MD2::TIndex index;
            index[0] = int(i % nx);
            index[1] = int(i / nx);
            return source.getValue(index);
        },
        [&](std::size_t i) { return fitted[i]; });
}

// Builds a spline of `boundary` from source into `into` (a spare spline, or
// null: a new one). A failed build is discarded as the tab discards the
// errors of its spline: a spline that got as far as taking the knots
// replaces the one on show all the same (it holds the knots of the table,
// its cells what the failure left), else the spline stays. A cancelled
// build leaves the spline as it was.
TSplineOutcome BuildSpline(const MD2::TBuffer& source, Spline::TBoundary boundary, TBuildControl& control,
                           std::unique_ptr<Spline::TBicubicC2> into) {
    TSplineOutcome outcome;
    auto fresh = into ? std::move(into) : std::make_unique<Spline::TBicubicC2>();
    fresh->boundary = boundary;
    fresh->control = &control;
    const MD2::TGrid& grid = source.getGrid();
    try {
        fresh->interpolate(source, grid);
        control.checkCancelled();
        const TKnotMiss miss = GridMiss(source, *fresh);
        if (!miss.within()) outcome.errorText = KnotMissMessage(miss.largest);
        outcome.spline = std::move(fresh);
    } catch (const std::bad_alloc&) {
        outcome.errorText = "The grid is too large: the spline needs more memory than there is!";
    } catch (const std::exception&) {
        if (control.isCancelled())
            outcome.errorText = "The spline computation was cancelled: the spline shows an earlier table.";
        else if (fresh->getKnots().count(0) == grid.count(0) && fresh->getKnots().count(1) == grid.count(1))
            outcome.spline = std::move(fresh);
    }
    if (outcome.spline) outcome.spline->control = nullptr;
    return outcome;
}

} // namespace

void TInterpolation2DimModel::UpdateSpline(bool save) {
    if (!derivation) {
        derivation = std::make_unique<TDerivationPaint>();
        derivation->dx = settings_.OrderX;
        derivation->dy = settings_.OrderY;
    }
    const Spline::TBoundary boundary = settings_.Boundary;
    // The table is saved at once, whatever becomes of the build.
    if (save) Save();
    // The build reads its own copy of the buffer and makes a new spline; the
    // commit swaps it into the wrapper, which the spline map holds.
    const auto source = std::make_shared<const MD2::TBuffer>(buffer);
    // The spare goes with the request; a request dropped unbuilt frees it.
    const auto into = std::make_shared<std::unique_ptr<Spline::TBicubicC2>>(std::move(spare));
    submitting = true;
    recomputation.Submit(
        [this, source, boundary, into](TBuildControl& control) -> TRecomputation::TCommit {
            auto outcome =
                std::make_shared<TSplineOutcome>(BuildSpline(*source, boundary, control, std::move(*into)));
            return [this, outcome] {
                if (outcome->spline) {
                    std::swap(derivation->spline, outcome->spline);
                    const MD2::TGrid& knots = outcome->spline->getKnots();
                    if (std::int64_t(knots.count(0)) * knots.count(1) <= SparePoints)
                        spare = std::move(outcome->spline);
                }
                errorText = outcome->errorText;
                // A build here is announced by the operation that asked for it.
                if (!submitting) emit SplineChanged();
            };
        },
        LargeBuild());
    submitting = false;
}

QString TInterpolation2DimModel::CellProblem(const TCell& cell) const {
    const auto shown = [this](int col, int row) {
        return QString::fromStdString(NumberText::ShownStored(table.At(col, row)));
    };
    QString text = QString::fromStdString(table.At(cell.Col, cell.Row));
    constexpr qsizetype MaxShown = 40;
    if (text.size() > MaxShown) text = text.left(MaxShown) + QStringLiteral("…");
    return QStringLiteral("Cell x=%1, y=%2: \"%3\" is not a number; it counts as 0.")
        .arg(shown(cell.Col, 0), shown(0, cell.Row), text);
}

std::vector<TInterpolation2DimModel::TStoredProblem> TInterpolation2DimModel::StoredProblems() const {
    std::vector<TStoredProblem> problems;
    problems.reserve(unreadCells.size());
    // Rows as the stored text holds them, which loading may have put in order.
    for (const TCell& cell : unreadCells)
        problems.push_back(
            {storedRows.empty() ? cell.Row : storedRows[std::size_t(cell.Row)], CellProblem(cell)});
    return problems;
}

QString TInterpolation2DimModel::StoredProblemsText() const {
    if (unreadCells.empty()) return {};
    QString text = CellProblem(unreadCells.front());
    if (unreadCells.size() > 1)
        text += QStringLiteral(" %1 more cells hold stored text that is not a number.")
                    .arg(unreadCells.size() - 1);
    return text;
}

void TInterpolation2DimModel::Save() {
    storedText = StoredTableText(table);
    element->SetTextContent(storedText);
    // The text content as the element gives it back (it drops what the text
    // store does not keep).
    storedText = element->TextContent();
    storedRows.clear(); // the stored text has the table's order now
}

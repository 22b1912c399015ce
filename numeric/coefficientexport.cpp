/*
 * Writes the polynomial coefficients of an interpolant as CSV or JSON text, one record per cell,
 * for a one-dimensional set of pieces and for a table of bicubic patches. Each exporter builds one
 * string in a single pass: a statement of the basis, then the cells in order. Numbers go through
 * one formatter, which the JSON side wraps so that values JSON cannot hold become strings. For a
 * bicubic spline the table fixes its cell counts on construction, and the exporters then copy one
 * patch at a time out of the spline, so a cell that fails raises from the middle of an export and
 * no partial text is returned.
 */
#include "numeric/coefficientexport.h"

#include "base/numbertext.h"
#include "numeric/splines.h"

#include <cmath>

namespace Analysis {

namespace {

std::string number(Extended v, TNumberForm form) {
    return form == TNumberForm::Hex ? NumberText::Hex(v) : NumberText::Digits21(v);
}

// A JSON value: a number, or a string for the hexadecimal form and for the
// values JSON has no number for.
std::string jsonNumber(Extended v, TNumberForm form) {
    if (form == TNumberForm::Hex || !std::isfinite(v)) return "\"" + number(v, form) + "\"";
    return number(v, form);
}

// "[a, b, ...]" of values[0 .. count - 1].
template <class Value> std::string jsonList(std::size_t count, const Value& value, TNumberForm form) {
    // A count of 0 gives "[]"; the separator goes before every value but the first, so none
    // trails.
    std::string out = "[";
    for (std::size_t k = 0; k < count; ++k)
        out += (k ? ", " : "") + jsonNumber(value(k), form);
    return out + "]";
}

// The text goes unescaped into a JSON string and onto a single CSV comment line, so it must stay
// free of quotes, backslashes and line breaks.
std::string oneDimensionalBasis(const TPieces& pieces) {
    const std::string degree = std::to_string(pieces.degree());
    std::string basis = "f(x) = sum of c_k (x - origin)^k, k = 0.." + degree + ", for from <= x <= to";
    if (pieces.periodic()) basis += "; periodic: f(x + (last to - first from)) = f(x)";
    return basis;
}

constexpr const char* TwoDimensionalBasis =
    "f(x, y) = sum of a_pq (x - x_origin)^p (y - y_origin)^q, p, q = 0..3, "
    "for x_from <= x <= x_to, y_from <= y <= y_to";

} // namespace

// The counts are taken here once, while patch() reads the knots afresh, so a table made before the
// knots change no longer matches its spline.
TPatchTable::TPatchTable(const Spline::TBicubicC2& spline) : spline_(spline) {
    const auto& knots = spline.getKnots();
    const auto cellsAlong = [&knots](int d) -> std::size_t {
        const std::size_t count = knots.axis[d].size();
        // Five knots bound 4 cells; a single knot still counts as one cell, of zero width; no
        // knots give none.
        return count >= 2 ? count - 1 : count;
    };
    columns_ = cellsAlong(0);
    rows_ = cellsAlong(1);
    // An empty axis leaves no cells at all, so both counts become 0 rather than one of them
    // promising columns or rows that hold nothing.
    if (columns_ == 0 || rows_ == 0) columns_ = rows_ = 0;
}

// Needs column < columns() and row < rows(); the knot lookups below do not check the indices.
TPatch TPatchTable::patch(std::size_t column, std::size_t row) const {
    Multidimensional<MD2d, Extended>::TIndex index;
    index[0] = static_cast<std::int32_t>(column);
    index[1] = static_cast<std::int32_t>(row);
    // The cast yields null both for an absent piece and for one of another type, so the one test
    // below covers both.
    const auto* cell = dynamic_cast<const Spline::TBicubicC2::TSplPoly*>(spline_.getPiece(index));
    if (!cell) throw Exception("Not a piecewise polynomial!");
    const auto& axis = spline_.getKnots().axis;
    const auto upper = [](const std::vector<Extended>& knots, std::size_t i) {
        // With a single knot the upper bound is that knot itself, so from and to are equal.
        return knots[knots.size() >= 2 ? i + 1 : i];
    };
    TPatch patch;
    patch.xFrom = axis[0][column];
    patch.xTo = upper(axis[0], column);
    patch.yFrom = axis[1][row];
    patch.yTo = upper(axis[1], row);
    const MD2d origin = cell->origin();
    patch.xOrigin = origin[0];
    patch.yOrigin = origin[1];
    patch.coefficients.resize(16);
    // The flat index is 4 p + q: k = 6 is the coefficient with p = 1, q = 2.
    for (int k = 0; k < 16; ++k)
        patch.coefficients[k] = cell->coefficient(k);
    return patch;
}

std::string coefficientsCsv(const TPieces& pieces, TNumberForm form) {
    std::string out = "# " + oneDimensionalBasis(pieces) + "\nfrom,to,origin";
    // The degree is inclusive: a cubic gets the four columns c0 to c3, and each row below runs
    // over the same range to stay aligned with them.
    for (std::size_t k = 0; k <= pieces.degree(); ++k)
        out += ",c" + std::to_string(k);
    out += '\n';
    for (std::size_t cell = 0; cell < pieces.pieceCount(); ++cell) {
        out += number(pieces.pieceFrom(cell), form) + ',' + number(pieces.pieceTo(cell), form) + ',' +
               number(pieces.origin(cell), form);
        for (std::size_t k = 0; k <= pieces.degree(); ++k)
            out += ',' + number(pieces.coefficient(cell, k), form);
        out += '\n';
    }
    return out;
}

std::string coefficientsJson(const TPieces& pieces, TNumberForm form) {
    std::string out = "{\n  \"basis\": \"" + oneDimensionalBasis(pieces) +
                      "\",\n  \"degree\": " + std::to_string(pieces.degree()) +
                      ",\n  \"periodic\": " + (pieces.periodic() ? "true" : "false") + ",\n  \"pieces\": [";
    for (std::size_t cell = 0; cell < pieces.pieceCount(); ++cell) {
        // The comma comes before each piece except the first, since JSON allows none after the
        // last; without pieces the array is just empty.
        out += std::string(cell ? "," : "") + "\n    {\"from\": " + jsonNumber(pieces.pieceFrom(cell), form) +
               ", \"to\": " + jsonNumber(pieces.pieceTo(cell), form) +
               ", \"origin\": " + jsonNumber(pieces.origin(cell), form) + ", \"c\": " +
               jsonList(
                   pieces.degree() + 1, [&](std::size_t k) { return pieces.coefficient(cell, k); }, form) +
               "}";
    }
    return out + "\n  ]\n}\n";
}

std::string coefficientsCsv(const TPatchTable& table, TNumberForm form) {
    std::string out = std::string("# ") + TwoDimensionalBasis + "\nx_from,x_to,y_from,y_to,x_origin,y_origin";
    // The names run a00, a01, a02, a03, a10 and so on, q fastest, which is the order in which the
    // flat coefficients are written below. One digit per index keeps them unambiguous at degree 3.
    for (std::size_t p = 0; p <= table.degreeX(); ++p)
        for (std::size_t q = 0; q <= table.degreeY(); ++q)
            out += ",a" + std::to_string(p) + std::to_string(q);
    out += '\n';
    for (std::size_t row = 0; row < table.rows(); ++row)
        for (std::size_t column = 0; column < table.columns(); ++column) {
            const TPatch patch = table.patch(column, row);
            out += number(patch.xFrom, form) + ',' + number(patch.xTo, form) + ',' +
                   number(patch.yFrom, form) + ',' + number(patch.yTo, form) + ',' +
                   number(patch.xOrigin, form) + ',' + number(patch.yOrigin, form);
            for (const Extended& coefficient : patch.coefficients)
                out += ',' + number(coefficient, form);
            out += '\n';
        }
    return out;
}

std::string coefficientsJson(const TPatchTable& table, TNumberForm form) {
    // Length of one inner list: the flat coefficients are cut into lists of 4, so that a[p][q] in
    // the output is coefficients[4 p + q].
    const std::size_t perRow = table.degreeY() + 1;
    std::string out = std::string("{\n  \"basis\": \"") + TwoDimensionalBasis + "\",\n  \"degree\": [" +
                      std::to_string(table.degreeX()) + ", " + std::to_string(table.degreeY()) +
                      "],\n  \"cells\": [";
    // A flag, because the separator depends on the position across both loops and not on row or
    // column alone.
    bool first = true;
    for (std::size_t row = 0; row < table.rows(); ++row)
        for (std::size_t column = 0; column < table.columns(); ++column) {
            const TPatch patch = table.patch(column, row);
            out += std::string(first ? "" : ",") + "\n    {\"x\": [" + jsonNumber(patch.xFrom, form) + ", " +
                   jsonNumber(patch.xTo, form) + "], \"y\": [" + jsonNumber(patch.yFrom, form) + ", " +
                   jsonNumber(patch.yTo, form) + "], \"origin\": [" + jsonNumber(patch.xOrigin, form) + ", " +
                   jsonNumber(patch.yOrigin, form) + "], \"a\": [";
            for (std::size_t p = 0; p <= table.degreeX(); ++p)
                out += (p ? ", " : "") +
                       jsonList(
                           perRow, [&](std::size_t q) { return patch.coefficients[p * perRow + q]; }, form);
            out += "]}";
            first = false;
        }
    return out + "\n  ]\n}\n";
}

} // namespace Analysis

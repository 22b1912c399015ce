// The coefficients of an interpolant as text for other programs: for a
// one-dimensional piecewise polynomial each piece's interval, origin and
// coefficients c_k of (x - origin)^k; for a two-dimensional one each cell's
// rectangle, origin (its lower corner) and coefficients a_pq of
// (x - x_origin)^p (y - y_origin)^q. CSV (a comment line stating the basis,
// then a header row) or JSON, every number with 21 significant digits (it
// reads back as the same Extended) or as its exact bits in hexadecimal, all
// through NumberText: the same text on every machine and in every locale.
// Re-evaluated with the powers accumulated term by term, in the order the
// pieces themselves do it, the coefficients give f bit for bit.
#pragma once

#include "numeric/pieces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Spline {
class TBicubicC2;
}

namespace Analysis {

enum class TNumberForm : std::uint8_t {
    Digits21, // "0.383111543062200956872"; JSON numbers
    Hex,      // "0xc.42732385830fec4p-5"; JSON strings
};

// One cell of a two-dimensional piecewise polynomial: on [xFrom, xTo] x
// [yFrom, yTo] the sum of coefficients[p (degreeY + 1) + q] (x - xOrigin)^p
// (y - yOrigin)^q.
struct TPatch {
    Extended xFrom = 0, xTo = 0, yFrom = 0, yTo = 0, xOrigin = 0, yOrigin = 0;
    std::vector<Extended> coefficients;
};

// The cells of a bicubic spline, read one at a time from it (it must outlive
// the table): degree 3 in x and in y, coefficient p (degreeY + 1) + q = 4 p +
// q as the spline's own cells hold them.
class TPatchTable {
public:
    explicit TPatchTable(const Spline::TBicubicC2& spline);

    // Cells along x and along y (one along an axis of one knot).
    std::size_t columns() const { return columns_; }
    std::size_t rows() const { return rows_; }
    static constexpr std::size_t degreeX() { return 3; }
    static constexpr std::size_t degreeY() { return 3; }
    // Raises "Not a piecewise polynomial!" for a cell without its piece (a
    // spline not built since its knots changed).
    TPatch patch(std::size_t column, std::size_t row) const;

private:
    const Spline::TBicubicC2& spline_;
    std::size_t columns_ = 0, rows_ = 0;
};

std::string coefficientsCsv(const TPieces& pieces, TNumberForm form);
std::string coefficientsJson(const TPieces& pieces, TNumberForm form);
// Cells row after row, x fastest.
std::string coefficientsCsv(const TPatchTable& table, TNumberForm form);
std::string coefficientsJson(const TPatchTable& table, TNumberForm form);

} // namespace Analysis

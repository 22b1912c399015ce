// Dense vectors and row-major matrices in Extended, and one solver for square
// systems A x = b by Gaussian elimination with row sorting. The solver follows a
// fixed order of operations (results are reproducible bit for bit) and has no
// tolerance: only an exactly zero pivot is refused.
#pragma once

#include "multidim.h"

#include <array>
#include <cstdint>
#include <vector>

// Dynamic array of Extended, indexed from 0.
using TVector = std::vector<Extended>;

// Row-major matrix: element (r, c) is data[r * cols + c]. A value type; init
// sizes it, done empties it.
struct TMatrix {
    TVector data;
    std::int32_t rows = 0;
    std::int32_t cols = 0;

    TMatrix() = default;
    TMatrix(std::int32_t rowCount, std::int32_t colCount, int mode = 0) { init(rowCount, colCount, mode); }

    // Sizes the matrix to rowCount x colCount; new elements are 0, existing ones
    // keep their value. mode 1 zeroes every element, mode 2 makes it the identity
    // (on the leading square part when there are more rows than columns).
    // Raises "Empty Matrix!" for a size that is not positive.
    void init(std::int32_t rowCount, std::int32_t colCount, int mode = 0);
    void done();

    void setElement(std::int32_t row, std::int32_t col, Extended value) {
        data[static_cast<std::size_t>(row) * cols + col] = value;
    }
    Extended& at(std::int32_t row, std::int32_t col) {
        return data[static_cast<std::size_t>(row) * cols + col];
    }
    Extended at(std::int32_t row, std::int32_t col) const {
        return data[static_cast<std::size_t>(row) * cols + col];
    }
    void swapRows(std::int32_t a, std::int32_t b);
};

namespace LinAlg {

// Solves A x = b. A and b are transformed in place (A ends upper triangular, b
// the matching right side); x is replaced by the solution. Before eliminating
// column k the remaining rows are sorted by non-increasing |A[i][k]| (a
// selection sort by exchanges), and elimination of that column stops at the
// first row with an exact zero there. Raises "Matrix is not quadratic!",
// "Vector size does not fit matrix size!", "System cannot be solved due to
// linear dependency at diagonal element k!", "System cannot be solved due to
// a NaN in the matrix or the right side!" and, when the arithmetic itself
// produces a NaN in the pivot column (infinite entries), "System cannot be
// solved due to a NaN in column k!" (a NaN has no magnitude to sort by).
// Infinite entries are otherwise passed through the arithmetic. On failure x
// is empty. Allocates nothing for systems up to 16 x 16 beyond sizing x.
void solve(TMatrix& A, TVector& x, TVector& b);

// A 16 x 16 system held by value (row-major a), for callers that solve many
// small systems without touching the heap.
struct TSystem16 {
    static constexpr std::int32_t Size = 16;
    std::array<Extended, Size * Size> a;
    std::array<Extended, Size> b;
    std::array<Extended, Size> x;
};

// The same elimination, the same bits and the same errors as solve(TMatrix&,
// TVector&, TVector&) on the system's a and b; x receives the solution.
void solve(TSystem16& system);

// What the elimination of one 16 x 16 matrix does to a right side, recorded
// by solve(system, record): the row exchanges of every step, the multipliers
// and pivots, and the upper triangle for the back substitution. The matrix
// part of the elimination does not depend on b, so replaying the record on
// another right side gives the bits solve would give for that matrix with it.
struct TFactored16 {
    static constexpr std::int32_t Size = TSystem16::Size;
    // exchanged[k][r]: the row that step k exchanged with row r (r itself
    // when none), r = k .. Size - 2.
    std::array<std::array<std::int8_t, Size>, Size> exchanged;
    // How many rows below the pivot step k eliminated.
    std::array<std::int8_t, Size> eliminatedRows;
    // Bit j of upperColumns[k]: element (k, j) of the upper triangle is not 0.
    std::array<std::uint16_t, Size> upperColumns;
    // At and above the diagonal the transformed matrix; below it, at [i, k],
    // the column-k entry of row i when step k eliminated it.
    std::array<Extended, Size * Size> factors;
};

// solve(system), and on success the record of the elimination; on failure
// the record is unspecified.
void solve(TSystem16& system, TFactored16& record);

// solve(system) and solve(system, record) for x alone: the same bits of x,
// the same transformed b, the same record and the same errors, while a is
// left in an unspecified state. Spares the work whose results only a shows (the
// eliminated column below each pivot, the final order of the rows) and the
// operations that cannot change x (quotients no row uses, products with
// zeros in the back substitution).
void solveForX(TSystem16& system);
void solveForX(TSystem16& system, TFactored16& record);

// x := the solution for right side b (changed in place, as solve changes it)
// with the recorded elimination: the bits solve gives for the recorded matrix
// and b. Raises the NaN message of solve for a NaN in b.
void solveRecorded(const TFactored16& record, std::array<Extended, TSystem16::Size>& b,
                   std::array<Extended, TSystem16::Size>& x);

// A TFactored16 in the order a replay reads it, keeping only what the replay
// uses: for each step the pivot row, the rows it eliminated and their
// multipliers, and the upper triangle's elements that are not zero, as
// 10-byte values. About 1.8 KB for the cell systems of the bicubic spline
// (the full record takes 4.5 KB), read front to back.
class TCompactFactored16 {
public:
    static constexpr std::int32_t Size = TFactored16::Size;

    // Takes the record made by a solve; replaces what was held.
    void assign(const TFactored16& record);
    bool empty() const { return data.empty(); }
    // solveRecorded with the record assigned last: the same bits of x and b
    // and the same error.
    void solve(std::array<Extended, Size>& b, std::array<Extended, Size>& x) const;

private:
    // Per step k: the pivot's row of b, the count of eliminated rows, then
    // their rows of b; the upper masks; then the values: per step the pivot
    // and the multipliers, then per row from the last up the upper elements
    // right of the diagonal that are not zero.
    std::vector<unsigned char> data;
};

} // namespace LinAlg

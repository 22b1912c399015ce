// Dense vectors and row-major matrices in Extended, and one solver for square
// systems A x = b by Gaussian elimination with row sorting. The solver follows a
// fixed order of operations (results are reproducible bit for bit) and has no
// tolerance: only an exactly zero pivot is refused.
#pragma once

#include "numeric/multidim.h"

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

} // namespace LinAlg

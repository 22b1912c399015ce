#include "linearalgebra.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

void TMatrix::init(std::int32_t rowCount, std::int32_t colCount, int mode) {
    if (rowCount <= 0 || colCount <= 0) throw Exception("Empty Matrix!");
    rows = rowCount;
    cols = colCount;
    data.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0L);
    if (mode == 1 || mode == 2) std::fill(data.begin(), data.end(), 0.0L);
    if (mode == 2)
        for (std::int32_t i = std::min(rows, cols) - 1; i >= 0; --i)
            setElement(i, i, 1.0L);
}

void TMatrix::done() {
    data.clear();
    data.shrink_to_fit();
    rows = 0;
    cols = 0;
}

void TMatrix::swapRows(std::int32_t a, std::int32_t b) {
    if (a == b) return;
    Extended* rowA = &data[static_cast<std::size_t>(a) * cols];
    Extended* rowB = &data[static_cast<std::size_t>(b) * cols];
    std::swap_ranges(rowA, rowA + cols, rowB);
}

namespace LinAlg {

void solve(TMatrix& A, TVector& x, TVector& b) {
    x.clear();
    if (A.rows != A.cols) throw Exception("Matrix is not quadratic!");
    if (static_cast<std::int64_t>(b.size()) != A.rows)
        throw Exception("Vector size does not fit matrix size!");
    const std::int32_t n = A.rows;
    for (std::int32_t k = 0; k < n; ++k) {
        // Selection sort of rows k.. by |A[i][k]|; the strict comparison keeps
        // the earlier row first among equal magnitudes.
        for (std::int32_t r = k; r <= n - 2; ++r) {
            std::int32_t p = r;
            for (std::int32_t i = r + 1; i < n; ++i)
                if (std::abs(A.at(p, k)) < std::abs(A.at(i, k))) p = i;
            if (p != r) {
                A.swapRows(r, p);
                std::swap(b[r], b[p]);
            }
        }
        const Extended pivot = A.at(k, k);
        if (pivot == 0.0L)
            throw Exception("System cannot be solved due to linear dependency at diagonal element " +
                            std::to_string(k) + "!");
        for (std::int32_t i = k + 1; i < n; ++i) {
            // Sorted: once a zero appears in column k, all rows below have one.
            if (A.at(i, k) == 0.0L) break;
            b[i] = b[i] - (b[k] / pivot) * A.at(i, k);
            // Right to left, so the multiplier's factor A[i][k] changes last.
            for (std::int32_t j = n - 1; j >= k; --j)
                A.at(i, j) = A.at(i, j) - (A.at(k, j) / pivot) * A.at(i, k);
        }
    }
    x.resize(b.size());
    for (std::int32_t k = n - 1; k >= 0; --k) {
        Extended s = 0.0L;
        for (std::int32_t j = k + 1; j < n; ++j)
            s = x[j] * A.at(k, j) + s;
        x[k] = (b[k] - s) / A.at(k, k);
    }
}

} // namespace LinAlg

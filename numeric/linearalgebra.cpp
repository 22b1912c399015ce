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
    const std::size_t width = static_cast<std::size_t>(n);
    // Row exchanges permute row pointers; the rows are laid out in their final
    // order once, at the end or before an error leaves. Every element sees the
    // same operations as with physical exchanges.
    std::vector<Extended*> row(width);
    for (std::int32_t r = 0; r < n; ++r)
        row[r] = &A.data[r * width];
    auto settleRows = [&] {
        TVector ordered(A.data.size());
        for (std::int32_t r = 0; r < n; ++r)
            std::copy(row[r], row[r] + n, &ordered[r * width]);
        A.data = std::move(ordered);
    };
    // Row k does not change while column k is eliminated, so each quotient
    // A[k][j] / A[k][k] is formed once and reused for every row below: the same
    // operations on the same operands as forming it row by row.
    TVector quotient(width), magnitude(width);
    for (std::int32_t k = 0; k < n; ++k) {
        // Selection sort of rows k.. by |A[i][k]|: for each position the first
        // row of largest magnitude is exchanged into it. The magnitudes are
        // exact, so they are taken once and travel with their rows.
        for (std::int32_t i = k; i < n; ++i)
            magnitude[i] = std::abs(row[i][k]);
        for (std::int32_t r = k; r <= n - 2; ++r) {
            std::int32_t p = r;
            for (std::int32_t i = r + 1; i < n; ++i)
                if (magnitude[p] < magnitude[i]) p = i;
            if (p != r) {
                std::swap(row[r], row[p]);
                std::swap(magnitude[r], magnitude[p]);
                std::swap(b[r], b[p]);
            }
        }
        const Extended* pivotRow = row[k];
        const Extended pivot = pivotRow[k];
        if (pivot == 0.0L) {
            settleRows();
            throw Exception("System cannot be solved due to linear dependency at diagonal element " +
                            std::to_string(k) + "!");
        }
        for (std::int32_t j = k; j < n; ++j)
            quotient[j] = pivotRow[j] / pivot;
        const Extended rhsQuotient = b[k] / pivot;
        for (std::int32_t i = k + 1; i < n; ++i) {
            Extended* target = row[i];
            const Extended factor = target[k];
            // Sorted: once a zero appears in column k, all rows below have one.
            if (factor == 0.0L) break;
            b[i] = b[i] - rhsQuotient * factor;
            // Right to left, so the multiplier's factor A[i][k] changes last.
            for (std::int32_t j = n - 1; j >= k; --j)
                target[j] = target[j] - quotient[j] * factor;
        }
    }
    x.resize(b.size());
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const Extended* source = row[k];
        Extended s = 0.0L;
        for (std::int32_t j = k + 1; j < n; ++j)
            s = x[j] * source[j] + s;
        x[k] = (b[k] - s) / source[k];
    }
    settleRows();
}

} // namespace LinAlg

#include "numeric/linearalgebra.h"

#include "base/buildcontrol.h"
#include "base/packedextended.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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

namespace {

// |v| as an unsigned key that orders like |v| for every value that is not a
// NaN: the 15 exponent bits above the 64 significand bits (subnormals have
// exponent 0 and the integer bit clear, so they continue the normal range
// downwards). Comparing keys is exact and keeps the values out of the
// floating-point unit, where loading and storing 80-bit values is slow.
struct TMagnitude {
    std::uint16_t exponent;
    std::uint64_t significand;
    bool operator<(const TMagnitude& o) const {
        return exponent < o.exponent || (exponent == o.exponent && significand < o.significand);
    }
    bool isNaN() const { return exponent == 0x7FFF && (significand << 1) != 0; }
    bool isZero() const { return exponent == 0 && significand == 0; }
};

TMagnitude magnitudeOf(const Extended& v) {
    TMagnitude m;
    std::memcpy(&m.significand, &v, sizeof m.significand);
    std::memcpy(&m.exponent, reinterpret_cast<const char*>(&v) + sizeof m.significand, sizeof m.exponent);
    m.exponent &= 0x7FFF;
    return m;
}

bool signBit(const Extended& v) {
    std::uint16_t signExponent;
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&v) + sizeof(std::uint64_t),
                sizeof signExponent);
    return (signExponent & 0x8000) != 0;
}

bool isNegativeZero(const Extended& v) {
    const TMagnitude m = magnitudeOf(v);
    return m.exponent == 0 && m.significand == 0 && signBit(v);
}

// Scratch of one elimination; on the stack for the small systems of the
// splines (N > 0 fixes the size at compile time), on the heap beyond.
constexpr std::int32_t StackLimit = 16;

std::string dependencyMessage(std::int32_t k) {
    return "System cannot be solved due to linear dependency at diagonal element " + std::to_string(k) + "!";
}

// x from the upper triangle of the rows row[0 .. n-1] and the transformed b.
void backSubstitute(const Extended* const* row, const Extended* b, Extended* x, std::int32_t n) {
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const Extended* source = row[k];
        Extended s = 0.0L;
        for (std::int32_t j = k + 1; j < n; ++j)
            s = x[j] * source[j] + s;
        x[k] = (b[k] - s) / source[k];
    }
}

// Selection sort of positions k .. n-1 by magnitude: for each position the
// first of the largest magnitudes below it is exchanged into it. A position
// holding a zero is never chosen (nothing is smaller than 0), so only the
// positions holding non-zeros (bit i of nonZero) are compared; once none is
// left below a position, no exchange follows. exchange(r, p) swaps positions
// r and p, magnitudes included.
template <class Exchange>
void sortByMagnitude(std::int32_t k, std::int32_t n, TMagnitude* magnitude, Exchange exchange) {
    std::uint32_t nonZero = 0;
    for (std::int32_t i = k; i < n; ++i)
        if (!magnitude[i].isZero()) nonZero |= 1u << i;
    for (std::int32_t r = k; r <= n - 2; ++r) {
        const std::uint32_t below = nonZero & (~1u << r);
        if (below == 0) break;
        std::int32_t p = r;
        for (std::uint32_t mask = below; mask != 0; mask &= mask - 1) {
            const std::int32_t i = std::countr_zero(mask);
            if (magnitude[p] < magnitude[i]) p = i;
        }
        if (p != r) {
            exchange(r, p);
            // Position p now holds the row that was at r.
            nonZero = (nonZero & ~(1u << p)) | (((nonZero >> r) & 1u) << p) | (1u << r);
        }
    }
}

// Gaussian elimination with row sorting on row pointers, then back
// substitution into x. Row exchanges permute row[]; the caller lays the rows
// out afterwards. Every element sees the operations of the physical algorithm
// in the same order: row k does not change while column k is eliminated, so
// each quotient A[k][j] / A[k][k] is formed once and reused for every row
// below (the same operation on the same operands). Throws after
// `beforeThrow()` on an exactly zero pivot, or on a NaN in the pivot column,
// which would break the order the early stop relies on. (The 16 x 16 systems
// of the splines take TColumnElimination below.)
template <class Settle>
void eliminate(Extended** row, Extended* b, Extended* x, std::int32_t n, Extended* quotient,
               TMagnitude* magnitude, std::int32_t* columns, Settle beforeThrow) {
    // Large systems (a polynomial through many conditions) take seconds: a
    // cancelled computation stops between columns.
    constexpr std::int32_t CancelCheckSize = 64;
    const TBuildControl* control = n >= CancelCheckSize ? threadBuildControl : nullptr;
    for (std::int32_t k = 0; k < n; ++k) {
        if (control && control->isCancelled()) {
            beforeThrow();
            control->checkCancelled();
        }
        // Selection sort of rows k.. by |A[i][k]|: for each position the first
        // row of largest magnitude is exchanged into it.
        auto exchange = [&](std::int32_t r, std::int32_t p) {
            std::swap(row[r], row[p]);
            std::swap(magnitude[r], magnitude[p]);
            std::swap(b[r], b[p]);
        };
        for (std::int32_t i = k; i < n; ++i) {
            magnitude[i] = magnitudeOf(row[i][k]);
            if (magnitude[i].isNaN()) {
                beforeThrow();
                throw Exception("System cannot be solved due to a NaN in column " + std::to_string(k) + "!");
            }
        }
        if (n <= 32) {
            sortByMagnitude(k, n, magnitude, exchange);
        } else {
            for (std::int32_t r = k; r <= n - 2; ++r) {
                std::int32_t p = r;
                for (std::int32_t i = r + 1; i < n; ++i)
                    if (magnitude[p] < magnitude[i]) p = i;
                if (p != r) exchange(r, p);
            }
        }
        const Extended* pivotRow = row[k];
        const Extended pivot = pivotRow[k];
        if (pivot == 0.0L) {
            beforeThrow();
            throw Exception(dependencyMessage(k));
        }
        // Columns whose quotient is an exact zero (frequent in structured
        // systems) leave an element unchanged: t - (+-0) is t, except that
        // -0 - (-0) is +0. They are listed apart and only that case is
        // written, in integer arithmetic; an infinite factor (0 * inf is NaN)
        // takes the full row.
        std::int32_t nonZeroCount = 0, zeroCount = 0;
        for (std::int32_t j = n - 1; j >= k; --j) {
            const Extended q = pivotRow[j] / pivot;
            quotient[j] = q;
            if (q == 0.0L)
                columns[n - 1 - zeroCount++] = j;
            else
                columns[nonZeroCount++] = j;
        }
        const Extended rhsQuotient = b[k] / pivot;
        // Sorted: once a zero appears in column k, all rows below have one.
        std::int32_t last = k;
        while (last + 1 < n && !magnitude[last + 1].isZero())
            ++last;
        for (std::int32_t i = k + 1; i <= last; ++i) {
            const Extended factor = row[i][k];
            b[i] = b[i] - rhsQuotient * factor;
        }
        // An element that a zero quotient leaves alone changes only from -0
        // to +0, when the product is -0 too.
        auto settleZeros = [&](Extended* target, Extended factor) {
            const bool factorNegative = factor < 0.0L; // not zero, not NaN here
            for (std::int32_t c = n - zeroCount; c < n; ++c) {
                const std::int32_t j = columns[c];
                if (signBit(quotient[j]) != factorNegative && isNegativeZero(target[j])) target[j] = 0.0L;
            }
        };
        // Rows go in pairs, so that each quotient is loaded once for two rows
        // (moving 80-bit values is what the elimination spends its time on);
        // every element still sees t - q * factor. The factor A[i][k] is held
        // apart, so the order of the columns does not matter.
        std::int32_t waiting = -1;
        for (std::int32_t i = k + 1; i <= last; ++i) {
            Extended* target = row[i];
            const Extended factor = target[k];
            if (magnitude[i].exponent == 0x7FFF) {
                for (std::int32_t j = n - 1; j >= k; --j)
                    target[j] = target[j] - quotient[j] * factor;
                continue;
            }
            if (waiting < 0 && i < last) {
                waiting = i;
                continue;
            }
            if (waiting < 0) {
                for (std::int32_t c = 0; c < nonZeroCount; ++c) {
                    const std::int32_t j = columns[c];
                    target[j] = target[j] - quotient[j] * factor;
                }
                settleZeros(target, factor);
                continue;
            }
            Extended* first = row[waiting];
            const Extended firstFactor = first[k];
            for (std::int32_t c = 0; c < nonZeroCount; ++c) {
                const std::int32_t j = columns[c];
                const Extended q = quotient[j];
                first[j] = first[j] - q * firstFactor;
                target[j] = target[j] - q * factor;
            }
            settleZeros(first, firstFactor);
            settleZeros(target, factor);
            waiting = -1;
        }
        if (waiting >= 0) { // its partner had an infinite factor
            Extended* target = row[waiting];
            const Extended factor = target[k];
            for (std::int32_t c = 0; c < nonZeroCount; ++c) {
                const std::int32_t j = columns[c];
                target[j] = target[j] - quotient[j] * factor;
            }
            settleZeros(target, factor);
        }
    }
    backSubstitute(row, b, x, n);
}

// Moves the rows of the n x n matrix at data so that row r holds what row[r]
// points to, following the cycles of the permutation with one spare row.
void settleRows(Extended* data, Extended** row, std::int32_t n, Extended* spare, bool* placed) {
    const std::size_t bytes = sizeof(Extended) * static_cast<std::size_t>(n);
    std::fill(placed, placed + n, false);
    for (std::int32_t start = 0; start < n; ++start) {
        if (placed[start] || row[start] == data + static_cast<std::size_t>(start) * n) continue;
        std::memcpy(spare, data + static_cast<std::size_t>(start) * n, bytes);
        std::int32_t target = start;
        for (;;) {
            placed[target] = true;
            const auto from = static_cast<std::int32_t>((row[target] - data) / n);
            Extended* destination = data + static_cast<std::size_t>(target) * n;
            if (from == start) {
                std::memcpy(destination, spare, bytes);
                break;
            }
            std::memcpy(destination, data + static_cast<std::size_t>(from) * n, bytes);
            target = from;
        }
    }
    for (std::int32_t r = 0; r < n; ++r)
        row[r] = data + static_cast<std::size_t>(r) * n;
}

bool holdsNaN(const Extended* v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (magnitudeOf(v[i]).isNaN()) return true;
    return false;
}

const char* const NaNInput = "System cannot be solved due to a NaN in the matrix or the right side!";

// The elimination of a 16 x 16 system column by column: before the rows are
// sorted by column k, column k is brought up to date with every earlier step,
// and each later column (b last) when its turn comes. Every element still
// sees t - q * f for the steps that eliminated its row, in the order of the
// steps, with the quotient q of the pivot row and the row's factor f of that
// step: the operations and bits of eliminating whole rows step after step.
// The running value stays in a register and is stored once per column
// instead of once per step (storing 80-bit values is what elimination by
// rows spends its time on). The rows do not move: perm[p] is the row at
// position p.
class TColumnElimination {
public:
    static constexpr std::int32_t n = StackLimit;

    TColumnElimination(Extended* matrix, Extended* rightSide) : a(matrix), b(rightSide) {
        for (std::int32_t p = 0; p < n; ++p)
            perm[p] = static_cast<std::int8_t>(p);
    }

    // Eliminates, transforms b into the order of the positions and solves
    // into x. The matrix's rows end in the order of the positions, upper
    // triangular below as solve leaves them. On an error the matrix and b are
    // left as the elimination step by step leaves them at that point.
    void solve(Extended* x) {
        for (std::int32_t k = 0; k < n; ++k) {
            updateColumn(k, k);
            for (std::int32_t p = k; p < n; ++p) {
                magnitude[p] = magnitudeOf(element(perm[p], k));
                if (magnitude[p].isNaN())
                    fail(k, "System cannot be solved due to a NaN in column " + std::to_string(k) + "!");
            }
            sortByMagnitude(k, n, magnitude.data(), [&](std::int32_t r, std::int32_t p) {
                std::swap(perm[r], perm[p]);
                std::swap(magnitude[r], magnitude[p]);
            });
            pivot[k] = element(perm[k], k);
            if (pivot[k] == 0.0L) fail(k, dependencyMessage(k));
            // Sorted: once a zero appears in column k, all rows below have one.
            std::int32_t last = k;
            while (last + 1 < n && !magnitude[last + 1].isZero())
                ++last;
            if (last == k) continue;
            eliminating |= 1u << k;
            const Extended unit = pivot[k] / pivot[k]; // the quotient of the pivot column
            for (std::int32_t p = k + 1; p <= last; ++p) {
                const std::int32_t r = perm[p];
                eliminatedAt[r] |= 1u << k;
                if (magnitude[p].exponent == 0x7FFF) infiniteAt[r] |= 1u << k;
                Extended& f = element(r, k);
                std::memcpy(&kept[static_cast<std::size_t>(r) * n + k], &f, sizeof f);
                f = f - unit * f;
            }
        }
        updateColumn(n, n);
        settle();
        const Extended* row[n];
        for (std::int32_t p = 0; p < n; ++p)
            row[p] = &a[static_cast<std::size_t>(p) * n];
        backSubstitute(row, b, x, n);
    }

private:
    Extended& element(std::int32_t row, std::int32_t column) {
        return column < n ? a[static_cast<std::size_t>(row) * n + column] : b[row];
    }
    // The factor of row r in step s (the elimination overwrites it in a).
    const Extended& factor(std::int32_t r, std::int32_t s) const {
        return kept[static_cast<std::size_t>(r) * n + s];
    }

    // Brings column j (n: b) up to date with the steps before `steps`: the
    // row at position p with those before min(p, steps), forming on the way
    // the quotients of the pivot rows. A zero quotient and a finite factor
    // make a zero product, which leaves the element as it is unless both
    // are -0 (-0 - (-0) is +0); so such steps are left out for an element
    // that does not start as -0 (nothing else makes a -0). Rows go in pairs
    // that load each quotient once (loading 80-bit values is the cost here).
    void updateColumn(std::int32_t j, std::int32_t steps) {
        Extended q[n];
        std::uint32_t nonZeroQ = 0;
        auto quotient = [&](std::int32_t p, Extended value) {
            if (p >= steps || !((eliminating >> p) & 1u)) return;
            q[p] = value / pivot[p];
            if (q[p] != 0.0L) nonZeroQ |= 1u << p;
        };
        for (std::int32_t p = 0; p < n; p += 2) {
            const std::int32_t r0 = perm[p], r1 = perm[p + 1];
            Extended &t0 = element(r0, j), &t1 = element(r1, j);
            const std::uint32_t below = (1u << std::min(p, steps)) - 1;
            const bool all0 = isNegativeZero(t0), all1 = isNegativeZero(t1);
            const std::uint32_t m0 = eliminatedAt[r0] & below & (all0 ? ~0u : nonZeroQ | infiniteAt[r0]);
            const std::uint32_t m1 = eliminatedAt[r1] & below & (all1 ? ~0u : nonZeroQ | infiniteAt[r1]);
            Extended v0 = t0, v1 = t1;
            if (m0 == m1) {
                for (std::uint32_t m = m0; m != 0; m &= m - 1) {
                    const std::int32_t s = std::countr_zero(m);
                    const Extended qs = q[s];
                    v0 = v0 - qs * factor(r0, s);
                    v1 = v1 - qs * factor(r1, s);
                }
            } else {
                for (std::uint32_t m = m0; m != 0; m &= m - 1) {
                    const std::int32_t s = std::countr_zero(m);
                    v0 = v0 - q[s] * factor(r0, s);
                }
                for (std::uint32_t m = m1; m != 0; m &= m - 1) {
                    const std::int32_t s = std::countr_zero(m);
                    v1 = v1 - q[s] * factor(r1, s);
                }
            }
            if (m0 != 0) t0 = v0;
            quotient(p, v0);
            // Step p, for the second row of the pair.
            const std::uint32_t bit = 1u << p;
            if (p < steps && (eliminatedAt[r1] & bit & (all1 ? ~0u : nonZeroQ | infiniteAt[r1])) != 0) {
                v1 = v1 - q[p] * factor(r1, p);
                t1 = v1;
            } else if (m1 != 0) {
                t1 = v1;
            }
            quotient(p + 1, v1);
        }
    }

    // b and the rows in the order of the positions.
    void settle() {
        std::array<Extended, n> ordered;
        for (std::int32_t p = 0; p < n; ++p)
            std::memcpy(&ordered[p], &b[perm[p]], sizeof(Extended));
        std::memcpy(b, ordered.data(), sizeof ordered);
        Extended* row[n];
        Extended spare[n];
        bool placed[n];
        for (std::int32_t p = 0; p < n; ++p)
            row[p] = &a[static_cast<std::size_t>(perm[p]) * n];
        settleRows(a, row, n, spare, placed);
    }

    // Raises message at step k, after the later columns and b have seen the
    // steps before k, as the elimination step by step leaves them.
    [[noreturn]] void fail(std::int32_t k, const std::string& message) {
        for (std::int32_t j = k + 1; j <= n; ++j)
            updateColumn(j, k);
        settle();
        throw Exception(message);
    }

    Extended* a; // row-major
    Extended* b;
    std::array<std::int8_t, n> perm;
    std::array<TMagnitude, n> magnitude;         // by position, while column k is sorted
    std::array<Extended, n> pivot;               // by step
    std::array<std::uint32_t, n> eliminatedAt{}; // by row: bit s when step s eliminated it
    std::array<std::uint32_t, n> infiniteAt{};   // by row: bit s when its factor in step s is infinite
    std::uint32_t eliminating = 0;               // bit s: step s eliminated rows
    std::array<Extended, n * n> kept;            // by row and step: the factors
};

} // namespace

namespace LinAlg {

void solve(TMatrix& A, TVector& x, TVector& b) {
    x.clear();
    if (A.rows != A.cols) throw Exception("Matrix is not quadratic!");
    if (static_cast<std::int64_t>(b.size()) != A.rows)
        throw Exception("Vector size does not fit matrix size!");
    if (holdsNaN(A.data.data(), A.data.size()) || holdsNaN(b.data(), b.size())) throw Exception(NaNInput);
    const std::int32_t n = A.rows;
    const std::size_t width = static_cast<std::size_t>(n);
    x.resize(width);
    auto run = [&](Extended** row, Extended* quotient, TMagnitude* magnitude, std::int32_t* columns,
                   Extended* spare, bool* placed) {
        for (std::int32_t r = 0; r < n; ++r)
            row[r] = &A.data[r * width];
        try {
            if (n == StackLimit) {
                TColumnElimination(A.data.data(), b.data()).solve(x.data());
                return;
            }
            eliminate(row, b.data(), x.data(), n, quotient, magnitude, columns,
                      [&] { settleRows(A.data.data(), row, n, spare, placed); });
        } catch (...) {
            x.clear();
            throw;
        }
        settleRows(A.data.data(), row, n, spare, placed);
    };
    if (n <= StackLimit) {
        Extended* row[StackLimit];
        Extended quotient[StackLimit], spare[StackLimit];
        TMagnitude magnitude[StackLimit];
        std::int32_t columns[StackLimit];
        bool placed[StackLimit];
        run(row, quotient, magnitude, columns, spare, placed);
    } else {
        std::vector<Extended*> row(width);
        TVector quotient(width), spare(width);
        std::vector<TMagnitude> magnitude(width);
        std::vector<std::int32_t> columns(width);
        std::unique_ptr<bool[]> placed(new bool[width]);
        run(row.data(), quotient.data(), magnitude.data(), columns.data(), spare.data(), placed.get());
    }
}

} // namespace LinAlg

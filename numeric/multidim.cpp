#include "numeric/multidim.h"

#include "base/numbertext.h"
#include "numeric/linearalgebra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Bytes 0-7 of an x87 extended value hold the significand (integer bit on
// top), bytes 8-9 the sign and the 15-bit exponent; the rest is padding.
constexpr std::uint64_t EmptySignificand = 0xC000000000000000ull;
constexpr std::uint16_t EmptySignExponent = 0xFFFF;
constexpr std::size_t ExtendedBytes = 10;

} // namespace

namespace detail {

Extended wrapPeriodic(Extended v, Extended first, Extended last) {
    const Extended period = last - first;
    const Extended k = std::floor((v - first) / period);
    if (k >= -2147483648.0L && k <= 2147483647.0L) return v - period * k;
    if (std::isfinite(v) && std::isfinite(period) && period > 0) {
        Extended r = std::fmod(v - first, period);
        if (r < 0) r += period;
        return first + r;
    }
    return v;
}

namespace {

[[noreturn, gnu::noinline]] void refuseKnot(const std::vector<Extended>& axis, std::size_t i) {
    if (!std::isfinite(axis[i]))
        throw Exception("Knot " + NumberText::Shown(axis[i], 21) + " is not finite!");
    throw Exception("Knots must ascend strictly: " + NumberText::Shown(axis[i], 21) + " follows " +
                    NumberText::Shown(axis[i - 1], 21) + "!");
}

} // namespace

void checkAxis(const std::vector<Extended>& axis) {
    // Each knot loaded once, the one before kept for the comparison; the
    // message is made apart, so that no knot has to be kept in memory for it.
    Extended before = 0;
    for (std::size_t i = 0; i < axis.size(); ++i) {
        const Extended knot = axis[i];
        if (!std::isfinite(knot) || (i > 0 && !(before < knot))) refuseKnot(axis, i);
        before = knot;
    }
}

} // namespace detail

Extended emptyValue() {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &EmptySignificand, sizeof EmptySignificand);
    std::memcpy(bytes + sizeof EmptySignificand, &EmptySignExponent, sizeof EmptySignExponent);
    Extended v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

bool isEmptyValue(Extended v) {
    const Extended marker = emptyValue();
    return std::memcmp(&v, &marker, ExtendedBytes) == 0;
}

// ---------------------------------------------------------------------------
// Multidimensional

template <class TX, class TY> void Multidimensional<TX, TY>::checkDim(const TX&, int n) {
    if (n != D) throw Exception("Wrong Dimension!");
}

template <class TX, class TY>
void Multidimensional<TX, TY>::setCoords(TX& x, std::span<const Extended> coordinates) {
    checkDim(x, static_cast<int>(coordinates.size()));
    for (int d = 0; d < D; ++d)
        detail::TArgTraits<TX>::ref(x, d) = coordinates[d];
}

template <class TX, class TY>
std::int32_t Multidimensional<TX, TY>::TGrid::locate(int d, Extended x, bool& added) {
    std::vector<Extended>& a = axis[d];
    std::int32_t j = count(d) - 1;
    while (j >= 0 && a[j] > x)
        --j;
    added = !(j >= 0 && a[j] == x);
    if (!added) return j;
    a.insert(a.begin() + (j + 1), x);
    if (onChange) onChange();
    return j + 1;
}

template <class TX, class TY>
std::int64_t Multidimensional<TX, TY>::linearIndex(const TGrid& grid, const TIndex& idx, bool cells) {
    std::int64_t position = 0;
    std::int64_t stride = 1;
    for (int d = 0; d < D; ++d) {
        std::int64_t extent = grid.count(d);
        if (cells && extent != 1) extent -= 1;
        if (idx[d] < 0 || idx[d] >= extent) return -1;
        position += idx[d] * stride;
        stride *= extent;
    }
    return position;
}

template <class TX, class TY>
std::int64_t Multidimensional<TX, TY>::cellCount(const TGrid& grid, bool cells) {
    std::int64_t n = 1;
    for (int d = 0; d < D; ++d) {
        const std::int64_t c = grid.count(d);
        if (c >= 2)
            n *= c - 1;
        else if (c == 0 || !cells)
            n = 0;
    }
    return n;
}

// ---------------------------------------------------------------------------
// TBuffer

template <class TX, class TY> bool Multidimensional<TX, TY>::TBuffer::addPoint(const TX& x, TY y) {
    TIndex idx;
    std::array<std::int32_t, D> inserted;
    std::int64_t n = 1;
    for (int d = 0; d < D; ++d) {
        bool added;
        idx[d] = grid.locate(d, coord(x, d), added);
        inserted[d] = added ? idx[d] : -1;
        n *= grid.count(d);
    }

    if (values.size() != static_cast<std::size_t>(n)) {
        const TY empty = emptyValue();
        if (D == 1 && inserted[0] >= 0 && values.size() + 1 == static_cast<std::size_t>(n)) {
            values.insert(values.begin() + inserted[0], empty);
        } else {
            // Walk the new grid in flat order; points on a new knot are empty,
            // the others take the old values in their old flat order.
            std::vector<TY> fresh(static_cast<std::size_t>(n));
            std::array<std::int32_t, D> counter{};
            std::size_t next = 0;
            for (auto& value : fresh) {
                bool onNewKnot = false;
                for (int d = 0; d < D; ++d)
                    onNewKnot = onNewKnot || counter[d] == inserted[d];
                value = (onNewKnot || next >= values.size()) ? empty : values[next++];
                for (int d = 0; d < D && ++counter[d] == grid.count(d); ++d)
                    counter[d] = 0;
            }
            values.swap(fresh);
        }
    }

    const std::int64_t p = linearIndex(grid, idx, false);
    const bool wasEmpty = std::isnan(values[p]);
    values[p] = y;
    return wasEmpty;
}

namespace {

// The index of the knot of a nearest to c (half-way goes up), as TBuffer::f
// finds it; a must not be empty.
std::int32_t nearestKnot(const std::vector<Extended>& a, Extended c) {
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(a.size()) - 1;
    while (lo < hi - 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (c < a[mid])
            hi = mid;
        else
            lo = mid;
    }
    return c >= (a[lo] + a[hi]) * 0.5L ? hi : lo;
}

// nearestKnot(a, c) for every c of cs into nearest: on a strictly ascending
// axis the search for the pair of knots around c walks on from the pair of
// the previous c while the cs ascend, as a raster's columns do.
void nearestKnots(const std::vector<Extended>& a, std::span<const Extended> cs,
                  std::vector<std::size_t>& nearest) {
    const auto n = static_cast<std::int32_t>(a.size());
    bool ascending = n >= 2;
    for (std::int32_t i = 0; ascending && i + 1 < n; ++i)
        ascending = a[i] < a[i + 1];
    std::int32_t lo = 0;
    Extended last = -std::numeric_limits<Extended>::infinity();
    for (std::size_t k = 0; k < cs.size(); ++k) {
        const Extended c = cs[k];
        if (!ascending || !(c >= last)) {
            nearest[k] = static_cast<std::size_t>(nearestKnot(a, c)); // NaN, or descending
            continue;
        }
        // The bisection's last pair: lo the largest index up to n - 2 whose
        // knot is not above c.
        while (lo < n - 2 && !(c < a[lo + 1]))
            ++lo;
        last = c;
        nearest[k] = static_cast<std::size_t>(c >= (a[lo] + a[lo + 1]) * 0.5L ? lo + 1 : lo);
    }
}

// nearestKnot(a, a[i]) for a strictly ascending axis of two or more knots:
// the search for a knot ends with lo = min(i, n - 2) and hi = lo + 1, and the
// nearest point is chosen by the same comparison with the same midpoint.
std::int32_t nearestToKnot(const std::vector<Extended>& a, std::int32_t i) {
    const std::int32_t lo = std::min(i, static_cast<std::int32_t>(a.size()) - 2), hi = lo + 1;
    return a[i] >= (a[lo] + a[hi]) * 0.5L ? hi : lo;
}

} // namespace

template <class TX, class TY> TY Multidimensional<TX, TY>::TBuffer::f(const TX& x) const {
    TIndex idx;
    for (int d = 0; d < D; ++d) {
        if (grid.count(d) == 0) return 0;
        idx[d] = nearestKnot(grid.axis[d], coord(x, d));
    }
    const std::int64_t p = linearIndex(grid, idx, false);
    // Only a grid changed behind the buffer's back (through editGrid) can leave
    // the values short; answer "empty" rather than read past them.
    if (p < 0 || static_cast<std::size_t>(p) >= values.size()) return emptyValue();
    return values[p];
}

template <class TX, class TY>
bool Multidimensional<TX, TY>::TBuffer::sampleKnots(const TGrid& target, std::vector<TY>& out) const {
    // Reused from call to call, so that rebuilds allocate nothing.
    thread_local std::array<std::vector<std::int32_t>, D> nearest;
    std::size_t total = 1;
    for (int d = 0; d < D; ++d) {
        const std::vector<Extended>& a = grid.axis[d];
        if (target.axis[d] != a) return false;
        const auto n = static_cast<std::int32_t>(a.size());
        for (std::int32_t i = 0; i + 1 < n; ++i)
            if (!(a[i] < a[i + 1])) return false;
        nearest[d].resize(a.size());
        for (std::int32_t i = 0; i < n; ++i) {
            nearest[d][i] = n == 1 ? 0 : nearestToKnot(a, i);
        }
        total *= a.size();
    }
    if (values.size() != total) return false;
    out.resize(total);
    TIndex idx;
    std::array<std::int32_t, D> counter{};
    for (std::size_t p = 0; p < total; ++p) {
        for (int d = 0; d < D; ++d)
            idx[d] = nearest[d][counter[d]];
        out[p] = values[linearIndex(grid, idx, false)];
        for (int d = 0; d < D && ++counter[d] == grid.count(d); ++d)
            counter[d] = 0;
    }
    return true;
}

template <class TX, class TY>
bool Multidimensional<TX, TY>::TBuffer::knotsHoldOwnValues(const std::vector<Extended>& axis) {
    // nearestToKnot(axis, i) == i for every i, with each knot loaded once:
    // knot i below n - 1 must lie below the midpoint to its upper neighbour,
    // the last knot at or above the midpoint to its lower one.
    const std::size_t n = axis.size();
    if (n < 2) return true;
    Extended knot = axis[0], midpoint = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Extended next = axis[i + 1];
        midpoint = (knot + next) * 0.5L;
        if (knot >= midpoint) return false;
        knot = next;
    }
    return knot >= midpoint;
}

template <class TX, class TY>
void* Multidimensional<TX, TY>::TBuffer::getInterface(std::string_view identity) {
    if (identity == IFunction::Identity) return static_cast<IFunction*>(this);
    if constexpr (D == 2) {
        if (identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
        if (identity == IApproxRowFunction::Identity) return static_cast<IApproxRowFunction*>(this);
    }
    return TObject::getInterface(identity);
}

template <class TX, class TY>
void Multidimensional<TX, TY>::TBuffer::fRows(std::span<const Extended> xs, std::span<const Extended> ys,
                                              std::span<Extended> values) const requires(D == 2) {
    const std::size_t width = xs.size();
    if (grid.count(0) == 0 || grid.count(1) == 0) {
        std::fill(values.begin(), values.end(), TY(0));
        return;
    }
    // Flat positions in point mode: x index fastest.
    std::vector<std::size_t> column(width);
    for (std::size_t c = 0; c < width; ++c)
        column[c] = static_cast<std::size_t>(nearestKnot(grid.axis[0], xs[c]));
    const std::size_t nx = static_cast<std::size_t>(grid.count(0));
    for (std::size_t r = 0; r < ys.size(); ++r) {
        const std::size_t rowStart = static_cast<std::size_t>(nearestKnot(grid.axis[1], ys[r])) * nx;
        Extended* out = values.data() + r * width;
        // Values short of the grid (a grid changed behind the buffer's back)
        // read as empty, as in f. Copied as bytes: the same bits, without a
        // round trip through the x87 registers.
        const Extended empty = emptyValue();
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t p = rowStart + column[c];
            std::memcpy(&out[c], p < this->values.size() ? &this->values[p] : &empty, sizeof(Extended));
        }
    }
}

template <class TX, class TY>
void Multidimensional<TX, TY>::TBuffer::fRowsApprox(std::span<const Extended> xs,
                                                    std::span<const Extended> ys, std::span<double> values,
                                                    std::span<float> parts) const requires(D == 2) {
    const std::size_t width = xs.size();
    if (grid.count(0) == 0 || grid.count(1) == 0) {
        std::fill(values.begin(), values.end(), 0.0);
        std::fill(parts.begin(), parts.end(), 0.0f);
        return;
    }
    std::vector<std::size_t> column(width);
    nearestKnots(grid.axis[0], xs, column);
    const std::size_t nx = static_cast<std::size_t>(grid.count(0));
    // The grid row of the raster row, split once: neighbouring raster rows
    // mostly share their nearest grid row and then their whole values.
    std::vector<double> rowValues(nx);
    std::vector<float> rowParts(nx);
    std::size_t splitRow = std::numeric_limits<std::size_t>::max();
    for (std::size_t r = 0; r < ys.size(); ++r) {
        const std::size_t gridRow = static_cast<std::size_t>(nearestKnot(grid.axis[1], ys[r]));
        double* outValues = values.data() + r * width;
        float* outParts = parts.data() + r * width;
        if (gridRow == splitRow) {
            std::memcpy(outValues, outValues - width, width * sizeof(double));
            std::memcpy(outParts, outParts - width, width * sizeof(float));
            continue;
        }
        for (std::size_t i = 0; i < nx; ++i) {
            const std::size_t p = gridRow * nx + i;
            // Values short of the grid read as empty, as in f.
            splitExtended(p < this->values.size() ? this->values[p] : emptyValue(), rowValues[i],
                          rowParts[i]);
        }
        splitRow = gridRow;
        for (std::size_t c = 0; c < width; ++c) {
            outValues[c] = rowValues[column[c]];
            outParts[c] = rowParts[column[c]];
        }
    }
}

template <class TX, class TY>
void Multidimensional<TX, TY>::TBuffer::setGrid(const TGrid& g, bool fill, TY value) {
    // Copy before emptying: g may be this buffer's own grid.
    const TGrid fresh = TGrid::copyGrid(g);
    grid.done();
    grid = fresh;
    std::int64_t n = 1;
    for (int d = 0; d < D; ++d)
        n *= grid.count(d);
    values.resize(static_cast<std::size_t>(n), TY(0));
    if (fill) std::fill(values.begin(), values.end(), value);
    if (n == 0) throw Exception("One grid dimension is empty!");
}

template <class TX, class TY>
std::size_t Multidimensional<TX, TY>::TBuffer::position(const TIndex& idx) const {
    const std::int64_t p = linearIndex(grid, idx, false);
    if (p < 0 || static_cast<std::size_t>(p) >= values.size()) throw Exception("Grid index out of range!");
    return static_cast<std::size_t>(p);
}

template <class TX, class TY> TY Multidimensional<TX, TY>::TBuffer::getValue(const TIndex& idx) const {
    return values[position(idx)];
}

template <class TX, class TY> void Multidimensional<TX, TY>::TBuffer::setValue(const TIndex& idx, TY y) {
    values[position(idx)] = y;
}

template <class TX, class TY>
void Multidimensional<TX, TY>::TBuffer::setPoints(std::span<const std::pair<TX, TY>> points) {
    // Per axis, addPoint finds a coordinate's knot by scanning back from the
    // end while the knots are greater: the scan stops at the last NaN knot,
    // so the coordinates between two NaNs form their own sorted run of knots
    // and never meet the knots before. Within a run equal coordinates share
    // the knot of the first of them (-0 and +0 included); each NaN is a knot.
    const std::size_t n = points.size();
    std::array<std::vector<std::int32_t>, D> knotOf;
    std::vector<std::size_t> order;
    for (int d = 0; d < D; ++d) {
        std::vector<Extended>& knots = grid.axis[d];
        knots.clear();
        knotOf[d].assign(n, 0);
        std::size_t runStart = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            const bool nan = i < n && std::isnan(coord(points[i].first, d));
            if (i < n && !nan) continue;
            order.resize(i - runStart);
            for (std::size_t k = 0; k < order.size(); ++k)
                order[k] = runStart + k;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return coord(points[a].first, d) < coord(points[b].first, d);
            });
            for (std::size_t k = 0; k < order.size(); ++k) {
                const Extended c = coord(points[order[k]].first, d);
                if (k == 0 || knots.back() != c) knots.push_back(c);
                knotOf[d][order[k]] = static_cast<std::int32_t>(knots.size() - 1);
            }
            if (nan) {
                knotOf[d][i] = static_cast<std::int32_t>(knots.size());
                knots.push_back(coord(points[i].first, d));
            }
            runStart = i + 1;
        }
    }
    std::int64_t count = 1;
    for (int d = 0; d < D; ++d)
        count *= grid.count(d);
    values.assign(static_cast<std::size_t>(count), emptyValue());
    // In input order, so that the last value at a grid point stays.
    for (std::size_t i = 0; i < n; ++i) {
        TIndex idx;
        for (int d = 0; d < D; ++d)
            idx[d] = knotOf[d][i];
        values[static_cast<std::size_t>(linearIndex(grid, idx, false))] = points[i].second;
    }
    if (n > 0 && grid.onChange) grid.onChange();
}

// ---------------------------------------------------------------------------
// TGeneral

template <class TX, class TY> TGeneral<TX, TY>::TGeneral() {
    knots.onChange = [this] { update(); };
}

template <class TX, class TY> void TGeneral<TX, TY>::update() {
    cellSlots = static_cast<std::size_t>(MD::cellCount(knots, true));
    resizePieces(cellSlots);
    for (int d = 0; d < MD::D; ++d) {
        const std::vector<Extended>& a = knots.axis[d];
        const auto n = static_cast<std::int32_t>(a.size());
        std::vector<std::int32_t>& first = firstInBucket[d];
        first.clear();
        if (n < 3) continue;
        const Extended span = a.back() - a.front();
        bool ascending = std::isfinite(span) && span > 0;
        Extended before = a[0];
        for (std::int32_t i = 1; ascending && i < n; ++i) {
            const Extended knot = a[i];
            ascending = before < knot;
            before = knot;
        }
        if (!ascending) continue;
        bucketScale[d] = Extended(n) / span;
        // Every knot's bucket first, then the scatter: a store to an address
        // that waits for the conversion through double, followed at once by
        // the next conversion, stalls each step (some 15 ns a knot).
        thread_local std::vector<std::int32_t> bucket;
        bucket.resize(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i)
            bucket[i] = detail::bucketOf(a[i], a.front(), bucketScale[d], n);
        first.assign(static_cast<std::size_t>(n) + 1, n);
        for (std::int32_t i = n - 1; i >= 0; --i)
            first[bucket[i]] = i;
        // Buckets without knots start where the next bucket starts.
        for (std::int32_t b = n - 1; b >= 0; --b)
            first[b] = std::min(first[b], first[b + 1]);
    }
}

template <class TX, class TY> auto TGeneral<TX, TY>::getPiece(const TIndex& idx) -> IFunction* {
    return const_cast<IFunction*>(std::as_const(*this).getPiece(idx));
}

template <class TX, class TY> auto TGeneral<TX, TY>::getPiece(const TIndex& idx) const -> const IFunction* {
    const std::int64_t p = MD::linearIndex(knots, idx, true);
    if (p < 0 || static_cast<std::size_t>(p) >= cellSlots) return nullptr;
    return storedPiece(static_cast<std::size_t>(p));
}

template <class TX, class TY> TY TGeneral<TX, TY>::f(const TX& x) const {
    std::array<Extended, MD::D> wrapped;
    bool anyWrapped = false;
    TIndex idx;
    for (int d = 0; d < MD::D; ++d) {
        const std::vector<Extended>& a = knots.axis[d];
        if (a.empty()) return 0;
        Extended c = MD::coord(x, d);
        if (static_cast<std::size_t>(d) < periodic.size() && periodic[d]) {
            c = detail::wrapPeriodic(c, a.front(), a.back());
            anyWrapped = true;
        }
        wrapped[d] = c;
        // The bisection lo/hi over ascending knots ends at the last lower
        // knot not above c (0 when all are, hi - 1 for a NaN).
        idx[d] = cellOf(d, c);
    }
    const std::int64_t p = MD::linearIndex(knots, idx, true);
    if (p < 0 || static_cast<std::size_t>(p) >= cellSlots) return 0;
    const IFunction* piece = storedPiece(static_cast<std::size_t>(p));
    if (!piece) return 0;
    // Unwrapped, the piece takes x itself (the same coordinates) rather than
    // a copy just stored.
    if (!anyWrapped) return piece->f(x);
    TX xl{};
    MD::setCoords(xl, wrapped);
    return piece->f(xl);
}

template <class TX, class TY> void* TGeneral<TX, TY>::getInterface(std::string_view identity) {
    if (identity == IFunction::Identity) return static_cast<IFunction*>(this);
    return TObject::getInterface(identity);
}

template <class TX, class TY> void TGeneral<TX, TY>::setKnots(const TGrid& grid) {
    // Copied into the axes' existing storage: a rebuild on a grid of the same
    // size allocates nothing.
    if (&grid != &knots) knots = grid;
}

// ---------------------------------------------------------------------------
// TLinear

template <class TX, class TY> TY TLinear<TX, TY>::TLinSpl::f(const TX& x) const {
    std::array<Extended, MD::D> offset;
    for (int d = 0; d < MD::D; ++d)
        offset[d] = MD::coord(x, d) - origin[d];
    Extended sum = 0;
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
        Extended term = coefficients[k];
        for (int d = 0; d < MD::D; ++d)
            if ((k >> d) & 1u) term = term * offset[d];
        sum = sum + term;
    }
    return sum;
}

template <class TX, class TY> void* TLinear<TX, TY>::TLinSpl::getInterface(std::string_view identity) {
    if (identity == IFunction::Identity) return static_cast<IFunction*>(this);
    return TObject::getInterface(identity);
}

template <class TX, class TY> void TLinear<TX, TY>::interpolate(const IFunction& source, const TGrid& grid) {
    constexpr int D = MD::D;
    constexpr int n = 1 << D; // corners of a cell, and monomials of a piece
    for (int d = 0; d < D; ++d)
        detail::checkAxis(grid.axis[d]);
    this->setKnots(grid);
    this->update();
    this->fillPieces([] { return std::make_unique<TLinSpl>(std::size_t{n}); });
    for (int d = 0; d < D; ++d)
        if (this->knots.count(d) == 0) return;

    TMatrix M(n, n, 0);
    TVector b(n);
    TVector s;
    typename MD::TIndex idx;
    idx.init();
    // Coordinate d of corner r: the cell's lower knot for bit d of r clear,
    // its upper knot for the bit set. The matrix is set up in offsets from
    // the lower corner (0 and the cell's width): far from 0 the corners'
    // own coordinates would make the system lose the digits of the width.
    // An axis of one knot has one cell; its matrix rows use the offsets 0
    // and 1 (so the system stays regular) while the source is sampled at the
    // knot for both, making the piece constant along it.
    auto corner = [&](int r, int d) -> Extended {
        const int upper = (r >> d) & 1;
        if (this->knots.count(d) >= 2) return this->knots.get(d, idx[d] + upper);
        return this->knots.get(d, 0);
    };
    auto offset = [&](int r, int d) -> Extended {
        if (!((r >> d) & 1)) return 0;
        if (this->knots.count(d) >= 2) return this->knots.get(d, idx[d] + 1) - this->knots.get(d, idx[d]);
        return 1;
    };

    const std::int64_t cells = MD::cellCount(this->knots, true);
    for (std::int64_t cell = 0; cell < cells; ++cell) {
        for (int r = 0; r < n; ++r) {
            for (int k = 0; k < n; ++k) {
                Extended product = 1;
                for (int d = 0; d < D; ++d)
                    if ((k >> d) & 1) product = product * offset(r, d);
                M.setElement(r, k, product);
            }
        }
        for (int r = 0; r < n; ++r) {
            std::array<Extended, D> coordinates;
            for (int d = 0; d < D; ++d)
                coordinates[d] = corner(r, d);
            TX argument;
            MD::setCoords(argument, coordinates);
            b[r] = source.f(argument);
            if (!std::isfinite(b[r])) {
                std::string at = NumberText::Shown(coordinates[0], 21);
                for (int d = 1; d < D; ++d)
                    at = "(" + at + ", " + NumberText::Shown(coordinates[d], 21) + ")";
                throw Exception("Value at " + std::string(D == 1 ? "x = " : "") + at + " is not finite!");
            }
        }
        LinAlg::solve(M, s, b);
        auto* piece = static_cast<TLinSpl*>(this->getPiece(idx)->getObject());
        std::copy(s.begin(), s.end(), piece->coefficients.begin());
        for (int d = 0; d < D; ++d)
            piece->origin[d] = corner(0, d);

        // Next cell, dimension 0 fastest.
        for (int d = 0; d < D; ++d) {
            const std::int32_t extent = std::max<std::int32_t>(this->knots.count(d) - 1, 1);
            if (++idx[d] < extent) break;
            idx[d] = 0;
        }
    }
}

template <class TX, class TY> void* TLinear<TX, TY>::getInterface(std::string_view identity) {
    if (identity == MD::IInterpolation::Identity) return static_cast<typename MD::IInterpolation*>(this);
    return TGeneral<TX, TY>::getInterface(identity);
}

template <class TX, class TY>
TKnotMiss largestKnotMiss(const TGeneral<TX, TY>& interpolation,
                          const typename Multidimensional<TX, TY>::IFunction& source) {
    using MD = Multidimensional<TX, TY>;
    const typename MD::TGrid& knots = interpolation.getKnots();
    std::array<std::int32_t, MD::D> extent;
    std::int64_t total = 1;
    for (int d = 0; d < MD::D; ++d) {
        const std::int32_t n = knots.count(d);
        extent[d] = interpolation.isPeriodic(d) && n >= 2 ? n - 1 : n;
        total *= extent[d];
    }
    TKnotMiss miss;
    Extended largestValue = 0;
    std::array<std::int32_t, MD::D> counter{};
    for (std::int64_t p = 0; p < total; ++p) {
        std::array<Extended, MD::D> coordinates;
        for (int d = 0; d < MD::D; ++d)
            coordinates[d] = knots.get(d, counter[d]);
        TX point{};
        MD::setCoords(point, coordinates);
        const Extended expected = source.f(point);
        if (std::isfinite(expected)) {
            largestValue = std::max(largestValue, std::fabs(expected));
            const Extended distance = std::fabs(interpolation.f(point) - expected);
            // A NaN distance is the largest miss of all.
            if (!(distance <= miss.largest)) miss.largest = distance;
        }
        for (int d = 0; d < MD::D && ++counter[d] == extent[d]; ++d)
            counter[d] = 0;
    }
    miss.tolerance = largestValue / 4294967296.0L;
    return miss;
}

template TKnotMiss largestKnotMiss(const TGeneral<Extended, Extended>&,
                                   const Multidimensional<Extended, Extended>::IFunction&);
template TKnotMiss largestKnotMiss(const TGeneral<MD2d, Extended>&,
                                   const Multidimensional<MD2d, Extended>::IFunction&);

template struct Multidimensional<Extended, Extended>;
template struct Multidimensional<MD2d, Extended>;
template class TGeneral<Extended, Extended>;
template class TGeneral<MD2d, Extended>;
template class TLinear<Extended, Extended>;
template class TLinear<MD2d, Extended>;

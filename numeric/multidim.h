// Point buffers on rectilinear grids, the interpolation interfaces and the base
// class of every piecewise interpolation, generic over the argument type TX
// (Extended or MD2d) with TY = Extended. Evaluation (f) is const: it changes no
// state, allocates nothing and may run on several threads at once; every other
// operation leaves its object up to date and must be sequenced by the owner.
#pragma once

#include "base/exception.h"
#include "base/extended.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Root of every numeric object. Interfaces are plain method tables; an object
// says at run time whether it offers an interface, asked by the interface's
// identity string ("Multidimensional.IFunction", ...).
class TObject {
public:
    virtual ~TObject() = default;
    // The interface named by `identity` as a pointer to that interface type, or
    // nullptr when the object does not offer it. Use `Supports` to call it.
    virtual void* getInterface(std::string_view /*identity*/) { return nullptr; }
};

// Typed form of TObject::getInterface: Supports<I>(obj) is obj's I or nullptr.
template <class I> I* Supports(TObject* obj) {
    return obj ? static_cast<I*>(obj->getInterface(I::Identity)) : nullptr;
}

// The marker of an empty grid point: the processor's default quiet NaN (sign
// set, exponent all ones, the integer and quiet bits of the significand set,
// every other bit clear). Built from its bits because quiet_NaN() has the
// sign clear.
Extended emptyValue();
// True when the 80 significant bits of v are exactly those of emptyValue().
bool isEmptyValue(Extended v);

namespace detail {
// Wraps v into [first, last) by whole periods: v - period * Floor(q) exactly
// where the number of periods fits a 32-bit integer, the exact fmod remainder
// beyond that; NaN or infinite arguments and axes without a positive period
// are left unchanged. Shared by every periodic evaluation path.
Extended wrapPeriodic(Extended v, Extended first, Extended last);

// Raises "Knot <v> is not finite!" or "Knots must ascend strictly: <v>
// follows <u>!" unless the axis is finite and strictly ascending (what every
// build of an interpolation needs and a grid filled by hand may lack).
void checkAxis(const std::vector<Extended>& axis);

template <class TX> struct TArgTraits;
template <> struct TArgTraits<Extended> {
    static constexpr int D = 1;
    static Extended get(const Extended& x, int) { return x; }
    static Extended& ref(Extended& x, int) { return x; }
};
template <> struct TArgTraits<MD2d> {
    static constexpr int D = 2;
    static Extended get(const MD2d& x, int i) { return x[i]; }
    static Extended& ref(MD2d& x, int i) { return x[i]; }
};
} // namespace detail

// Optional companion of a two-dimensional function for callers that evaluate a
// raster (the height map): values[r * xs.size() + c] := f((xs[c], ys[r])) for
// every row r and column c, bit for bit what f gives there. Offered through
// getInterface under its identity; evaluation changes no state.
struct IRowFunction {
    static constexpr std::string_view Identity = "Multidimensional.IRowFunction";
    virtual ~IRowFunction() = default;
    virtual void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
                       std::span<Extended> values) const = 0;
};

// Optional companion of IRowFunction for callers that need a raster's values
// only to a known accuracy, 12 bytes each (the height map decides most colours
// and the range from them and asks fRows again only where they cannot decide).
// For the raster point k (numbered as by fRows) with exact value e, the Extended
// that fRows gives there, values[k] and parts[k] say, as approxKind() tells:
//   akBounded: |e - values[k]| <= parts[k] in exact arithmetic;
//   akSplit:   e = values[k] + parts[k] exactly (formed in Extended).
// Either kind marks a NaN e by a NaN value with part 0, and a point it cannot
// describe by the value 0 with the part +inf. Evaluation changes no state.
enum TApproxKind : std::int32_t { akBounded = 0, akSplit = 1 };

struct IApproxRowFunction {
    static constexpr std::string_view Identity = "Multidimensional.IApproxRowFunction";
    virtual ~IApproxRowFunction() = default;
    virtual TApproxKind approxKind() const = 0;
    virtual void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys,
                             std::span<double> values, std::span<float> parts) const = 0;
};

// The split form of e (akSplit above): value := e rounded to double, part :=
// the rest, when that is a float (always for 2^-86 <= |e| < 2^180, for 0, the
// infinities and every e that is a double); else (0, +inf). A NaN e gives
// (NaN, 0).
inline void splitExtended(Extended e, double& value, float& part) {
    value = static_cast<double>(e);
    if (e != e || value == e) {
        // A NaN, or a double: nothing rests (a zero's part has its sign, so
        // that the sum keeps the sign of a negative zero).
        part = e == 0 ? static_cast<float>(e) : 0.0f;
        return;
    }
    // Exact: value is e rounded, so the rest has at most 12 significant bits.
    const Extended rest = e - static_cast<Extended>(value);
    // Outside the float range a conversion would be undefined.
    const bool inRange = std::fabs(rest) <= std::numeric_limits<float>::max();
    part = inRange ? static_cast<float>(rest) : 0.0f;
    if (!inRange || static_cast<Extended>(value) + static_cast<Extended>(part) != e) {
        value = 0;
        part = std::numeric_limits<float>::infinity();
    }
}

namespace detail {
// The bases of one-dimensional buffers in place of IRowFunction and
// IApproxRowFunction.
struct TNoRowFunction {};
struct TNoApproxRowFunction {};
} // namespace detail

template <class TX, class TY> struct Multidimensional {
    // Number of coordinates of TX.
    static constexpr int D = detail::TArgTraits<TX>::D;

    static int dim(const TX& = TX{}) { return D; }
    // Coordinate i of x (x itself in one dimension).
    static Extended coord(const TX& x, int i) { return detail::TArgTraits<TX>::get(x, i); }
    // Raises "Wrong Dimension!" when n coordinates are about to be written
    // into an argument of D coordinates.
    static void checkDim(const TX& x, int n);
    // The guarded writable access: stores the coordinates into x after checkDim.
    static void setCoords(TX& x, std::span<const Extended> coordinates);

    // A multi-index naming a grid point or a grid cell, one entry per dimension.
    struct TIndex {
        std::array<std::int32_t, D> idx{};
        void init() { idx.fill(0); }
        void done() {}
        std::int32_t& operator[](int d) { return idx[d]; }
        std::int32_t operator[](int d) const { return idx[d]; }
    };

    // A rectilinear grid: one strictly ascending list of knots per dimension.
    // A copy carries the axes only: `onChange` belongs to the owner of a grid
    // variable, so a copy starts without one and an assignment keeps the
    // target's own.
    struct TGrid {
        std::array<std::vector<Extended>, D> axis;
        std::function<void()> onChange;

        TGrid() = default;
        TGrid(const TGrid& g) : axis(g.axis) {}
        TGrid& operator=(const TGrid& g) {
            axis = g.axis;
            return *this;
        }

        void init() {
            done();
            onChange = nullptr;
        }
        void done() {
            for (auto& a : axis)
                a.clear();
        }
        int dim() const { return D; }
        std::int32_t count(int d) const { return static_cast<std::int32_t>(axis[d].size()); }
        Extended get(int d, std::int32_t i) const { return axis[d][i]; }
        // Adds x to axis d unless it is already a knot; true when added.
        bool insert(int d, Extended x) {
            bool added;
            locate(d, x, added);
            return added;
        }
        // Overwrites knot i in place: no re-sorting, no onChange.
        void setKnot(int d, std::int32_t i, Extended x) { axis[d][i] = x; }
        // A deep copy of g with no onChange.
        static TGrid copyGrid(const TGrid& g) { return TGrid(g); }

        // insert that tells where: the position of the knot equal to x, added
        // (added = true) or already there. A NaN never equals a knot and is
        // appended at the end.
        std::int32_t locate(int d, Extended x, bool& added);
    };

    // Flat position of idx in point mode (cells = false) or cell mode, first
    // dimension fastest; -1 when idx lies outside the grid.
    static std::int64_t linearIndex(const TGrid& grid, const TIndex& idx, bool cells);
    // Number of cells (cells = true) or of grid points (cells = false, counting
    // only axes with two or more knots as having cells).
    static std::int64_t cellCount(const TGrid& grid, bool cells);

    // A function of TX. Owning holders keep it in a std::unique_ptr; getObject
    // yields the implementing object (for identity queries and run-time type).
    struct IFunction {
        static constexpr std::string_view Identity = "Multidimensional.IFunction";
        virtual ~IFunction() = default;
        // The value at x. Changes nothing: an object that offers f is up to
        // date once the operation that changed it has returned, so several
        // threads may evaluate it at once.
        virtual TY f(const TX& x) const = 0;
        virtual TObject* getObject() = 0;
    };

    // A function that can be rebuilt to interpolate `source` sampled at the
    // points of `grid`; neither is retained after the call.
    struct IInterpolation : virtual IFunction {
        static constexpr std::string_view Identity = "Multidimensional.IInterpolation";
        virtual void interpolate(const IFunction& source, const TGrid& grid) = 0;
    };

    // One value per grid point, evaluated as a nearest-grid-point lookup.
    // Empty grid points hold emptyValue().
    class TBuffer : public TObject,
                    public virtual IFunction,
                    public std::conditional_t<D == 2, IRowFunction, detail::TNoRowFunction>,
                    public std::conditional_t<D == 2, IApproxRowFunction, detail::TNoApproxRowFunction> {
    public:
        // Stores y at the grid point of x, adding knots as needed (new grid
        // points are empty); true when that point held no value before.
        bool addPoint(const TX& x, TY y);
        // Value at the grid point nearest to x (half-way goes to the upper
        // knot); 0 when an axis is empty.
        TY f(const TX& x) const override;
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
        // f at every point of the raster xs x ys (IRowFunction), with the
        // nearest knot of each column and of each row found once.
        void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
                   std::span<Extended> values) const requires(D == 2);
        // The same raster in split form (IApproxRowFunction, akSplit): every
        // stored value is split once per raster row that needs it.
        TApproxKind approxKind() const requires(D == 2) { return akSplit; }
        void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                         std::span<float> parts) const requires(D == 2);

        // The grid of the points: passed to interpolate, read by the tabs.
        const TGrid& getGrid() const { return grid; }
        // Writable access for moving knots in place with setKnot (the grid
        // overlay drags grid lines this way). The caller keeps every axis
        // strictly ascending; a knot inserted here leaves the values short,
        // and f then answers the empty marker beyond them.
        TGrid& editGrid() { return grid; }
        // Replaces the grid by a copy of g; the values keep their flat
        // positions, new ones are 0, or all become `value` when fill is set.
        // Raises "One grid dimension is empty!" when an axis of g is empty.
        void setGrid(const TGrid& g, bool fill, TY value);
        // Raise "Grid index out of range!" for an index outside the grid.
        TY getValue(const TIndex& idx) const;
        void setValue(const TIndex& idx, TY y);

        const std::vector<TY>& getValues() const { return values; }

        // What f answers at every point of `grid`, in flat point order, into
        // out, without a search per point; false (out unspecified) unless
        // grid has this buffer's knots, every axis strictly ascending, and
        // the values match them. Builds over the buffer's own grid use it.
        bool sampleKnots(const TGrid& grid, std::vector<TY>& out) const;
        // Whether f at every knot of a buffer whose axis this is (strictly
        // ascending) answers that knot's own value: true unless two knots
        // lie so close that their midpoint rounds onto the lower one. A
        // build over such an axis may read the values as they are.
        static bool knotsHoldOwnValues(const std::vector<Extended>& axis);
        // Replaces the contents by exactly what adding the points one by one
        // to an empty buffer with addPoint gives (the same knots in the same
        // order, a later value overwriting an earlier one at the same grid
        // point, a NaN coordinate a knot of its own), in O(n log n) and with
        // no onChange call.
        void setPoints(std::span<const std::pair<TX, TY>> points);

    private:
        std::size_t position(const TIndex& idx) const;

        TGrid grid;
        std::vector<TY> values;
    };
};

// Base of every piecewise interpolation: a knot grid and one piece per cell
// (flat in cell mode). f finds the cell by binary search, wraps periodic
// dimensions and evaluates the cell's piece at the (wrapped) argument; every
// piece is written around its own cell, so a piece takes the argument as it
// is and subtracts its own origin. The pieces always match the knots: a knot
// inserted into them resizes the pieces at once (new cells have no piece and
// evaluate to 0 until the next interpolate), so evaluation never has anything
// to bring up to date.
template <class TX, class TY>
class TGeneral : public TObject, public virtual Multidimensional<TX, TY>::IFunction {
public:
    using MD = Multidimensional<TX, TY>;
    using IFunction = typename MD::IFunction;
    using TGrid = typename MD::TGrid;
    using TIndex = typename MD::TIndex;

    TGeneral();
    TGeneral(const TGeneral&) = delete;
    TGeneral& operator=(const TGeneral&) = delete;

    // Sizes the pieces to the cell count: surplus pieces are freed, new
    // entries are empty, kept entries keep their objects. The knots' onChange.
    void update();
    // The piece of cell idx, or nullptr for an empty entry or a cell outside
    // the grid.
    IFunction* getPiece(const TIndex& idx);
    const IFunction* getPiece(const TIndex& idx) const;
    TY f(const TX& x) const override;
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override;

    const TGrid& getKnots() const { return knots; }
    // One entry per cell of the knots.
    std::size_t pieceCount() const { return cellSlots; }
    bool isPeriodic(int d) const { return static_cast<std::size_t>(d) < periodic.size() && periodic[d]; }

protected:
    // Where the pieces live. By default every piece is an object of its own,
    // made by fillPieces and held in `pieces`; a descendant whose pieces are
    // all of one type holds them in one array of its own instead and answers
    // these two: the piece of flat cell p (nullptr for none; p below
    // pieceCount()), and the trimming of its array to the cell count.
    virtual const IFunction* storedPiece(std::size_t p) const {
        return p < pieces.size() ? pieces[p].get() : nullptr;
    }
    virtual void resizePieces(std::size_t cells) { pieces.resize(cells); }

    // Replaces the knots' axes by those of grid, keeping onChange.
    void setKnots(const TGrid& grid);
    // Gives every empty entry of pieces a new object made by `make`.
    template <class Make> void fillPieces(Make make) {
        pieces.resize(cellSlots);
        for (auto& piece : pieces)
            if (!piece) piece = make();
    }
    // Cell of coordinate c on axis d (c already wrapped): the cell of the
    // bisection over the lower knots, found through the buckets of that axis.
    // Inlined where it is defined: an Extended argument of a call goes
    // through memory, and reading back a just-stored 80-bit value stalls.
    [[gnu::always_inline]] inline std::int32_t cellOf(int d, Extended c) const;

    std::vector<std::unique_ptr<IFunction>> pieces;
    std::vector<bool> periodic;
    TGrid knots;

private:
    std::size_t cellSlots = 0;
    // Per axis: bucket b of a coordinate v is trunc((v - first knot) *
    // bucketScale), clamped to the buckets; firstInBucket[b] is the first
    // knot whose bucket is b or later. The bucket is a monotone function of v,
    // so only the knots of c's own bucket need comparing with c. Made by
    // update; empty (plain bisection) for axes of fewer than three knots.
    std::array<std::vector<std::int32_t>, MD::D> firstInBucket;
    std::array<Extended, MD::D> bucketScale{};
};

// Piecewise multilinear interpolation: in every cell the polynomial linear in
// each coordinate, written around the cell's lower corner, that takes the
// source's values at the cell's corners, found by solving the corner system.
// The end cells continue beyond the knots. interpolate raises (before
// changing anything) for knots that are not finite or not strictly
// ascending, and "Value at x = <v> is not finite!" (or at (x, y)) for a
// source value that is NaN or infinite, e.g. an empty point.
template <class TX, class TY>
class TLinear : public TGeneral<TX, TY>, public virtual Multidimensional<TX, TY>::IInterpolation {
public:
    using MD = Multidimensional<TX, TY>;
    using IFunction = typename MD::IFunction;
    using TGrid = typename MD::TGrid;

    // p(x) = sum over k of coefficients[k] times the offsets x_d - origin[d]
    // of the dimensions d whose bits are set in k.
    class TLinSpl : public TObject, public virtual IFunction {
    public:
        explicit TLinSpl(std::size_t n) : coefficients(n, 0) {}
        TY f(const TX& x) const override;
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
        std::vector<Extended> coefficients;
        std::array<Extended, MD::D> origin{};
    };

    void interpolate(const IFunction& source, const TGrid& grid) override;
    void* getInterface(std::string_view identity) override;
};

// How far an interpolation misses its own data: the largest |f(p) - source(p)|
// over the points p of its knots, and the tolerance that counts as hitting
// them, 2^-32 (half the digits of Extended) times the largest |source(p)|.
// Pieces written around their cells hit their knots to a few ulps; a miss
// beyond the tolerance means a build that went wrong (a polynomial fit of
// many points far from 0, say). The closing knot of a periodic axis is
// skipped (its source value is not used), and so are points whose source
// value is not finite.
struct TKnotMiss {
    Extended largest = 0;   // largest |f(p) - source(p)|
    Extended tolerance = 0; // what still counts as a hit
    bool within() const { return largest <= tolerance; }
};

template <class TX, class TY>
TKnotMiss largestKnotMiss(const TGeneral<TX, TY>& interpolation,
                          const typename Multidimensional<TX, TY>::IFunction& source);

namespace detail {

// The bucket of v: trunc((v - first) * scale) clamped to 0 .. buckets - 1;
// monotone in v (v not NaN).
inline std::int32_t bucketOf(Extended v, Extended first, Extended scale, std::int32_t buckets) {
    const Extended q = (v - first) * scale;
    if (!(q >= 0)) return 0;
    if (q >= buckets) return buckets - 1;
    // Through double: the x87 conversion to an integer would switch rounding
    // modes, the SSE one does not; rounding to double is monotone too.
    return std::min(static_cast<std::int32_t>(static_cast<double>(q)), buckets - 1);
}

// The index of the last of the ascending knots a[from .. to - 1] that is not
// above c, or from - 1 when all are above it. Branch-free halving (the
// compiler keeps the choice in a conditional move): with random arguments a
// branch on the comparison is mispredicted half the time, and each miss
// discards the overlapping work of the next evaluations.
inline std::int32_t lastNotAbove(const Extended* a, std::int32_t from, std::int32_t to, Extended c) {
    if (to <= from) return from - 1;
    // The first knot above c lies in [base, base + length].
    const Extended* base = a + from;
    for (std::int32_t length = to - from; length > 1;) {
        const std::int32_t half = length / 2;
        base = base[half] > c ? base : base + half;
        length -= half;
    }
    return static_cast<std::int32_t>(base - a) - (*base > c ? 1 : 0);
}

} // namespace detail

template <class TX, class TY> std::int32_t TGeneral<TX, TY>::cellOf(int d, Extended c) const {
    const std::vector<Extended>& a = knots.axis[d];
    const auto n = static_cast<std::int32_t>(a.size());
    if (n < 2) return 0;
    const std::vector<std::int32_t>& first = firstInBucket[d];
    if (first.empty()) {
        // Few or unordered knots: the bisection itself.
        std::int32_t lo = 0, hi = n - 1;
        while (lo < hi - 1) {
            const std::int32_t mid = (lo + hi) / 2;
            if (a[mid] > c)
                hi = mid;
            else
                lo = mid;
        }
        return lo;
    }
    std::int32_t last;
    if (c != c)
        last = n - 1; // a NaN is above no knot
    else {
        // Knots of earlier buckets are below c, of later buckets above it.
        const std::int32_t b = detail::bucketOf(c, a.front(), bucketScale[d], n);
        last = detail::lastNotAbove(a.data(), first[b], first[b + 1], c);
    }
    return std::clamp(last, 0, n - 2);
}

extern template struct Multidimensional<Extended, Extended>;
extern template struct Multidimensional<MD2d, Extended>;
extern template class TGeneral<Extended, Extended>;
extern template class TGeneral<MD2d, Extended>;
extern template class TLinear<Extended, Extended>;
extern template class TLinear<MD2d, Extended>;

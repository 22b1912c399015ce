#include "numeric/analysis.h"

#include "base/buildcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Analysis {

namespace {

// 64 ulps of 1 (an ulp of 1 is 2^-63): the accuracy of the build relative to
// the data's scale, below which a value counts as zero.
constexpr Extended Tolerance = 0x1p-57L;
// Newton steps before a bracket is only halved; single-ulp moves at the end.
constexpr int NewtonSteps = 16;
constexpr int BracketSteps = 200;
constexpr int MaxWalk = 1 << 12;
// Pieces between two looks at the cancel flag.
constexpr std::size_t CancelBatch = 4096;
// Entries of working storage a thread keeps between analyses.
constexpr std::size_t KeptEntries = std::size_t(1) << 16;

constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

int signOf(Extended v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0; // a NaN has none
}

// The 80-bit numbers in their order as consecutive integers (a zero of
// either sign is 0), so that the middle of two keys halves the numbers
// between them: every bracket closes within about 80 halvings.
__extension__ using TKey = __int128; // a GCC and Clang type: 80 bits need more than 64
constexpr TKey HalfSignificand = TKey(1) << 63;

TKey keyOf(Extended v) {
    std::uint64_t significand;
    std::uint16_t signExponent;
    std::memcpy(&significand, &v, 8);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    const unsigned exponent = signExponent & 0x7fffu;
    // Normal numbers carry their integer bit: exponent e covers the keys
    // (e - 1) 2^63 + [2^63, 2^64), right after the subnormals [0, 2^63).
    const TKey magnitude =
        exponent == 0 ? TKey(significand) : TKey(exponent - 1) * HalfSignificand + significand;
    return (signExponent & 0x8000u) ? -magnitude : magnitude;
}

Extended fromKey(TKey key) {
    const bool negative = key < 0;
    const TKey magnitude = negative ? -key : key;
    std::uint16_t exponent = 0;
    std::uint64_t significand = static_cast<std::uint64_t>(magnitude);
    if (magnitude >= HalfSignificand) {
        exponent = static_cast<std::uint16_t>(magnitude / HalfSignificand);
        significand = static_cast<std::uint64_t>(magnitude - TKey(exponent - 1) * HalfSignificand);
    }
    const std::uint16_t signExponent = static_cast<std::uint16_t>(exponent | (negative ? 0x8000u : 0u));
    Extended v = 0;
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
    return v;
}

// The number half-way between lo and hi in the order of the numbers.
Extended middle(Extended lo, Extended hi) {
    const TKey a = keyOf(lo), b = keyOf(hi);
    return fromKey(a + (b - a) / 2);
}

bool adjacent(Extended lo, Extended hi) {
    return detail::nextAbove(lo) >= hi;
}

// The coefficients of one derivative of a piece: up to eight in place (every
// spline), more on the heap (a polynomial of high degree).
class TTerms {
public:
    TTerms() = default;
    TTerms(const TTerms&) = delete;
    TTerms& operator=(const TTerms&) = delete;

    void resize(std::size_t count) {
        if (count > InPlace) {
            heap_.resize(count);
            data_ = heap_.data();
        } else {
            data_ = inPlace_;
        }
        count_ = count;
    }
    std::size_t size() const { return count_; }
    Extended& operator[](std::size_t k) { return data_[k]; }
    const Extended& operator[](std::size_t k) const { return data_[k]; }

private:
    static constexpr std::size_t InPlace = 8;
    Extended inPlace_[InPlace] = {};
    std::vector<Extended> heap_;
    Extended* data_ = inPlace_;
    std::size_t count_ = 0;
};

// A zero of g = f^(order) - target: a point or an interval, with the signs
// of g just before and after it (0 where the range ends).
struct TEvent {
    Extended x = 0, to = 0;
    int before = 0, after = 0;
    std::uint8_t multiplicity = 1;
    std::size_t cell = 0; // the piece it was found in
};

// g at x seen from a piece: its value where the entries are taken (the left
// end of a knot belongs to the piece before it).
struct TEntry {
    Extended x;
    Extended v;    // g, 0 within the tolerance
    Extended root; // of g between this entry and the next one of its piece, found as they are taken
    std::size_t cell;
};

// Working storage of this thread, one list of entries per order, kept for the
// next analysis (a drag repeats it) unless large.
std::vector<std::vector<TEntry>>& scratch() {
    thread_local std::vector<std::vector<TEntry>> entries;
    return entries;
}

// The zeros of f^(order) - target for every order from `top` down to 0.
// Every piece is read once: its orders are taken from the highest down, and
// the zeros of one order inside the piece split it for the next.
class TScan {
public:
    // scale: max |f| at the knots; y: the target of f itself.
    TScan(const TPieces& pieces, unsigned top, Extended y, Extended scale)
        : pieces_(pieces),
          cyclic_(pieces.periodic() && pieces.extrapolation(TSide::Left) == TExtrapolation::Continue &&
                  pieces.extrapolation(TSide::Right) == TExtrapolation::Continue),
          top_(top), y_(y), scale_(scale), entries_(scratch()) {
        entries_.resize(top + 1);
        for (std::vector<TEntry>& entries : entries_)
            entries.clear();
    }
    ~TScan() {
        std::size_t kept = 0;
        for (const std::vector<TEntry>& entries : entries_)
            kept += entries.capacity();
        if (kept > KeptEntries) std::vector<std::vector<TEntry>>().swap(entries_);
    }
    TScan(const TScan&) = delete;
    TScan& operator=(const TScan&) = delete;

    // Takes the entries of every order in every piece, and the roots
    // between them within the pieces.
    void take();
    // The zeros of one order in ascending x, once the pieces are taken.
    std::vector<TEvent> zeros(unsigned order);

private:
    // Makes the coefficients of f^(order) - target in `cell` the current ones.
    [[gnu::always_inline]] inline void load(std::size_t cell, unsigned order);
    Extended target(unsigned order) const { return order == 0 ? y_ : 0.0L; }
    Extended g(Extended t) const { return sum(coefficients_, t) - target_; }
    Extended slope(Extended t) const { return sum(slopes_, t); }
    static Extended sum(const TTerms& c, Extended t) {
        Extended s = c[0], power = 1.0L;
        for (std::size_t k = 1; k < c.size(); ++k) {
            power = power * t;
            s = s + power * c[k];
        }
        return s;
    }
    // g at t in the current piece, and in `tolerance` what counts as zero
    // there. Inlined where it is used: an Extended argument of a call goes
    // through memory, and reading back a just-stored 80-bit value stalls.
    [[gnu::always_inline]] inline Extended valueAndTolerance(Extended t, Extended& tolerance) const;
    // Takes g at x in the current piece; a sign change from the entry before
    // it in the piece is a root, found now.
    [[gnu::always_inline]] inline void push(Extended x);
    // g at x anywhere in the range: in the current piece while x lies in it,
    // else through the cell search.
    [[gnu::always_inline]] inline Extended global(Extended x) const;
    // Whether f^(order) vanishes at x within its tolerance (x's piece
    // becomes the current one).
    bool vanishes(unsigned order, Extended x);
    // The Extended near x, in the range, whose |g| is smallest among its
    // neighbours; at is |g(x)|.
    Extended walk(Extended x, Extended at) const;
    Extended walk(Extended x) const { return walk(x, std::fabs(global(x))); }
    // The root of the monotone g of the current piece between xa and xb,
    // where it has the values va and vb of opposite signs, to within an ulp
    // or two (the walk does the rest); at becomes |g| there.
    Extended bracket(Extended xa, Extended va, Extended xb, Extended vb, Extended& at);
    // The same in closed form for a g of degree 1 or 2; false when rounding
    // puts the formula's root outside the bracket.
    bool closedForm(Extended xa, Extended xb, Extended& x) const;
    bool samePoint(const TEntry& a, const TEntry& b) const {
        return a.x == b.x || (cyclic_ && a.x == pieces_.last() && b.x == pieces_.first());
    }
    // A reported position: the end of a period is its start.
    Extended placed(Extended x) const { return cyclic_ && x == pieces_.last() ? pieces_.first() : x; }

    const TPieces& pieces_;
    const bool cyclic_;
    const unsigned top_;
    const Extended y_, scale_;
    std::vector<std::vector<TEntry>>& entries_;

    // The piece read last, and the current order in it.
    std::size_t cell_ = std::size_t(-1);
    TTerms piece_; // its coefficients
    unsigned order_ = 0;
    Extended target_ = 0;
    TTerms coefficients_; // of g + target
    TTerms slopes_;       // of g', made for Newton's steps
    Extended origin_ = 0;
    Extended from_ = 0, to_ = 0; // where the cell search finds the piece: [from_, to_)
    bool last_ = false;          // the last piece, which holds to_ as well
    Extended width_ = 0;
    Extended widthScale_ = 0; // the scale over the piece's width to the order
    // The zeros inside the current piece of the order just taken.
    std::vector<Extended> inside_, nodes_;
};

inline void TScan::load(std::size_t cell, unsigned order) {
    const std::size_t degree = pieces_.degree();
    if (cell != cell_) {
        cell_ = cell;
        piece_.resize(degree + 1);
        for (std::size_t k = 0; k <= degree; ++k)
            piece_[k] = pieces_.coefficient(cell, k);
        origin_ = pieces_.origin(cell);
        from_ = pieces_.pieceFrom(cell);
        to_ = pieces_.pieceTo(cell);
        last_ = cell + 1 == pieces_.pieceCount();
        width_ = to_ - from_;
    }
    const std::size_t count = order > degree ? 1 : degree - order + 1;
    coefficients_.resize(count);
    coefficients_[0] = 0;
    if (order <= degree)
        for (std::size_t k = 0; k < count; ++k) {
            Extended c = piece_[k + order];
            for (std::size_t factor = k + order; factor > k; --factor)
                c = c * static_cast<Extended>(factor);
            coefficients_[k] = c;
        }
    order_ = order;
    target_ = target(order);
    Extended widthPower = 1.0L;
    for (unsigned k = 0; k < order; ++k)
        widthPower = widthPower * width_;
    widthScale_ = (order == 0 ? std::max(scale_, std::fabs(y_)) : scale_) / widthPower;
}

inline Extended TScan::valueAndTolerance(Extended t, Extended& tolerance) const {
    // The powers of t as g forms them, and the sum of the terms' magnitudes;
    // at the origin every term but the first is 0 (the value of each piece
    // at its own knot).
    Extended value = coefficients_[0], magnitude = std::fabs(coefficients_[0]), power = 1.0L;
    for (std::size_t k = 1; k < coefficients_.size() && t != 0; ++k) {
        power = power * t;
        const Extended term = power * coefficients_[k];
        value = value + term;
        magnitude = magnitude + std::fabs(term);
    }
    tolerance = Tolerance * std::max(widthScale_, magnitude + std::fabs(target_));
    return value - target_;
}

inline void TScan::push(Extended x) {
    std::vector<TEntry>& entries = entries_[order_];
    Extended tolerance;
    Extended v = valueAndTolerance(x - origin_, tolerance);
    if (std::fabs(v) <= tolerance) v = 0;
    if (!entries.empty()) {
        TEntry& before = entries.back();
        if (before.cell == cell_ && before.x != x && signOf(before.v) * signOf(v) < 0) {
            Extended root;
            if (coefficients_.size() <= 3 && closedForm(before.x, x, root)) {
                root = walk(root);
            } else {
                Extended at;
                root = bracket(before.x, before.v, x, v, at);
                root = walk(root, at);
            }
            before.root = root;
            if (root > from_ && root < to_) inside_.push_back(root);
        }
    }
    if (v == 0 && x > from_ && x < to_) inside_.push_back(x);
    entries.push_back({x, v, std::numeric_limits<Extended>::quiet_NaN(), cell_});
}

void TScan::take() {
    const std::size_t cells = pieces_.pieceCount(), degree = pieces_.degree();
    for (std::size_t cell = 0; cell < cells; ++cell) {
        if (cell % CancelBatch == CancelBatch - 1 && threadBuildControl) threadBuildControl->checkCancelled();
        nodes_.clear();
        for (unsigned order = top_ + 1; order-- > 0;) {
            // A polynomial of high degree is one piece of much work per order.
            if (degree > 3 && threadBuildControl) threadBuildControl->checkCancelled();
            load(cell, order);
            inside_.clear();
            push(from_);
            // Where g has degree 2 or more the zeros of g' split the piece.
            if (degree >= order + 2)
                for (Extended node : nodes_)
                    push(node);
            push(to_);
            // Walked roots close together may have passed each other.
            std::sort(inside_.begin(), inside_.end());
            nodes_.swap(inside_);
        }
    }
}

inline Extended TScan::global(Extended x) const {
    if (x >= from_ && (x < to_ || (last_ && x == to_))) return g(x - origin_);
    const std::size_t cell = pieces_.cellOf(x);
    return pieces_.pieceValue(cell, order_, x - pieces_.origin(cell)) - target_;
}

bool TScan::vanishes(unsigned order, Extended x) {
    load(pieces_.cellOf(x), order);
    Extended tolerance;
    return std::fabs(valueAndTolerance(x - origin_, tolerance)) <= tolerance;
}

Extended TScan::walk(Extended x, Extended best) const {
    const Extended lo = pieces_.first(), hi = pieces_.last();
    if (!(best > 0)) return x;
    const Extended left = x > lo ? detail::nextBelow(x) : x;
    const Extended right = x < hi ? detail::nextAbove(x) : x;
    const Extended atLeft = left != x ? std::fabs(global(left)) : Infinity;
    const Extended atRight = right != x ? std::fabs(global(right)) : Infinity;
    if (!(atLeft < best) && !(atRight < best)) return x;
    const bool down = atLeft < atRight;
    x = down ? left : right;
    best = down ? atLeft : atRight;
    for (int step = 0; step < MaxWalk && (down ? x > lo : x < hi); ++step) {
        const Extended next = down ? detail::nextBelow(x) : detail::nextAbove(x);
        const Extended there = std::fabs(global(next));
        if (!(there < best)) break;
        x = next;
        best = there;
    }
    return x;
}

bool TScan::closedForm(Extended xa, Extended xb, Extended& x) const {
    const Extended a0 = coefficients_[0] - target_;
    Extended t;
    if (coefficients_.size() == 2) {
        t = -a0 / coefficients_[1];
    } else {
        // The root of the pair that does not cancel, and its partner from
        // the product of the two (Numerical Recipes, 5.6).
        const Extended a1 = coefficients_[1], a2 = coefficients_[2];
        const Extended discriminant = a1 * a1 - 4 * a2 * a0;
        if (!(discriminant >= 0)) return false;
        const Extended q = -0.5L * (a1 + std::copysign(std::sqrt(discriminant), a1));
        const Extended ta = xa - origin_, tb = xb - origin_;
        t = q / a2;
        if (!(t >= ta && t <= tb)) t = a0 / q;
    }
    x = origin_ + t;
    return x >= xa && x <= xb;
}

Extended TScan::bracket(Extended xa, Extended va, Extended xb, Extended vb, Extended& at) {
    slopes_.resize(std::max<std::size_t>(coefficients_.size() - 1, 1));
    slopes_[0] = 0;
    for (std::size_t k = 1; k < coefficients_.size(); ++k)
        slopes_[k - 1] = coefficients_[k] * static_cast<Extended>(k);
    Extended lo = xa, hi = xb, atLo = va, atHi = vb;
    // Start where the chord crosses zero.
    Extended x = lo + (hi - lo) * (atLo / (atLo - atHi));
    if (!(x > lo && x < hi)) x = middle(lo, hi);
    for (int step = 0; step < BracketSteps; ++step) {
        const Extended t = x - origin_;
        const Extended value = g(t);
        at = std::fabs(value);
        if (value == 0) return x;
        if ((value < 0) == (atLo < 0)) {
            lo = x;
            atLo = value;
        } else {
            hi = x;
            atHi = value;
        }
        if (adjacent(lo, hi)) break;
        Extended next = step < NewtonSteps ? x - value / slope(t) : middle(lo, hi);
        if (next == x) return x; // Newton's step is below an ulp
        if (!(next > lo && next < hi)) next = middle(lo, hi);
        x = next;
    }
    at = std::min(std::fabs(atLo), std::fabs(atHi));
    return std::fabs(atLo) <= std::fabs(atHi) ? lo : hi;
}

std::vector<TEvent> TScan::zeros(unsigned order) {
    const std::vector<TEntry>& entries = entries_[order];
    std::vector<TEvent> events;
    events.reserve(entries.size() / 4 + 4);
    const std::size_t count = entries.size();
    // A cycle is read from its first entry that is not zero, so that no zero
    // run is cut at the seam.
    std::size_t start = 0;
    if (cyclic_) {
        while (start < count && entries[start].v == 0)
            ++start;
        if (start == count) {
            events.push_back({pieces_.first(), pieces_.last(), 0, 0, 0, 0});
            return events;
        }
    }
    const auto at = [&](std::size_t k) -> const TEntry& {
        const std::size_t index = start + k;
        return entries[index < count ? index : index - count];
    };
    const auto hasEntry = [&](std::size_t k) { return cyclic_ || k < count; };
    for (std::size_t k = 0; k < count;) {
        if (at(k).v == 0) {
            // A run of zeros: one point, or an interval where g vanishes.
            std::size_t j = k;
            while (j + 1 < count && at(j + 1).v == 0)
                ++j;
            TEvent event;
            event.cell = at(j).cell;
            event.before = k > 0 || cyclic_ ? signOf(at(k + count - 1).v) : 0;
            event.after = hasEntry(j + 1) ? signOf(at(j + 1).v) : 0;
            if (samePoint(at(k), at(j)) || at(k).x == at(j).x) {
                // From the run's last entry: at a knot the value of the
                // piece after it, at the seam the start of the period.
                load(at(j).cell, order);
                event.x = event.to = placed(walk(at(j).x));
                if (event.before != 0 && event.before == event.after)
                    event.multiplicity = 2;
                else if ((event.before == 0) != (event.after == 0) && order < top_ &&
                         vanishes(order + 1, event.x))
                    event.multiplicity = 2;
            } else {
                event.x = at(k).x;
                event.to = at(j).x;
                event.multiplicity = 0;
            }
            events.push_back(event);
            k = j + 1;
            continue;
        }
        if (hasEntry(k + 1)) {
            const TEntry &a = at(k), &b = at(k + 1);
            if (signOf(a.v) * signOf(b.v) < 0) {
                TEvent event{0, 0, signOf(a.v), signOf(b.v), 1, b.cell};
                // g jumps through zero at a knot, or crosses it in a piece.
                event.x = event.to = placed(samePoint(a, b) ? b.x : a.root);
                if (!std::isnan(event.x)) events.push_back(event);
            }
        }
        ++k;
    }
    if (cyclic_)
        std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.x < b.x; });
    // Two searches that end on the same number found one zero.
    events.erase(std::unique(events.begin(), events.end(),
                             [](const TEvent& a, const TEvent& b) { return a.x == b.x && a.to == b.to; }),
                 events.end());
    return events;
}

// The kind of a zero of f' from the signs of f' around it.
bool extremumKind(const TEvent& event, TFeatureKind& kind) {
    const int before = event.before, after = event.after;
    if (before > 0 && after < 0)
        kind = TFeatureKind::Maximum;
    else if (before < 0 && after > 0)
        kind = TFeatureKind::Minimum;
    // An end of the range: f moves away from it.
    else if (before == 0 && after != 0)
        kind = after < 0 ? TFeatureKind::Maximum : TFeatureKind::Minimum;
    else if (after == 0 && before != 0)
        kind = before > 0 ? TFeatureKind::Maximum : TFeatureKind::Minimum;
    else
        return false;
    return true;
}

TFeature feature(const TPieces& pieces, const TEvent& event, TFeatureKind kind) {
    // f(x) from the event's piece unless the walk has left it.
    std::size_t cell = event.cell;
    if (!(event.x >= pieces.pieceFrom(cell) &&
          (event.x < pieces.pieceTo(cell) ||
           (cell + 1 == pieces.pieceCount() && event.x == pieces.pieceTo(cell)))))
        cell = pieces.cellOf(event.x);
    const Extended value = pieces.pieceValue(cell, 0, event.x - pieces.origin(cell));
    return {kind, event.x, event.to, value, event.multiplicity};
}

} // namespace

namespace detail {

// Half an ulp and a little more of any normal |x|: x plus or minus it
// rounds to the neighbour (the little more, 2^-62 of it, keeps the sum off
// the tie at the bottom of a binade, where the gap towards zero is half as
// wide and the sum lands next to that neighbour). Done in the registers: the
// bits would go through memory, and reading back an 80-bit value just stored
// stalls.
constexpr Extended HalfUlpAndMore = 0x1.0000000000000002p-64L;
// Below this the step may be subnormal and lose its digits.
constexpr Extended SmallestStepped = 0x1p-16300L;

Extended nextAbove(Extended x) {
    if (std::fabs(x) >= SmallestStepped) return x + std::fabs(x) * HalfUlpAndMore;
    return fromKey(keyOf(x) + 1);
}

Extended nextBelow(Extended x) {
    if (std::fabs(x) >= SmallestStepped) return x - std::fabs(x) * HalfUlpAndMore;
    return fromKey(keyOf(x) - 1);
}

} // namespace detail

TAnalysis analyze(const TPieces& pieces, Extended y) {
    TAnalysis result;
    if (pieces.knotCount() < 2) {
        // A single point: a root where it meets y within the tolerance.
        const Extended value = pieces.derivative(0, pieces.first());
        if (std::fabs(value - y) <= Tolerance * std::max(std::fabs(value), std::fabs(y)))
            result.roots.push_back({TFeatureKind::Root, pieces.first(), pieces.first(), value, 1});
        return result;
    }
    Extended scale = 0;
    for (std::size_t k = 0; k < pieces.knotCount(); ++k) {
        const std::size_t cell = std::min(k, pieces.pieceCount() - 1);
        scale = std::max(scale, std::fabs(pieces.pieceValue(cell, 0, pieces.knot(k) - pieces.origin(cell))));
    }
    const std::size_t degree = pieces.degree();
    // From the highest derivative whose zeros split the pieces for the next
    // (f^(degree - 1) is linear) down to f, and at least f''.
    const unsigned top = static_cast<unsigned>(std::max<std::size_t>(2, degree == 0 ? 0 : degree - 1));
    if (threadBuildControl) threadBuildControl->checkCancelled();
    TScan scan(pieces, top, y, scale);
    scan.take();
    result.roots.reserve(pieces.pieceCount());
    result.extrema.reserve(pieces.pieceCount());
    result.inflections.reserve(pieces.pieceCount());
    for (unsigned order = 0; order <= 2; ++order)
        for (const TEvent& event : scan.zeros(order)) {
            TFeatureKind kind;
            if (order == 0)
                result.roots.push_back(feature(pieces, event, TFeatureKind::Root));
            else if (order == 1 && extremumKind(event, kind))
                result.extrema.push_back(feature(pieces, event, kind));
            else if (order == 2 && event.before * event.after < 0)
                result.inflections.push_back(feature(pieces, event, TFeatureKind::Inflection));
        }
    return result;
}

std::vector<TFeature> solve(const TPieces& pieces, Extended y) {
    return analyze(pieces, y).roots;
}

} // namespace Analysis

// The passes of a height-map paint (renderers.h): the colour scale, the cells
// in 12 bytes, and the row kernels that decide colours and extremes from
// them.
#include "plotting/renderers.h"

#include "base/simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// The nine colours of the scale as red, green, blue. Entries 0 to 7 span the
// range; entry 8 is reached only above it.
constexpr std::array<std::array<std::uint8_t, 3>, 9> kPalette = {{{0, 0, 128},
                                                                  {63, 72, 204},
                                                                  {0, 162, 232},
                                                                  {34, 177, 76},
                                                                  {181, 230, 29},
                                                                  {255, 242, 0},
                                                                  {255, 127, 39},
                                                                  {136, 0, 21},
                                                                  {62, 44, 38}}};
constexpr int kScaleSteps = 7;
// The sampling pass evaluates this many rows at a time and finds the ends of
// their intervals while they are still in the cache: more from a function in
// double (each call finds every column's cell again), fewer where the exact
// values wait in working storage.
constexpr std::size_t kApproxRowsPerChunk = 128;
constexpr std::size_t kExactRowsPerChunk = 16;
constexpr int kTopEntry = 8;

// floor(x) for 0 <= x < 2^62 without the library call and without touching
// the rounding mode: adding 2^63 leaves no fraction bits in the 64-bit
// significand, so the sum is x rounded to the nearest integer.
int FloorSmall(Extended x) {
    constexpr Extended noFraction = 9223372036854775808.0L; // 2^63
    const Extended nearest = (x + noFraction) - noFraction;
    return int(double(nearest)) - (nearest > x ? 1 : 0);
}

// The palette as Extended numbers, for ColourOf's blend without integer
// conversions.
constexpr std::array<std::array<Extended, 3>, 9> kEntries = [] {
    std::array<std::array<Extended, 3>, 9> entries{};
    for (int e = 0; e < 9; ++e)
        for (int k = 0; k < 3; ++k)
            entries[e][k] = kPalette[e][k];
    return entries;
}();

std::uint32_t PaletteColour(int entry) {
    const auto& c = kPalette[entry];
    return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]);
}

// The colour pass decides most pixels in double precision and falls back to
// the exact Extended computation of ColourOf where the double result could
// lead to another colour. A cell gives the value's position t on the scale in
// double with an error bound (TScale::PositionError): the exact value's
// interval scaled onto the scale plus the roundings of both computations;
// the Extended channel values differ from the exact linear blend by less than
// 1e-16. The pixel is decided when every position of the interval gives the
// same colour with each channel kChannelMargin clear of an integer
// (IntervalColour); an exact value is decided the same way from its own
// position first; where neither can, ColourOf's own steps on the exact value
// decide (ExactColour).
constexpr double kChannelMargin = 1e-9;
constexpr std::uint32_t kUndecided = 0xFFFFFFFFu;
// Outside these range widths double over- or underflows; every pixel is then
// coloured exactly.
constexpr double kNarrowestFastRange = 1e-300;
constexpr double kWidestFastRange = 1e300;

using TFunction = Multidimensional<MD2d, Extended>::IFunction;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kNoBound = std::numeric_limits<float>::infinity();
constexpr std::size_t kNoPixel = std::numeric_limits<std::size_t>::max();

// Pixels of one row whose exact value is needed, asked of the function
// together: its fRows on just those columns where it has one, else f.
class TExactBatch {
public:
    explicit TExactBatch(const THeightMapFrame& frame)
        : Frame(frame),
          RowFunction(frame.Function ? Supports<IRowFunction>(frame.Function->getObject()) : nullptr) {}
    void Add(std::size_t column) { Columns.push_back(column); }
    // Evaluates the columns added for row r and hands each to
    // use(column, value), in the order added; then the batch is empty.
    template <class Use> void Run(std::size_t r, Use&& use) {
        if (Columns.empty()) return;
        if (!Frame.Function) throw Exception("The height map has no function to evaluate!");
        // Working storage of this thread, kept from row to row.
        thread_local std::vector<Extended> xs, values;
        xs.resize(Columns.size());
        values.resize(Columns.size());
        for (std::size_t k = 0; k < Columns.size(); ++k)
            xs[k] = Frame.Xs[Columns[k]];
        if (RowFunction) {
            RowFunction->fRows(xs, Frame.Ys.subspan(r, 1), values);
        } else {
            for (std::size_t k = 0; k < Columns.size(); ++k)
                values[k] = Frame.Function->f(MD2d{xs[k], Frame.Ys[r]});
        }
        for (std::size_t k = 0; k < Columns.size(); ++k)
            use(Columns[k], values[k]);
        Count += Columns.size();
        Columns.clear();
    }
    // Pixels evaluated so far.
    std::size_t Count = 0;

private:
    const THeightMapFrame& Frame;
    IRowFunction* RowFunction;
    std::vector<std::size_t> Columns;
};

// e as a bounded cell: the nearest double and a float at or above the rest.
void BoundedCell(Extended e, double& value, float& bound) {
    if (e != e) {
        value = std::numeric_limits<double>::quiet_NaN();
        bound = 0;
        return;
    }
    const double nearest = static_cast<double>(e);
    const Extended rest = std::fabs(e - static_cast<Extended>(nearest)); // exact
    if (!std::isfinite(nearest) || !(rest <= std::numeric_limits<float>::max() / 2)) {
        value = 0;
        bound = kNoBound;
        return;
    }
    float above = static_cast<float>(rest);
    if (static_cast<Extended>(above) < rest) above = std::nextafter(above, kNoBound);
    value = nearest;
    bound = above;
}

// A cell without a description (part +inf, or a NaN part).
bool Unknown(float part) {
    return !(std::fabs(part) < kNoBound);
}

// The colour scale in double: position t = ((d - MinHigh) - MinLow) *
// PerValue of a cell value d, MinHigh + MinLow being ColourMin to 106 bits.
struct TScale {
    explicit TScale(const TColourRange& range) : Range(range), Span(range.Max - range.Min) {
        const double span = double(range.Max - range.Min);
        Fast = span >= kNarrowestFastRange && span <= kWidestFastRange;
        PerValue = kScaleSteps / span;
        MinHigh = double(range.Min);
        MinLow = double(range.Min - MinHigh);
        MinError = std::fabs(MinHigh) * 0x1p-100 * PerValue;
        ErrorPerValue = PerValue * (1 + 0x1p-40);
        Fast = Fast && std::isfinite(MinHigh) && std::isfinite(MinLow);
    }
    double PositionOf(double d) const { return ((d - MinHigh) - MinLow) * PerValue; }
    // A bound of |ColourOf's Extended position of the exact value - t| for a
    // cell value d = t's, whose exact value lies within e of d: the interval
    // scaled (e PerValue, PerValue rounded), the roundings of t in double (7
    // relative), of ColourOf's in Extended (4 of 2^-64) and of ColourMin's
    // split, with room for the roundings of t +- the bound.
    double PositionError(double e, double t) const {
        return e * ErrorPerValue + (std::fabs(t) + 1) * 0x1p-48 + MinError;
    }

    TColourRange Range;
    Extended Span; // as ColourOf forms it
    bool Fast;
    double PerValue, MinHigh, MinLow, MinError, ErrorPerValue;
};

// The scale steps in double: channel k of a position t in step s is
// Base[s][k] + (t - s) * Slope[s][k] in exact arithmetic. Over an interval
// of positions, the channel's values at the ends widened by kChannelMargin
// (BelowBase and AboveBase for the end where it is smaller and larger) must
// have one integer part.
// A channel whose two entries are equal (the red of step 5, 255 to 255) is
// that entry a in exact arithmetic, and ColourOf gives exactly a. In units of
// 2^-61: for t in (s, s + 1) with 4 <= s < 8, f = t - s and 1 - f are exact
// integers F and G with F + G = 2^61; the products aF and aG (128 <= a < 256)
// are rounded to multiples of 2^kF and 2^kG, kF, kG <= 5 and not both 5 (aF +
// aG < 2^69), so with kF = 5, say, the two errors add up to at most 16 +
// 2^(kG - 1) and to a multiple of 2^kG (aF + aG is a multiple of 2^61), hence
// to at most 16, and so they do when both k are 4 or less; the sum near
// a 2^61 is rounded to a multiple of 32, and an error of 16 is a tie that goes
// to the even a 2^61. Such a channel is decided without a margin; any other
// flat channel is left to the exact value.
struct TSteps {
    std::array<std::array<double, 3>, kTopEntry> Base, Slope, BelowBase, AboveBase;
};
constexpr TSteps kSteps = [] {
    TSteps steps{};
    for (int s = 0; s < kTopEntry; ++s)
        for (int k = 0; k < 3; ++k) {
            const double entry = kPalette[s][k];
            steps.Base[s][k] = entry;
            steps.Slope[s][k] = double(kPalette[s + 1][k]) - entry;
            const bool flat = steps.Slope[s][k] == 0;
            const double margin = !flat ? kChannelMargin : s >= 4 && entry >= 128 ? 0 : 1;
            steps.BelowBase[s][k] = entry - margin;
            steps.AboveBase[s][k] = entry + margin;
        }
    return steps;
}();

// The colour of every position within error of t, or kUndecided: below 0
// and above the top entry ColourOf clamps the position; inside one step
// every channel must be decided (kSteps). Channels are at least 0, so
// truncation serves as the floor (a lower end just below 0 has the part of
// 0).
[[gnu::always_inline]] inline std::uint32_t IntervalColour(double t, double error) {
    const double low = t - error, high = t + error;
    if (high < 0) return PaletteColour(0);
    if (low > kTopEntry) return PaletteColour(kTopEntry);
    if (!(low > 0 && high < kTopEntry)) return kUndecided; // also NaN
    const int step = int(low);
    if (int(high) != step || !(low > step)) return kUndecided;
    const double fromLow = low - step, fromHigh = high - step;
    std::uint32_t pixel = 0;
    for (int k = 0; k < 3; ++k) {
        // The channel rises with the position when its slope is positive:
        // the smaller end is then the lower one.
        const double slope = kSteps.Slope[step][k];
        const double start = slope > 0 ? fromLow : fromHigh, end = slope > 0 ? fromHigh : fromLow;
        const int below = int(kSteps.BelowBase[step][k] + start * slope);
        if (below != int(kSteps.AboveBase[step][k] + end * slope)) return kUndecided;
        pixel = pixel << 8 | std::uint32_t(below);
    }
    return pixel;
}

// ---- row kernels: two lanes, or four where the processor has AVX2

// N cells from values and parts: the values d, the parts, and their
// magnitudes e as doubles.
template <int N>
[[gnu::always_inline]] inline void LoadCells(const double* values, const float* parts,
                                             typename TLanes<N>::Double& d, typename TLanes<N>::Float& part,
                                             typename TLanes<N>::Double& e) {
    LoadLanes(d, values);
    LoadLanes(part, parts);
    e = __builtin_convertvector(part, typename TLanes<N>::Double);
    ClearSigns<typename TLanes<N>::Double, typename TLanes<N>::Mask>(e);
}

// The ends of the intervals of one row of cells, and whether a cell of it
// has no description. An unknown cell (0, +inf) spans everything; a NaN cell
// (NaN, 0) has NaN ends, which no comparison takes.
template <int N>
[[gnu::always_inline]] inline TRowEnds EndsLanes(const double* values, const float* parts, std::size_t width,
                                                 bool& unknown) {
    using D = typename TLanes<N>::Double;
    using M = typename TLanes<N>::Mask;
    using F = typename TLanes<N>::Float;
    D lowestLow = D{} + kInfinity, lowestHigh = D{} + kInfinity;
    D highestLow = D{} - kInfinity, highestHigh = D{} - kInfinity;
    M described = M{} - 1;
    std::size_t c = 0;
    for (; c + N <= width; c += N) {
        D d, e;
        F part;
        LoadCells<N>(values + c, parts + c, d, part, e);
        described &= M(e < kInfinity);
        const D low = d - e, high = d + e;
        KeepWhere(lowestLow, ~M(low < lowestLow), low);
        KeepWhere(lowestHigh, ~M(high < lowestHigh), high);
        KeepWhere(highestLow, ~M(low > highestLow), low);
        KeepWhere(highestHigh, ~M(high > highestHigh), high);
    }
    TRowEnds ends;
    bool allDescribed = true;
    for (int k = 0; k < N; ++k) {
        ends.LowestLow = std::min(ends.LowestLow, lowestLow[k]);
        ends.LowestHigh = std::min(ends.LowestHigh, lowestHigh[k]);
        ends.HighestLow = std::max(ends.HighestLow, highestLow[k]);
        ends.HighestHigh = std::max(ends.HighestHigh, highestHigh[k]);
        allDescribed = allDescribed && described[k] != 0;
    }
    for (; c < width; ++c) {
        const double e = std::fabs(double(parts[c]));
        allDescribed = allDescribed && e < kInfinity;
        const double low = values[c] - e, high = values[c] + e;
        ends.LowestLow = low < ends.LowestLow ? low : ends.LowestLow;
        ends.LowestHigh = high < ends.LowestHigh ? high : ends.LowestHigh;
        ends.HighestLow = low > ends.HighestLow ? low : ends.HighestLow;
        ends.HighestHigh = high > ends.HighestHigh ? high : ends.HighestHigh;
    }
    unknown = !allDescribed;
    return ends;
}

[[gnu::target("avx2,fma")]] TRowEnds EndsWide(const double* values, const float* parts, std::size_t width,
                                              bool& unknown) {
    return EndsLanes<4>(values, parts, width, unknown);
}
TRowEnds EndsNarrow(const double* values, const float* parts, std::size_t width, bool& unknown) {
    return EndsLanes<2>(values, parts, width, unknown);
}
TRowEnds EndsOf(const double* values, const float* parts, std::size_t width, bool& unknown) {
    return WideLanes() ? EndsWide(values, parts, width, unknown) : EndsNarrow(values, parts, width, unknown);
}

// The pixels of a row decided from their cells where the cells allow, N at
// a time in the scale step of the first of them; every other pixel (in
// another step, below or above the scale, undecided, or at the end of the
// row) is left to the caller: its column goes into left (count entries at
// most), and the number of them is returned. With Repeats (a map of few
// distinct values), a group whose cells are all the previous pixel's takes
// its colour.
template <int N, bool Repeats>
[[gnu::always_inline]] inline std::size_t
DecideLanes(const TScale& scale, const double* values, const float* parts, std::size_t count,
            std::uint32_t bits, std::uint32_t* pixels, std::uint32_t* left) {
    using D = typename TLanes<N>::Double;
    using M = typename TLanes<N>::Mask;
    using F = typename TLanes<N>::Float;
    using I = typename TLanes<N>::Int;
    const D minHigh = D{} + scale.MinHigh, minLow = D{} + scale.MinLow, perValue = D{} + scale.PerValue;
    const D errorPerValue = D{} + scale.ErrorPerValue, minError = D{} + (scale.MinError + 9 * 0x1p-48);
    // The constants of the current scale step: its ends, and per channel the
    // bases less and plus the margin, the slope, and whether it rises (the
    // smaller end is then the lower one).
    int step = 0;
    D stepStart, stepEnd, below[3], above[3], slopes[3];
    bool rising[3];
    const auto enter = [&](int s) [[gnu::always_inline]] {
        step = s;
        stepStart = D{} + double(s);
        stepEnd = D{} + double(s + 1);
        for (int k = 0; k < 3; ++k) {
            below[k] = D{} + kSteps.BelowBase[s][k];
            above[k] = D{} + kSteps.AboveBase[s][k];
            slopes[k] = D{} + kSteps.Slope[s][k];
            rising[k] = kSteps.Slope[s][k] > 0;
        }
    };
    enter(0);
    std::size_t leftCount = 0;
    std::size_t c = 0;
    for (; c + N <= count; c += N) {
        D d, e;
        F part;
        LoadCells<N>(values + c, parts + c, d, part, e);
        if constexpr (Repeats) {
            if (c > 0 && (leftCount == 0 || left[leftCount - 1] != c - 1)) {
                const M sameValues = M(d == values[c - 1]);
                const I sameParts = I(part == parts[c - 1]);
                if (AllLanes(sameValues) && AllLanes(sameParts)) {
                    StoreLanes(pixels + c, I{} + int(pixels[c - 1]));
                    continue;
                }
            }
        }
        const D t = ((d - minHigh) - minLow) * perValue;
        // PositionError with (|t| + 1) 2^-48 at its largest for a position
        // inside the scale, 9 2^-48: a lane is decided only inside a step,
        // where t lies between 0 and 8; elsewhere the error is not used.
        const D error = e * errorPerValue + minError;
        D low = t - error, high = t + error;
        // The step of the first lane, unless it is outside the scale: its
        // constants change only where the row crosses into another step.
        const double first = low[0];
        if (!(first > step && first < step + 1) && first > 0 && first < kTopEntry) enter(int(first));
        // A lane outside the step (or without a bound, or NaN) spans the whole
        // step, where some channel changes: it stays undecided.
        const M inStep = M(e < kInfinity) & M(low > stepStart) & M(high < stepEnd);
        low -= stepStart;
        high -= stepStart;
        KeepWhere(low, inStep, D{});
        KeepWhere(high, inStep, D{} + 1);
        I colour = I{}, decided = I{} - 1;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const D& start = rising[k] ? low : high;
            const D& end = rising[k] ? high : low;
            const I channel = __builtin_convertvector(below[k] + start * slopes[k], I);
            decided &= I(channel == __builtin_convertvector(above[k] + end * slopes[k], I));
            colour = colour << 8 | channel;
        }
        StoreLanes(pixels + c, colour | int(bits));
        if (!AllLanes(decided)) {
            for (int k = 0; k < N; ++k)
                if (!decided[k]) left[leftCount++] = std::uint32_t(c + k);
        }
    }
    for (; c < count; ++c)
        left[leftCount++] = std::uint32_t(c);
    return leftCount;
}

[[gnu::target("avx2,fma")]] std::size_t DecideWide(const TScale& scale, const double* values,
                                                   const float* parts, std::size_t count, std::uint32_t bits,
                                                   std::uint32_t* pixels, std::uint32_t* left) {
    return DecideLanes<4, false>(scale, values, parts, count, bits, pixels, left);
}
[[gnu::target("avx2,fma")]] std::size_t DecideWideRepeats(const TScale& scale, const double* values,
                                                          const float* parts, std::size_t count,
                                                          std::uint32_t bits, std::uint32_t* pixels,
                                                          std::uint32_t* left) {
    return DecideLanes<4, true>(scale, values, parts, count, bits, pixels, left);
}
std::size_t DecideNarrow(const TScale& scale, const double* values, const float* parts, std::size_t count,
                         std::uint32_t bits, std::uint32_t* pixels, std::uint32_t* left) {
    return DecideLanes<2, false>(scale, values, parts, count, bits, pixels, left);
}
std::size_t DecideNarrowRepeats(const TScale& scale, const double* values, const float* parts,
                                std::size_t count, std::uint32_t bits, std::uint32_t* pixels,
                                std::uint32_t* left) {
    return DecideLanes<2, true>(scale, values, parts, count, bits, pixels, left);
}

// ColourOf(v, range) for an exact value, bit for bit, with fewer Extended
// steps: decided from its double position where that allows (a position made
// from an exact value is within PositionError(0, t) of ColourOf's), else from
// ColourOf's own position t and fraction f, each channel's Extended blend
// being within 1e-16 of the exact one: a channel whose entries are equal
// (exactly the entry) is the entry unless the blend fell below it, and any
// other is the floor of the blend formed in double wherever that lies
// kChannelMargin clear of an integer.
std::uint32_t ExactColour(Extended v, const TScale& scale) {
    if (!scale.Fast) return ColourOf(v, scale.Range);
    // Both positions at once, so that no Extended value waits in memory
    // across the double work.
    const Extended offset = v - scale.Range.Min;
    const Extended t = offset / scale.Span * kScaleSteps;
    const double position = double(offset) * scale.PerValue;
    const std::uint32_t pixel = IntervalColour(position, scale.PositionError(0, position));
    if (pixel != kUndecided) return pixel;
    if (!(t > 0 && t < kTopEntry)) return ColourOf(v, scale.Range); // clamped, or NaN
    int lo = int(double(t));
    if (lo > t) --lo; // t rounded up to the next integer
    const int hi = t > lo ? lo + 1 : lo;
    const Extended f = t - lo, rest = 1 - f;
    const double fraction = double(f);
    std::uint32_t colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int a = kPalette[lo][channel], b = kPalette[hi][channel];
        const auto blend = [&] { return rest * kEntries[lo][channel] + f * kEntries[hi][channel]; };
        int value;
        if (a == b) {
            value = blend() >= a ? a : a - 1;
        } else {
            const double near = a + fraction * (b - a);
            const int below = int(near - kChannelMargin);
            value = below == int(near + kChannelMargin) ? below : FloorSmall(blend());
        }
        colour = colour << 8 | std::uint32_t(value);
    }
    return colour;
}

// The cell of a split frame as its exact value.
Extended Joined(double value, float part) {
    return static_cast<Extended>(value) + static_cast<Extended>(part);
}

std::uint64_t BitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
std::uint32_t BitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

std::uint32_t ColourOf(Extended v, const TColourRange& range) {
    if (std::isnan(v)) return 0;
    Extended t = (v - range.Min) / (range.Max - range.Min) * kScaleSteps;
    if (t < 0) t = 0;
    if (t > kTopEntry) t = kTopEntry;
    // inf - inf on the way: no position, painted like a NaN value.
    if (std::isnan(t)) return 0;
    const int lo = FloorSmall(t);
    const int hi = t > lo ? lo + 1 : lo; // the ceiling
    const Extended f = t - lo;
    std::uint32_t pixel = 0;
    for (int channel = 0; channel < 3; ++channel)
        pixel = pixel << 8 |
                std::uint32_t(FloorSmall((1 - f) * kPalette[lo][channel] + f * kPalette[hi][channel]));
    return pixel;
}

TApproxKind CellKind(TFunction* function) {
    auto* approx = function ? Supports<IApproxRowFunction>(function->getObject()) : nullptr;
    return approx && approx->approxKind() == akBounded ? akBounded : akSplit;
}

TSamples SamplePass(TRendererPool& pool, const THeightMapFrame& frame) {
    const std::size_t width = frame.Xs.size();
    TObject* object = frame.Function->getObject();
    auto* approx = Supports<IApproxRowFunction>(object);
    if (approx && approx->approxKind() != frame.Kind) approx = nullptr;
    auto* rowFunction = Supports<IRowFunction>(object);
    const std::size_t bandCount = std::max<std::size_t>(pool.Size(), 1);
    std::vector<char> wrote(bandCount, 0);
    std::vector<std::size_t> exact(bandCount, 0);
    TSamples samples;
    samples.Rows.resize(frame.Ys.size());
    pool.Run(int(frame.Ys.size()), [&](int band, int fromRow, int toRow) {
        TExactBatch batch(frame);
        // A chunk's exact values where the function has no approximation:
        // working storage of this pass only.
        std::vector<Extended> exactValues;
        bool aboveDescribed = false; // every cell of the row above has its value
        const std::size_t chunkRows = approx ? kApproxRowsPerChunk : kExactRowsPerChunk;
        for (std::size_t first = std::size_t(fromRow); int(first) <= toRow; first += chunkRows) {
            const std::size_t rows = std::min<std::size_t>(chunkRows, std::size_t(toRow) + 1 - first);
            const std::span<double> values = frame.Values.subspan(first * width, rows * width);
            const std::span<float> parts = frame.Parts.subspan(first * width, rows * width);
            const std::span<const Extended> ys = frame.Ys.subspan(first, rows);
            if (approx) {
                approx->fRowsApprox(frame.Xs, ys, values, parts);
            } else {
                exactValues.resize(rows * width);
                if (rowFunction) {
                    rowFunction->fRows(frame.Xs, ys, exactValues);
                } else {
                    for (std::size_t r = 0; r < rows; ++r)
                        for (std::size_t c = 0; c < width; ++c)
                            exactValues[r * width + c] = frame.Function->f(MD2d{frame.Xs[c], ys[r]});
                }
                for (std::size_t k = 0; k < rows * width; ++k) {
                    if (frame.Kind == akSplit)
                        splitExtended(exactValues[k], values[k], parts[k]);
                    else
                        BoundedCell(exactValues[k], values[k], parts[k]);
                }
            }
            // The rows' ends while they are in the cache; a bounded cell
            // without a bound is taken exactly now, once. A row of split
            // cells equal to the row above (a nearest-knot map) has its ends.
            for (std::size_t r = 0; r < rows; ++r) {
                double* rowValues = values.data() + r * width;
                float* rowParts = parts.data() + r * width;
                const std::size_t row = first + r;
                if (frame.Kind == akSplit && row > std::size_t(fromRow) && aboveDescribed &&
                    std::memcmp(rowValues, rowValues - width, width * sizeof(double)) == 0 &&
                    std::memcmp(rowParts, rowParts - width, width * sizeof(float)) == 0) {
                    samples.Rows[row] = samples.Rows[row - 1];
                    samples.Rows[row].RepeatsAbove = true;
                    continue;
                }
                bool unknown = false;
                samples.Rows[first + r] = EndsOf(rowValues, rowParts, width, unknown);
                // Cells without a description say nothing of their values.
                aboveDescribed = !unknown;
                if (!unknown || frame.Kind != akBounded) continue;
                for (std::size_t c = 0; c < width; ++c)
                    if (Unknown(rowParts[c])) batch.Add(c);
                batch.Run(first + r,
                          [&](std::size_t c, Extended v) { BoundedCell(v, rowValues[c], rowParts[c]); });
                samples.Rows[first + r] = EndsOf(rowValues, rowParts, width, unknown);
            }
            if (width > 0) wrote[band] = 1;
        }
        exact[band] = batch.Count;
    });
    samples.Changed = std::find(wrote.begin(), wrote.end(), 1) != wrote.end();
    for (const std::size_t count : exact)
        samples.ExactPixels += count;
    return samples;
}

TRangeFound RangePass(TRendererPool& pool, const THeightMapFrame& frame, const TSamples& samples) {
    constexpr Extended largest = std::numeric_limits<Extended>::max();
    const std::size_t width = frame.Xs.size();
    // The extremes lie at or below the lowest upper end and at or above the
    // highest lower end: only pixels whose interval reaches past those can
    // hold them. The ends were rounded to double: 2^-50 of them (and 2^-1070)
    // more keep every such pixel.
    double lowestHigh = kInfinity, highestLow = -kInfinity;
    for (const TRowEnds& ends : samples.Rows) {
        lowestHigh = std::min(lowestHigh, ends.LowestHigh);
        highestLow = std::max(highestLow, ends.HighestLow);
    }
    const double lowReach = lowestHigh + std::fabs(lowestHigh) * 0x1p-50 + 0x1p-1070;
    const double highReach = highestLow - std::fabs(highestLow) * 0x1p-50 - 0x1p-1070;

    // An extreme and its pixel: among equal values the first in row order.
    struct TExtreme {
        Extended Value;
        std::size_t Pixel;
    };
    const std::size_t bandCount = std::max<std::size_t>(pool.Size(), 1);
    std::vector<TExtreme> lows(bandCount, {largest, kNoPixel}), highs(bandCount, {-largest, kNoPixel});
    std::vector<std::size_t> exact(bandCount, 0);
    pool.Run(int(samples.Rows.size()), [&](int band, int fromRow, int toRow) {
        TExactBatch batch(frame);
        TExtreme low = lows[band], high = highs[band];
        const auto take = [&](std::size_t pixel, Extended v) {
            // Comparisons with NaN are false: NaN values are skipped.
            if (v < low.Value || (v == low.Value && pixel < low.Pixel)) low = {v, pixel};
            if (v > high.Value || (v == high.Value && pixel < high.Pixel)) high = {v, pixel};
        };
        for (int r = fromRow; r <= toRow; ++r) {
            const TRowEnds& ends = samples.Rows[r];
            // A repeated row's values come after the same ones above: none
            // of them is the first of an extreme.
            if (ends.RepeatsAbove) continue;
            if (!(ends.LowestLow <= lowReach) && !(ends.HighestHigh >= highReach)) continue;
            const std::size_t rowStart = std::size_t(r) * width;
            for (std::size_t c = 0; c < width; ++c) {
                const double d = frame.Values[rowStart + c];
                const float part = frame.Parts[rowStart + c];
                const double e = std::fabs(double(part));
                const bool unknown = !(e < kInfinity);
                if (!unknown && !(d - e <= lowReach) && !(d + e >= highReach)) continue;
                if (frame.Kind == akSplit && !unknown)
                    take(rowStart + c, Joined(d, part));
                else
                    batch.Add(c);
            }
            batch.Run(std::size_t(r), [&](std::size_t c, Extended v) { take(rowStart + c, v); });
        }
        lows[band] = low;
        highs[band] = high;
        exact[band] = batch.Count;
    });
    TRangeFound found;
    TExtreme low = {largest, kNoPixel}, high = {-largest, kNoPixel};
    for (std::size_t k = 0; k < bandCount; ++k) {
        if (lows[k].Value < low.Value || (lows[k].Value == low.Value && lows[k].Pixel < low.Pixel))
            low = lows[k];
        if (highs[k].Value > high.Value || (highs[k].Value == high.Value && highs[k].Pixel < high.Pixel))
            high = highs[k];
        found.ExactPixels += exact[k];
    }
    found.Range = {low.Value, high.Value};
    if (found.Range.Min >= found.Range.Max) {
        found.Range.Min = found.Range.Max - 0.5L;
        found.Range.Max = found.Range.Max + 0.5L;
    }
    return found;
}

std::size_t ColourPass(TRendererPool& pool, const THeightMapFrame& frame, const TColourRange& range,
                       const TSamples* samples) {
    const std::size_t width = frame.Xs.size();
    const int rows = int(std::min(frame.Rows.size(), frame.Ys.size()));
    const std::size_t columns = std::min(std::size_t(std::max(frame.BitmapWidth, 0)), width);
    const TScale scale(range);
    // A split map (the data) mostly repeats its values from pixel to pixel.
    const auto decide = frame.Kind == akSplit ? (WideLanes() ? &DecideWideRepeats : &DecideNarrowRepeats)
                                              : (WideLanes() ? &DecideWide : &DecideNarrow);
    const std::size_t bandCount = std::max<std::size_t>(pool.Size(), 1);
    std::vector<std::size_t> exact(bandCount, 0);
    pool.Run(rows, [&](int band, int fromRow, int toRow) {
        TExactBatch batch(frame);
        // The columns of a row that the kernel leaves.
        std::vector<std::uint32_t> left(columns);
        for (int r = fromRow; r <= toRow; ++r) {
            const double* values = frame.Values.data() + std::size_t(r) * width;
            const float* parts = frame.Parts.data() + std::size_t(r) * width;
            std::uint32_t* pixels = frame.Rows[r];
            // Split cells equal to those of the row above have its colours.
            if (samples && r > fromRow && std::size_t(r) < samples->Rows.size() &&
                samples->Rows[r].RepeatsAbove) {
                std::memcpy(pixels, frame.Rows[r - 1], columns * sizeof(std::uint32_t));
                continue;
            }
            std::size_t leftCount = columns;
            if (scale.Fast)
                leftCount = decide(scale, values, parts, columns, frame.PixelBits, pixels, left.data());
            else
                std::iota(left.begin(), left.begin() + std::ptrdiff_t(columns), 0u);
            // The rest from exact values: a split cell holds its own, other
            // cells ask the function. Neighbouring pixels often share a split
            // cell (a nearest-knot map): the same bits give the same colour.
            std::uint64_t lastValue = 0;
            std::uint32_t lastPart = 0, lastPixel = 0;
            bool haveLast = false;
            for (std::size_t k = 0; k < leftCount; ++k) {
                const std::size_t c = left[k];
                const double d = values[c];
                const float part = parts[c];
                const double e = std::fabs(double(part));
                if (d != d && part == 0) {
                    pixels[c] = frame.PixelBits; // a NaN value is black
                    continue;
                }
                if (scale.Fast && e < kInfinity) {
                    // Left to this loop: a pixel in another scale step than
                    // its group's first, or at the end of the row.
                    const double t = scale.PositionOf(d);
                    const std::uint32_t colour = IntervalColour(t, scale.PositionError(e, t));
                    if (colour != kUndecided) {
                        pixels[c] = colour | frame.PixelBits;
                        continue;
                    }
                }
                if (frame.Kind == akSplit && e < kInfinity) {
                    if (!haveLast || BitsOf(d) != lastValue || BitsOf(part) != lastPart) {
                        lastPixel = ExactColour(Joined(d, part), scale) | frame.PixelBits;
                        lastValue = BitsOf(d);
                        lastPart = BitsOf(part);
                        haveLast = true;
                    }
                    pixels[c] = lastPixel;
                } else {
                    batch.Add(c);
                }
            }
            batch.Run(std::size_t(r), [&](std::size_t c, Extended v) {
                pixels[c] = ExactColour(v, scale) | frame.PixelBits;
            });
        }
        exact[band] = batch.Count;
    });
    std::size_t total = 0;
    for (const std::size_t count : exact)
        total += count;
    return total;
}

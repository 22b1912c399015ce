#include "renderers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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
// The sampling pass evaluates this many rows at a time and finds their
// extremes while they are still in the cache.
constexpr std::size_t kRowsPerChunk = 32;
constexpr int kTopEntry = 8;

// floor(x) for 0 <= x < 2^62 without the library call and without touching
// the rounding mode: adding 2^63 leaves no fraction bits in the 64-bit
// significand, so the sum is x rounded to the nearest integer.
int FloorSmall(Extended x) {
    constexpr Extended noFraction = 9223372036854775808.0L; // 2^63
    const Extended nearest = (x + noFraction) - noFraction;
    return int(double(nearest)) - (nearest > x ? 1 : 0);
}

std::uint32_t PaletteColour(int entry) {
    const auto& c = kPalette[entry];
    return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]);
}

// The colour pass decides most pixels in double precision and falls back to
// the exact Extended computation of ColourOf where the double result could
// lead to another colour. A double position t on the scale differs from the
// Extended one by at most 8 * 5 * 2^-53 < 5e-15 (three roundings of the
// quotient and the conversion of the difference); the Extended channel
// values differ from the exact linear blend by less than 1e-16.
// Positions are looked up in a table of kCellsPerStep cells per scale step:
// a cell holds the colour shared by every position within kPositionMargin of
// it whose channels all stay kChannelMargin clear of an integer, or
// kUndecided. A channel whose two palette entries are equal is an integer in
// exact arithmetic, and the Extended roundings leave it one below for some
// positions: the cell flags it (bit 24 + channel) for the exact computation.
constexpr int kCellsPerStep = 1 << 14;
constexpr double kPositionMargin = 1e-13;
constexpr double kChannelMargin = 1e-9;
constexpr std::uint32_t kUndecided = 0xFFFFFFFFu;
constexpr int kFlatChannelBit = 24;
constexpr std::uint32_t kFlatChannels = 7u << kFlatChannelBit;
// Outside these range widths double over- or underflows; every pixel is then
// coloured exactly.
constexpr double kNarrowestFastRange = 1e-300;
constexpr double kWidestFastRange = 1e300;

// The table of colours by position cell, built once.
const std::vector<std::uint32_t>& ColourCells() {
    static const std::vector<std::uint32_t> cells = [] {
        std::vector<std::uint32_t> table(std::size_t(kTopEntry) * kCellsPerStep, kUndecided);
        for (int lo = 0; lo < kTopEntry; ++lo)
            // The first and last cell of a step touch a palette entry, where a
            // channel is an integer.
            for (int q = 1; q + 1 < kCellsPerStep; ++q) {
                const double f0 = double(q) / kCellsPerStep - kPositionMargin;
                const double f1 = double(q + 1) / kCellsPerStep + kPositionMargin;
                std::uint32_t colour = 0;
                std::uint32_t flat = 0;
                bool decided = true;
                for (int channel = 0; channel < 3 && decided; ++channel) {
                    const double a = kPalette[lo][channel], b = kPalette[lo + 1][channel];
                    if (a == b) {
                        colour <<= 8;
                        flat |= 1u << (kFlatChannelBit + 2 - channel);
                        continue;
                    }
                    const double c0 = a + f0 * (b - a), c1 = a + f1 * (b - a);
                    const double low = std::min(c0, c1) - kChannelMargin;
                    const double high = std::max(c0, c1) + kChannelMargin;
                    decided = std::floor(low) == std::floor(high);
                    colour = colour << 8 | std::uint32_t(std::floor(low));
                }
                if (decided) table[std::size_t(lo) * kCellsPerStep + q] = colour | flat;
            }
        return table;
    }();
    return cells;
}

// Channel `channel` of the pixel of v at a position strictly between entries
// lo and lo + 1, computed as ColourOf does.
std::uint32_t ExactChannel(Extended v, const TColourRange& range, int lo, int channel) {
    const Extended t = (v - range.Min) / (range.Max - range.Min) * kScaleSteps;
    const Extended f = t - lo;
    return std::uint32_t(FloorSmall((1 - f) * kPalette[lo][channel] + f * kPalette[lo + 1][channel]));
}

// The colour at double position t, or kUndecided.
std::uint32_t FastColour(double t, const std::vector<std::uint32_t>& cells) {
    // The sign of t is that of the Extended difference v - Min.
    if (t < 0) return PaletteColour(0);
    if (t > kTopEntry + kPositionMargin) return PaletteColour(kTopEntry);
    if (!(t < kTopEntry)) return kUndecided; // NaN, or next to the top entry
    return cells[std::size_t(t * kCellsPerStep)];
}

// Bits 0-79 of an Extended: equal bits give equal colours.
struct TValueBits {
    std::uint64_t Significand;
    std::uint16_t SignExponent;
    bool operator==(const TValueBits&) const = default;
};
TValueBits BitsOf(const Extended& v) {
    TValueBits bits;
    std::memcpy(&bits.Significand, &v, sizeof bits.Significand);
    std::memcpy(&bits.SignExponent, reinterpret_cast<const char*>(&v) + sizeof bits.Significand,
                sizeof bits.SignExponent);
    return bits;
}

} // namespace

// ---------------------------------------------------------------- row split

TRowRange RowRange(int rows, int workers, int k) {
    const Extended share = Extended(rows) / Extended(workers);
    // nearbyint rounds in the default mode: to nearest, ties to even.
    return {int(std::nearbyint(share * k)), int(std::nearbyint(share * (k + 1))) - 1};
}

// ---------------------------------------------------------------- TRenderer

TRenderer::TRenderer() : Thread([this] { Execute(); }) {}

TRenderer::~TRenderer() {
    Terminated = true;
    Event.release();
    Thread.join();
}

void TRenderer::Hand(const TRowPass& work, int worker, int fromRow, int toRow) {
    Work = &work;
    Band = worker;
    FromRow = fromRow;
    ToRow = toRow;
    Busy.store(true, std::memory_order_release);
    Event.release();
}

void TRenderer::WaitIdle() const {
    // Blocks in the kernel instead of polling; see Execute for the wake-up.
    while (Busy.load(std::memory_order_acquire))
        Busy.wait(true, std::memory_order_acquire);
}

std::exception_ptr TRenderer::TakeError() {
    return std::exchange(Error, nullptr);
}

void TRenderer::Execute() {
    for (;;) {
        // Release: the cells and pixels written by the job, and Error, are
        // visible to whoever reads Busy as false.
        Busy.store(false, std::memory_order_release);
        Busy.notify_all();
        Event.acquire();
        if (Terminated) return;
        try {
            (*Work)(Band, FromRow, ToRow);
        } catch (...) {
            // Carried to the painting thread by TRendererPool::Run; the
            // worker stays in service.
            Error = std::current_exception();
        }
    }
}

// ---------------------------------------------------------------- TRendererPool

void TRendererPool::Start(unsigned count) {
    if (!Workers.empty()) return;
    for (unsigned k = 0; k < std::max(count, 1u); ++k)
        Workers.push_back(std::make_unique<TRenderer>());
    for (const auto& worker : Workers)
        worker->WaitIdle();
}

void TRendererPool::Stop() {
    Workers.clear();
}

void TRendererPool::Run(int rows, const TRowPass& pass) {
    if (Workers.empty()) {
        pass(0, 0, rows - 1);
        return;
    }
    const int n = int(Workers.size());
    for (int k = 0; k < n; ++k) {
        const TRowRange range = RowRange(rows, n, k);
        Workers[k]->Hand(pass, k, range.FromRow, range.ToRow);
    }
    for (const auto& worker : Workers)
        worker->WaitIdle();
    std::exception_ptr first;
    for (const auto& worker : Workers)
        if (std::exception_ptr error = worker->TakeError(); error && !first) first = error;
    if (first) std::rethrow_exception(first);
}

TRendererPool& Renderers() {
    // Destroyed when the program ends, which stops and joins every worker.
    static TRendererPool pool;
    return pool;
}

void StartRenderers(bool start) {
    if (start)
        Renderers().Start(std::thread::hardware_concurrency());
    else
        Renderers().Stop();
}

bool HasRenderers() {
    return !Renderers().Empty();
}

// ---------------------------------------------------------------- passes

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

TSamples SamplePass(TRendererPool& pool, const THeightMapFrame& frame) {
    constexpr Extended largest = std::numeric_limits<Extended>::max();
    const std::size_t width = frame.Xs.size();
    auto* rowFunction = Supports<IRowFunction>(frame.Function->getObject());
    const std::size_t bandCount = std::max<std::size_t>(pool.Size(), 1);
    std::vector<char> wrote(bandCount, 0);
    std::vector<TColourRange> extremes(bandCount, TColourRange{largest, -largest});
    pool.Run(int(frame.Ys.size()), [&](int band, int fromRow, int toRow) {
        Extended lo = largest;
        Extended hi = -largest;
        for (std::size_t first = std::size_t(fromRow); int(first) <= toRow; first += kRowsPerChunk) {
            const std::size_t rows = std::min<std::size_t>(kRowsPerChunk, std::size_t(toRow) + 1 - first);
            const std::span<Extended> cells = frame.Cells.subspan(first * width, rows * width);
            if (rowFunction) {
                rowFunction->fRows(frame.Xs, frame.Ys.subspan(first, rows), cells);
            } else {
                for (std::size_t r = 0; r < rows; ++r)
                    for (std::size_t c = 0; c < width; ++c)
                        cells[r * width + c] = frame.Function->f(MD2d{frame.Xs[c], frame.Ys[first + r]});
            }
            // The extremes of the chunk while it is in the cache. Comparisons
            // with NaN are false: NaN cells are skipped. The outer test is a
            // rarely taken branch, which keeps the hardware from waiting on
            // each comparison with the extremes so far.
            for (const Extended v : cells)
                if (!(v >= lo && v <= hi)) [[unlikely]] {
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                }
            if (width > 0) wrote[band] = 1;
        }
        extremes[band] = {lo, hi};
    });
    TSamples samples;
    samples.Changed = std::find(wrote.begin(), wrote.end(), 1) != wrote.end();
    // Bands merged in order: among equal extremes the first in row order wins,
    // as in one scan over all rows.
    samples.Range = {largest, -largest};
    for (const TColourRange& band : extremes) {
        if (band.Min < samples.Range.Min) samples.Range.Min = band.Min;
        if (band.Max > samples.Range.Max) samples.Range.Max = band.Max;
    }
    if (samples.Range.Min >= samples.Range.Max) {
        samples.Range.Min = samples.Range.Max - 0.5L;
        samples.Range.Max = samples.Range.Max + 0.5L;
    }
    return samples;
}

void ColourPass(TRendererPool& pool, const THeightMapFrame& frame, const TColourRange& range) {
    const std::size_t width = frame.Xs.size();
    const int rows = int(std::min(frame.Rows.size(), frame.Ys.size()));
    const std::size_t columns = std::min(std::size_t(std::max(frame.BitmapWidth, 0)), width);
    const std::vector<std::uint32_t>& colourCells = ColourCells();
    const double span = double(range.Max - range.Min);
    const bool fast = span >= kNarrowestFastRange && span <= kWidestFastRange;
    const double perValue = kScaleSteps / span;
    pool.Run(rows, [&](int, int fromRow, int toRow) {
        for (int r = fromRow; r <= toRow; ++r) {
            const Extended* cells = frame.Cells.data() + std::size_t(r) * width;
            std::uint32_t* pixels = frame.Rows[r];
            // Neighbouring pixels often share a value (a nearest-knot map):
            // the same bits give the same colour.
            TValueBits last{};
            std::uint32_t lastPixel = 0;
            bool haveLast = false;
            for (std::size_t c = 0; c < columns; ++c) {
                const TValueBits bits = BitsOf(cells[c]);
                if (!haveLast || !(bits == last)) {
                    const Extended v = cells[c];
                    const double t = double(v - range.Min) * perValue;
                    lastPixel = fast ? FastColour(t, colourCells) : kUndecided;
                    if (lastPixel == kUndecided) {
                        lastPixel = ColourOf(v, range);
                    } else if (lastPixel & kFlatChannels) {
                        for (int channel = 0; channel < 3; ++channel)
                            if (lastPixel & 1u << (kFlatChannelBit + 2 - channel))
                                lastPixel |= ExactChannel(v, range, int(t), channel) << (16 - 8 * channel);
                        lastPixel &= ~kFlatChannels;
                    }
                    last = bits;
                    haveLast = true;
                }
                pixels[c] = lastPixel | frame.PixelBits;
            }
        }
    });
}

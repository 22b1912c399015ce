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
constexpr int kTopEntry = 8;

std::uint32_t PaletteColour(int entry) {
    const auto& c = kPalette[entry];
    return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]);
}

// The colour pass decides most pixels in double precision and falls back to
// the exact Extended computation of ColourOf where the double result could
// round to another colour. A double position t on the scale differs from the
// Extended one by at most 8 * 5 * 2^-53 < 5e-15 and a channel by less than
// 1.3e-12 (255 times that, plus the double roundings), so a position more than
// kPositionMargin and a channel more than kChannelMargin away from an integer
// give the same integer parts as the exact computation.
constexpr double kPositionMargin = 1e-12;
constexpr double kChannelMargin = 1e-9;
// Outside these range widths double over- or underflows; every pixel is then
// coloured exactly.
constexpr double kNarrowestFastRange = 1e-300;
constexpr double kWidestFastRange = 1e300;

struct TFastScale {
    double PerValue = 0; // scale steps per unit of value
    std::array<std::array<double, 3>, 9> Palette{};
};

// The colour at double position t, or false when t lies too close to a
// decision (an entry of the scale, a channel's integer step, NaN).
bool FastColour(double t, const TFastScale& scale, std::uint32_t& pixel) {
    // The sign of t is that of the Extended difference v - Min.
    if (t < 0) {
        pixel = PaletteColour(0);
        return true;
    }
    if (t > kTopEntry + kPositionMargin) {
        pixel = PaletteColour(kTopEntry);
        return true;
    }
    if (!(t >= 0)) return false;
    const int lo = int(t);
    const double f = t - lo;
    if (f < kPositionMargin || f > 1 - kPositionMargin) return false;
    std::uint32_t colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const double c = (1 - f) * scale.Palette[lo][channel] + f * scale.Palette[lo + 1][channel];
        const int whole = int(c);
        const double fraction = c - whole;
        if (fraction < kChannelMargin || fraction > 1 - kChannelMargin) return false;
        colour = colour << 8 | std::uint32_t(whole);
    }
    pixel = colour;
    return true;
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
    const Extended lo = std::floor(t);
    const Extended hi = std::ceil(t);
    const Extended f = t - lo;
    const auto& below = kPalette[int(lo)];
    const auto& above = kPalette[int(hi)];
    std::uint32_t pixel = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const Extended c = std::floor((1 - f) * below[channel] + f * above[channel]);
        pixel = pixel << 8 | std::uint32_t(c);
    }
    return pixel;
}

bool SamplePass(TRendererPool& pool, const THeightMapFrame& frame) {
    const std::size_t width = frame.Xs.size();
    const int height = int(frame.Ys.size());
    auto* rowFunction = Supports<IRowFunction>(frame.Function->getObject());
    std::vector<char> wrote(std::max<std::size_t>(pool.Size(), 1), 0);
    pool.Run(height, [&](int band, int fromRow, int toRow) {
        if (toRow < fromRow) return;
        const std::size_t first = std::size_t(fromRow);
        const std::size_t rows = std::size_t(toRow - fromRow + 1);
        if (rowFunction) {
            rowFunction->fRows(frame.Xs, frame.Ys.subspan(first, rows),
                               frame.Cells.subspan(first * width, rows * width));
        } else {
            for (std::size_t r = first; r < first + rows; ++r)
                for (std::size_t c = 0; c < width; ++c)
                    frame.Cells[r * width + c] = frame.Function->f(MD2d{frame.Xs[c], frame.Ys[r]});
        }
        wrote[band] = width > 0;
    });
    return std::find(wrote.begin(), wrote.end(), 1) != wrote.end();
}

TColourRange RangePass(TRendererPool& pool, const THeightMapFrame& frame) {
    constexpr Extended largest = std::numeric_limits<Extended>::max();
    const std::size_t width = frame.Xs.size();
    std::vector<TColourRange> bands(std::max<std::size_t>(pool.Size(), 1), TColourRange{largest, -largest});
    pool.Run(int(frame.Ys.size()), [&](int band, int fromRow, int toRow) {
        Extended lo = largest;
        Extended hi = -largest;
        // Comparisons with NaN are false: NaN cells are skipped.
        for (std::size_t i = std::size_t(fromRow) * width; i < std::size_t(toRow + 1) * width; ++i) {
            const Extended v = frame.Cells[i];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        bands[band] = {lo, hi};
    });
    TColourRange range{largest, -largest};
    for (const TColourRange& band : bands) {
        if (band.Min < range.Min) range.Min = band.Min;
        if (band.Max > range.Max) range.Max = band.Max;
    }
    if (range.Min >= range.Max) {
        range.Min = range.Max - 0.5L;
        range.Max = range.Max + 0.5L;
    }
    return range;
}

void ColourPass(TRendererPool& pool, const THeightMapFrame& frame, const TColourRange& range) {
    const std::size_t width = frame.Xs.size();
    const int rows = int(std::min(frame.Rows.size(), frame.Ys.size()));
    const std::size_t columns = std::min(std::size_t(std::max(frame.BitmapWidth, 0)), width);
    TFastScale scale;
    const double span = double(range.Max - range.Min);
    const bool fast = span >= kNarrowestFastRange && span <= kWidestFastRange;
    scale.PerValue = kScaleSteps / span;
    for (int entry = 0; entry <= kTopEntry; ++entry)
        for (int channel = 0; channel < 3; ++channel)
            scale.Palette[entry][channel] = kPalette[entry][channel];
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
                    if (!fast || !FastColour(double(v - range.Min) * scale.PerValue, scale, lastPixel))
                        lastPixel = ColourOf(v, range);
                    last = bits;
                    haveLast = true;
                }
                pixels[c] = lastPixel | frame.PixelBits;
            }
        }
    });
}

// The renderer pool and the passes of a height-map paint. A pass over the
// pixel rows of a frame is split into one band of rows per worker, run on the
// program's one thread pool, and the caller waits until every band is done. The passes work on raw memory (12
// bytes of cell per pixel, rows of 32-bit pixels) and know nothing of widgets. Standard library only. Colours
// and range are those of the function's exact Extended values, bit for bit, however the cells hold them.
// Thread safety: a pool is driven from one thread at a time; the function of a
// frame must allow concurrent evaluation.
#pragma once

#include "numeric/multidim.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// A pass over the inclusive pixel rows fromRow .. toRow (empty when toRow <
// fromRow); worker is the number of the band (0 when the caller runs it alone).
using TRowPass = std::function<void(int worker, int fromRow, int toRow)>;

// The rows of band k of n over rows 0 .. rows - 1: from the integer nearest to
// rows / n * k to the one nearest to rows / n * (k + 1), minus 1 (ties to even).
struct TRowRange {
    int FromRow;
    int ToRow;
};
TRowRange RowRange(int rows, int workers, int k);

// How a paint splits its rows: one band per worker it may use, run on the
// threads of the program's one pool (numeric/parallel.h), so a paint starts
// no threads of its own and shares them with a spline build running at the
// same time.
class TRendererPool {
public:
    TRendererPool() = default;
    TRendererPool(const TRendererPool&) = delete;
    TRendererPool& operator=(const TRendererPool&) = delete;

    // When the pool is empty: count bands (at least one). Nothing happens
    // when it already has bands.
    void Start(unsigned count);
    void Stop() { Bands = 0; }
    bool Empty() const { return Bands == 0; }
    std::size_t Size() const { return Bands; }

    // Runs pass over rows 0 .. rows - 1, one band per worker (the calling
    // thread runs it alone when the pool is empty), and returns when every
    // band is done. An error raised in a band is rethrown here; with several,
    // the one of the lowest band, which is the one a single thread would have
    // met first.
    void Run(int rows, const TRowPass& pass);

private:
    unsigned Bands = 0;
};

// The program-wide pool: empty at start, stopped when the program ends.
TRendererPool& Renderers();
// true: one band per processor this process may use
// (Parallel::usableProcessors) when the pool is empty; false: none (paints
// run on their caller's thread alone).
void StartRenderers(bool start);
bool HasRenderers();

// ------------------------------------------------------------ height-map passes

// The value range mapped onto the colour scale.
struct TColourRange {
    Extended Min = 0;
    Extended Max = 0;
};

// One frame of a height map on raw memory. The cells hold Xs.size() x
// Ys.size() values, row after row, each as a double in Values and a float in
// Parts that relate it to the function's exact value at that pixel as Kind
// says (IApproxRowFunction: akBounded, an error bound; akSplit, the exact
// rest). Rows are the bitmap's row addresses, each at least BitmapWidth pixels
// long. The colour pass covers the rows and columns that both the cells and
// the bitmap have. Where the cells cannot decide a colour or an extreme, the
// passes ask the function again for that pixel (its fRows, else its f).
struct THeightMapFrame {
    Multidimensional<MD2d, Extended>::IFunction* Function = nullptr;
    std::span<const Extended> Xs; // value of every pixel column
    std::span<const Extended> Ys; // value of every pixel row
    std::span<double> Values;
    std::span<float> Parts;
    TApproxKind Kind = akSplit;
    std::span<std::uint32_t* const> Rows;
    int BitmapWidth = 0;
    // Or'ed into every pixel written (the alpha byte of the bitmap format).
    std::uint32_t PixelBits = 0;
};

// How the cells of a function's frame hold its values: akBounded when it
// offers IApproxRowFunction of that kind, else akSplit (the sampling pass
// splits exact values).
TApproxKind CellKind(Multidimensional<MD2d, Extended>::IFunction* function);

// The pixel 0x00RRGGBB of value v on the nine-colour scale stretched over
// range; NaN (also a NaN position on the scale) is black.
std::uint32_t ColourOf(Extended v, const TColourRange& range);

// Per pixel row: the interval [value - |part|, value + |part|] of each
// cell holds its exact value (an unknown cell counts as (-inf, inf), a NaN
// one not at all); the smallest and largest lower and upper ends of a row;
// and whether its cells are split ones equal bit for bit to those of the row
// above in the same band (and so are its exact values).
struct TRowEnds {
    double LowestLow = std::numeric_limits<double>::infinity();
    double LowestHigh = std::numeric_limits<double>::infinity();
    double HighestLow = -std::numeric_limits<double>::infinity();
    double HighestHigh = -std::numeric_limits<double>::infinity();
    bool RepeatsAbove = false;
};

// What a sampling pass found: whether it wrote any cell, the ends of every
// row's intervals for the range pass, and how many pixels it evaluated a
// second time, exactly (bounded cells without a bound).
struct TSamples {
    bool Changed = false;
    std::vector<TRowEnds> Rows;
    std::size_t ExactPixels = 0;
};
// Sampling pass: every cell := the function at its pixel (IApproxRowFunction,
// else fRows or f, split), on the pool.
TSamples SamplePass(TRendererPool& pool, const THeightMapFrame& frame);

// What a range pass found: the smallest and largest exact value (NaN
// skipped; among equal ones the first in row order), widened to +-0.5
// around a single value (around the negative largest finite Extended when
// there is none), and how many pixels it evaluated exactly.
struct TRangeFound {
    TColourRange Range;
    std::size_t ExactPixels = 0;
};
// Range pass after a sampling pass: the smallest value lies at or below the
// lowest upper end of all intervals, so only pixels whose interval reaches
// down to it can hold it (and likewise for the largest); those are taken
// exactly (from a split cell, else from the function).
TRangeFound RangePass(TRendererPool& pool, const THeightMapFrame& frame, const TSamples& samples);

// Colour pass: every pixel := ColourOf its exact value, decided from the cell
// where its interval allows; returns the number of pixels whose value it had
// to ask the function for. Given the frame's samples, a row that repeats the
// row above takes its pixels.
std::size_t ColourPass(TRendererPool& pool, const THeightMapFrame& frame, const TColourRange& range,
                       const TSamples* samples = nullptr);

// The renderer pool and the passes of a height-map paint. The pool holds one
// worker thread per processor; a pass over the pixel rows of a frame is split
// into one band of rows per worker, and the caller waits until every worker is
// idle again. The passes work on raw memory (one Extended cell per pixel, rows
// of 32-bit pixels) and know nothing of widgets. Standard library only.
// Thread safety: a pool is driven from one thread at a time; the function of a
// frame must allow concurrent evaluation.
#pragma once

#include "multidim.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <semaphore>
#include <span>
#include <thread>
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

// One worker thread: idle (waiting on Event, Busy false) or working on a band.
class TRenderer {
public:
    // Starts the thread at once; Busy turns false when it waits for a job.
    TRenderer();
    // Marks the worker terminated, wakes it and waits for its thread to end.
    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    // Hands over a band: Busy := true, then Event is signalled.
    void Hand(const TRowPass& work, int worker, int fromRow, int toRow);
    // Returns once the worker is idle; its writes are then visible here.
    void WaitIdle() const;
    // The error the last job raised, if any; cleared by the call.
    std::exception_ptr TakeError();

    // Auto-reset wake-up event: one signal releases one wait.
    std::binary_semaphore Event{0};
    int FromRow = 0;
    int ToRow = -1;
    // True from the hand-over until the worker is idle again (release by the
    // worker, acquire by the waiting thread).
    std::atomic<bool> Busy{true};
    const TRowPass* Work = nullptr;

private:
    void Execute();

    int Band = 0;
    // Written before Event is signalled, read after the wait.
    bool Terminated = false;
    std::exception_ptr Error;
    std::thread Thread; // last: the thread starts once the fields above exist
};

// A set of workers. Destroying it stops, wakes and joins every worker.
class TRendererPool {
public:
    TRendererPool() = default;
    ~TRendererPool() { Stop(); }
    TRendererPool(const TRendererPool&) = delete;
    TRendererPool& operator=(const TRendererPool&) = delete;

    // When the pool is empty: count workers (at least one), returning once
    // all of them are idle. Nothing happens when it already holds workers.
    void Start(unsigned count);
    void Stop();
    bool Empty() const { return Workers.empty(); }
    std::size_t Size() const { return Workers.size(); }

    // Runs pass over rows 0 .. rows - 1, one band per worker (the calling
    // thread runs it alone when the pool is empty), and returns when every
    // worker is idle. An error raised in a band is rethrown here; with several,
    // the one of the lowest band, which is the one a single thread would have
    // met first.
    void Run(int rows, const TRowPass& pass);

private:
    std::vector<std::unique_ptr<TRenderer>> Workers;
};

// The program-wide pool: empty at start, stopped when the program ends.
TRendererPool& Renderers();
// true: one worker per processor when the pool is empty; false: stop them all.
void StartRenderers(bool start);
bool HasRenderers();

// ------------------------------------------------------------ height-map passes

// The value range mapped onto the colour scale.
struct TColourRange {
    Extended Min = 0;
    Extended Max = 0;
};

// One frame of a height map on raw memory. Cells holds Xs.size() x Ys.size()
// values, row after row; Rows are the bitmap's row addresses, each at least
// BitmapWidth pixels long. The colour pass covers the rows and columns that
// both the cells and the bitmap have.
struct THeightMapFrame {
    Multidimensional<MD2d, Extended>::IFunction* Function = nullptr;
    std::span<const Extended> Xs; // value of every pixel column
    std::span<const Extended> Ys; // value of every pixel row
    std::span<Extended> Cells;
    std::span<std::uint32_t* const> Rows;
    int BitmapWidth = 0;
    // Or'ed into every pixel written (the alpha byte of the bitmap format).
    std::uint32_t PixelBits = 0;
};

// The pixel 0x00RRGGBB of value v on the nine-colour scale stretched over
// range; NaN (also a NaN position on the scale) is black.
std::uint32_t ColourOf(Extended v, const TColourRange& range);

// What a sampling pass found: whether it wrote any cell, and the smallest
// and largest value written (NaN skipped), widened to +-0.5 around a single
// value (around the negative largest finite value when there is none).
struct TSamples {
    bool Changed = false;
    TColourRange Range;
};
// Sampling pass: every cell := Function at its pixel, on the pool. The range
// pass rides along: each band finds the extremes of its own rows, and the
// bands are merged in order, which gives what one scan over all rows gives.
TSamples SamplePass(TRendererPool& pool, const THeightMapFrame& frame);
// Colour pass: every pixel := ColourOf its cell.
void ColourPass(TRendererPool& pool, const THeightMapFrame& frame, const TColourRange& range);

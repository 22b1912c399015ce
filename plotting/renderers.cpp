#include "plotting/renderers.h"

#include "numeric/parallel.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
        Renderers().Start(Parallel::usableProcessors());
    else
        Renderers().Stop();
}

bool HasRenderers() {
    return !Renderers().Empty();
}

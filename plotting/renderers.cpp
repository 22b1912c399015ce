/*
 * Cuts a pass into row bands for the program's thread pool; the pool object holds only a band
 * count, so starting or stopping it just changes how later runs are split.
 */
#include "plotting/renderers.h"

#include "numeric/parallel.h"

#include <algorithm>
#include <cmath>
#include <utility>

// ---------------------------------------------------------------- row split

TRowRange RowRange(int rows, int workers, int k) {
    // Adjacent bands round the same product, so they meet without gap or overlap: 10 rows over 4
    // workers give 0-1, 2-4, 5-7 and 8-9.
    const Extended share = Extended(rows) / Extended(workers);
    // nearbyint rounds in the default mode: to nearest, ties to even.
    return {int(std::nearbyint(share * k)), int(std::nearbyint(share * (k + 1))) - 1};
}

// ---------------------------------------------------------------- TRendererPool

void TRendererPool::Start(unsigned count) {
    if (Bands == 0) Bands = std::max(count, 1u);
}

void TRendererPool::Run(int rows, const TRowPass& pass) {
    if (Bands == 0) {
        pass(0, 0, rows - 1);
        return;
    }
    const int n = int(Bands);
    // One band an item: the first failing band's error comes back.
    Parallel::forEach(std::size_t(n), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            // With more bands than rows some ranges are empty, and pass is still called for them,
            // so it must accept toRow < fromRow.
            const TRowRange range = RowRange(rows, n, int(k));
            pass(int(k), range.FromRow, range.ToRow);
        }
    });
}

TRendererPool& Renderers() {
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

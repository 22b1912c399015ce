// The 16 x 16 corner matrix of a bicubic cell [x0, x1] x [y0, y1], written out
// on its own, apart from the spline's construction: rows 0..3 value, 4..7
// d/dy, 8..11 d/dx, 12..15 d2/dxdy at the corners (x0,y0), (x0,y1), (x1,y0),
// (x1,y1); column 4 k + l for x^k y^l. For the solver's tests and benchmarks.
#pragma once

#include "extended.h"

#include <array>

inline std::array<Extended, 256> cellMatrix(Extended x0, Extended x1, Extended y0, Extended y1) {
    std::array<Extended, 256> m{};
    const Extended cx[4] = {x0, x0, x1, x1}, cy[4] = {y0, y1, y0, y1};
    for (int c = 0; c < 4; ++c) {
        const Extended px[4] = {1, cx[c], cx[c] * cx[c], cx[c] * (cx[c] * cx[c])};
        const Extended py[4] = {1, cy[c], cy[c] * cy[c], cy[c] * (cy[c] * cy[c])};
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) {
                const int col = 4 * k + l;
                m[16 * c + col] = px[k] * py[l];
                m[16 * (4 + c) + col] = l == 0 ? 0.0L : (Extended(l) * px[k]) * py[l - 1];
                m[16 * (8 + c) + col] = k == 0 ? 0.0L : (Extended(k) * px[k - 1]) * py[l];
                m[16 * (12 + c) + col] = k == 0 || l == 0 ? 0.0L : (Extended(k * l) * px[k - 1]) * py[l - 1];
            }
    }
    return m;
}

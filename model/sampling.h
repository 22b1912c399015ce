// Sampling the tab models: evenly spaced positions, values written with 21
// significant digits (enough for an 80-bit value to read back unchanged) or
// as exact hexadecimal floating point, always with a full stop whatever the
// locale (NumberText::Digits21 and Hex), and the CSV tables of the 1D tab (x, f,
// f', f'') and of the 2D tab (x, y, value on a raster). The command line and
// the window's export share this code. No widgets; the models must not change
// while they are sampled.
#pragma once

#include "base/extended.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class TInterpolation1DimModel;
class TInterpolation2DimModel;

namespace Sampling {

// Counts above this are refused: a CSV of more rows is no longer a sample.
inline constexpr std::int64_t MaxCount = 100'000'000;

// Position i of `count` evenly spaced positions from `from` to `to`, both
// included (a single position is `from`). Finite for any finite ends, also
// when to - from exceeds the range of Extended.
Extended Position(Extended from, Extended to, std::int64_t count, std::int64_t index);

// A value for a program to read: 21 significant digits or, with `hex`, the
// exact bits (C99 %La form); a full stop whatever the locale.
std::string ValueText(Extended value, bool hex);

// A value of a function the model offers that came out infinite or NaN (its
// computation left the range of Extended): raises Exception naming `what`
// ("f'(1e+4932)") and the cause.
[[noreturn]] void NotComputed(const std::string& what);

// Told after each row with the rows done and the rows in all.
using TProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The 1D CSV: header "x,f,f',f''", then one row per position; a function the
// model does not offer is written as "nan". A value that cannot be computed
// raises (NotComputed) before its row is written.
void WriteCsv(std::ostream& out, const TInterpolation1DimModel& model, Extended from, Extended to,
              std::int64_t count, bool hex = false, const TProgress& progress = {});

// The 2D CSV: header "x,y,value", then count x count rows, y outer and x inner,
// of the spline (or the partial derivative the model shows); raises as the 1D
// CSV does.
void WriteCsv(std::ostream& out, const TInterpolation2DimModel& model, Extended xFrom, Extended xTo,
              Extended yFrom, Extended yTo, std::int64_t count, bool hex = false,
              const TProgress& progress = {});

} // namespace Sampling

/*
 * Turns interpolation functions into CSV text. Each WriteCsv walks its raster with Position,
 * evaluates the model's functions there and passes the numbers through FormatValue, so both tables
 * share spacing and number format. A null function gives NaN cells, which keeps the column count
 * constant.
 */
#include "sampling.h"

#include "interpolation1dmodel.h"
#include "interpolation2dmodel.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Sampling {

namespace {

using TFunction = TInterpolation1DimModel::TFunction;

Extended Evaluate(const TFunction* function, Extended x) {
    return function ? function->f(x) : std::numeric_limits<Extended>::quiet_NaN();
}

} // namespace

std::string FormatValue(Extended value, bool hex) {
    // Handled before snprintf, whose spelling of NaN varies between platforms and may carry a
    // sign.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, hex ? "%La" : "%.21Lg", value);
    return text;
}

Extended Position(Extended from, Extended to, std::int64_t count, std::int64_t index) {
    // Must precede the last-position test, which for count 1 and index 0 would return `to`. It
    // also keeps the divisor below at least 1.
    if (count <= 1) return from;
    // The last position is `to` itself, not from + (count - 1) * step rounded.
    if (index == count - 1) return to;
    // From 0 to 10 with count 5, index 1 gives 0 + 10 * 1 / 4 = 2.5.
    return from + (to - from) * Extended(index) / Extended(count - 1);
}

void WriteCsv(std::ostream& out, const TInterpolation1DimModel& model, Extended from, Extended to,
              std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,f,f',f''\n";
    for (std::int64_t i = 0; i < count; ++i) {
        const Extended x = Position(from, to, count, i);
        out << FormatValue(x, hex) << ',' << FormatValue(Evaluate(model.F(), x), hex) << ','
            << FormatValue(Evaluate(model.D1(), x), hex) << ',' << FormatValue(Evaluate(model.D2(), x), hex)
            << '\n';
        if (progress) progress(i + 1, count);
    }
}

void WriteCsv(std::ostream& out, const TInterpolation2DimModel& model, Extended xFrom, Extended xTo,
              Extended yFrom, Extended yTo, std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,y,value\n";
    const auto* function = model.Derivation();
    // Even at MaxCount this is 10^16, which fits 64 bits.
    const std::int64_t total = count * count;
    for (std::int64_t j = 0; j < count; ++j) {
        const Extended y = Position(yFrom, yTo, count, j);
        for (std::int64_t i = 0; i < count; ++i) {
            const Extended x = Position(xFrom, xTo, count, i);
            const Extended value =
                function ? function->f(MD2d{x, y}) : std::numeric_limits<Extended>::quiet_NaN();
            out << FormatValue(x, hex) << ',' << FormatValue(y, hex) << ',' << FormatValue(value, hex)
                << '\n';
        }
        // Told once per y, in cells: count 3 reports 3, 6 and 9 of 9.
        if (progress) progress((j + 1) * count, total);
    }
}

} // namespace Sampling

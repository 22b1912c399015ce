#include "sampling.h"

#include "interpolation1dmodel.h"
#include "interpolation2dmodel.h"
#include "numbertext.h"

#include <cmath>
#include <limits>

namespace Sampling {

namespace {

using TFunction = TInterpolation1DimModel::TFunction;

Extended Evaluate(const TFunction* function, Extended x) {
    return function ? function->f(x) : std::numeric_limits<Extended>::quiet_NaN();
}

// A value for a program to read: 21 digits or the exact bits, full stop.
std::string Text(Extended value, bool hex) {
    return hex ? NumberText::Hex(value) : NumberText::Digits21(value);
}

} // namespace

Extended Position(Extended from, Extended to, std::int64_t count, std::int64_t index) {
    if (count <= 1) return from;
    // The last position is `to` itself, not from + (count - 1) * step rounded.
    if (index == count - 1) return to;
    return from + (to - from) * Extended(index) / Extended(count - 1);
}

void WriteCsv(std::ostream& out, const TInterpolation1DimModel& model, Extended from, Extended to,
              std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,f,f',f''\n";
    for (std::int64_t i = 0; i < count; ++i) {
        const Extended x = Position(from, to, count, i);
        out << Text(x, hex) << ',' << Text(Evaluate(model.F(), x), hex) << ','
            << Text(Evaluate(model.D1(), x), hex) << ',' << Text(Evaluate(model.D2(), x), hex) << '\n';
        if (progress) progress(i + 1, count);
    }
}

void WriteCsv(std::ostream& out, const TInterpolation2DimModel& model, Extended xFrom, Extended xTo,
              Extended yFrom, Extended yTo, std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,y,value\n";
    const auto* function = model.Derivation();
    const std::int64_t total = count * count;
    for (std::int64_t j = 0; j < count; ++j) {
        const Extended y = Position(yFrom, yTo, count, j);
        for (std::int64_t i = 0; i < count; ++i) {
            const Extended x = Position(xFrom, xTo, count, i);
            const Extended value =
                function ? function->f(MD2d{x, y}) : std::numeric_limits<Extended>::quiet_NaN();
            out << Text(x, hex) << ',' << Text(y, hex) << ',' << Text(value, hex) << '\n';
        }
        if (progress) progress((j + 1) * count, total);
    }
}

} // namespace Sampling

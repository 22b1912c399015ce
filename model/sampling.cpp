/*
 * Tabulates a model as comma-separated text: each table writer walks an index, turns it into a
 * position, evaluates there, and formats position and result through the same number formatter. An
 * infinite or NaN result of an offered function raises before its row is begun, so the stream then
 * holds the rows up to that point and the caller decides what becomes of them. A count of 0 or
 * less gives the header alone.
 */
#include "model/sampling.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "model/interpolation1dmodel.h"
#include "model/interpolation2dmodel.h"

#include <cmath>
#include <limits>

namespace Sampling {

namespace {

using TFunction = TInterpolation1DimModel::TFunction;

// A function the model does not offer gives NaN; one it offers must give a
// number.
Extended Evaluate(const TFunction* function, const char* name, Extended x, bool hex) {
    if (!function) return std::numeric_limits<Extended>::quiet_NaN();
    const Extended value = function->f(x);
    if (!std::isfinite(value)) NotComputed(std::string(name) + "(" + ValueText(x, hex) + ")");
    return value;
}

} // namespace

std::string ValueText(Extended value, bool hex) {
    return hex ? NumberText::Hex(value) : NumberText::Digits21(value);
}

Extended Position(Extended from, Extended to, std::int64_t count, std::int64_t index) {
    // This also keeps a single position away from the division by count - 1, which would be 0.
    if (count <= 1) return from;
    // The last position is `to` itself, not from + (count - 1) * step rounded.
    if (index == count - 1) return to;
    // Multiplying before dividing saves a rounding: from 0 to 1 with count 11, index 3 is 3 / 10,
    // not 3 times an already rounded 0.1.
    const Extended scaled = (to - from) * Extended(index);
    if (std::isfinite(scaled)) return from + scaled / Extended(count - 1);
    // The distance (or a multiple of it) is beyond the range, as from -1e4932
    // to 1e4932: from - from t + to t keeps every term within it.
    const Extended t = Extended(index) / Extended(count - 1);
    // With ends -M and M, count 3 and index 1, t is 0.5: -M + M/2 is -M/2, and adding M/2 gives 0.
    return from - from * t + to * t;
}

void NotComputed(const std::string& what) {
    throw Exception(what + " cannot be computed: the result lies beyond the range of the numbers (about " +
                    NumberText::Digits21(std::numeric_limits<Extended>::max()) + ")");
}

void WriteCsv(std::ostream& out, const TInterpolation1DimModel& model, Extended from, Extended to,
              std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,f,f',f''\n";
    for (std::int64_t i = 0; i < count; ++i) {
        const Extended x = Position(from, to, count, i);
        const Extended f = Evaluate(model.F(), "f", x, hex);
        const Extended d1 = Evaluate(model.D1(), "f'", x, hex);
        const Extended d2 = Evaluate(model.D2(), "f''", x, hex);
        out << ValueText(x, hex) << ',' << ValueText(f, hex) << ',' << ValueText(d1, hex) << ','
            << ValueText(d2, hex) << '\n';
        if (progress) progress(i + 1, count);
    }
}

void WriteCsv(std::ostream& out, const TInterpolation2DimModel& model, Extended xFrom, Extended xTo,
              Extended yFrom, Extended yTo, std::int64_t count, bool hex, const TProgress& progress) {
    out << "x,y,value\n";
    const auto* function = model.Derivation();
    // At MaxCount this is 10^16, which 64 bits hold.
    const std::int64_t total = count * count;
    for (std::int64_t j = 0; j < count; ++j) {
        const Extended y = Position(yFrom, yTo, count, j);
        for (std::int64_t i = 0; i < count; ++i) {
            const Extended x = Position(xFrom, xTo, count, i);
            const Extended value =
                function ? function->f(MD2d{x, y}) : std::numeric_limits<Extended>::quiet_NaN();
            if (function && !std::isfinite(value))
                NotComputed("the value at (" + ValueText(x, hex) + ", " + ValueText(y, hex) + ")");
            out << ValueText(x, hex) << ',' << ValueText(y, hex) << ',' << ValueText(value, hex) << '\n';
        }
        // Progress comes once per y line, in steps of count: for count 3 the calls report 3, 6 and
        // 9 of 9.
        if (progress) progress((j + 1) * count, total);
    }
}

} // namespace Sampling

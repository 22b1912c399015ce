// Coefficient tables read back from their text: the hexadecimal CSV and JSON
// give the interpolant's own f bit for bit when each row is evaluated at
// points of its interval (the powers accumulated term by term, as the
// pieces do); the 21-digit text reads back to the same bits; the first line
// states the basis and every piece or cell has its row.
#include "numeric/coefficientexport.h"

#include "base/numbertext.h"
#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"
#include "numeric/splines.h"
#include "tests/numeric/paramnames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Analysis::TNumberForm;
using Analysis::TPieces;
using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;

constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line end, and a newline that closes the text adds no empty line, so the
    // size is the number of written lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The numbers of a CSV row, read as the form writes them.
std::vector<Extended> Row(const std::string& line) {
    std::vector<Extended> values;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        Extended v = 0;
        EXPECT_TRUE(NumberText::Parse(cell, v, {"."}, true)) << "cell \"" << cell << "\"";
        // Pushed even when the cell failed to parse, so that the later columns keep their
        // positions.
        values.push_back(v);
    }
    return values;
}

// Every quoted hexadecimal number of a JSON text, in order (skipping the
// basis and the key names).
std::vector<Extended> JsonHexNumbers(const std::string& text) {
    std::vector<Extended> values;
    // After each string `at` stands on its closing quote, so the step looks for the next opening
    // one. This needs quotes that come in pairs and no escaped quote inside a string.
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::size_t end = text.find('"', at + 1);
        const std::string quoted = text.substr(at + 1, end - at - 1);
        at = end;
        // The sign stands before the 0x, so both prefixes are tried. Anything else in quotes is
        // passed over, and a number lost that way would show in the count of values the tests
        // compare.
        if (quoted.rfind("0x", 0) != 0 && quoted.rfind("-0x", 0) != 0) continue;
        Extended v = 0;
        EXPECT_TRUE(NumberText::Parse(quoted, v, {"."}, true)) << quoted;
        values.push_back(v);
    }
    return values;
}

// The row's polynomial at x: c_0 + t c_1 + t^2 c_2 ..., powers accumulated.
Extended EvaluateRow(const std::vector<Extended>& row, Extended x) {
    // The columns are from, to, origin, c0, c1 and so on, so c0 is row[3] and the loop starts with
    // c1. For the row 1, 2, 1, 3, 4, 5 at x = 3, t is 2 and the sum goes 3, 11, 31. Horner's
    // scheme would give the same polynomial with other roundings, and the comparison with f would
    // fail in the last bits.
    const Extended t = x - row[2];
    Extended sum = row[3], power = 1;
    for (std::size_t k = 4; k < row.size(); ++k) {
        power = power * t;
        sum = sum + power * row[k];
    }
    return sum;
}

bool SameBits(Extended a, Extended b) {
    // NaN never equals itself, so a pair of NaNs is accepted separately, whatever their payloads.
    // 0 and -0 count as equal.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The boundary shapes only the flat spline, but the test reads it for the other kinds as well when
// it decides whether the last knot is evaluated, so those cases must carry one that is not
// periodic.
struct TOneDimensional {
    const char* name;
    int kind; // 0 flat spline, 1 linear, 2 polynomial
    Spline::TBoundary boundary;
    Extended offset;
};

class OneDimensionalExport : public testing::TestWithParam<TOneDimensional> {};

TEST_P(OneDimensionalExport, RowsGiveTheInterpolantBitForBit) {
    const TOneDimensional& c = GetParam();
    // The seed depends on the kind alone: the four spline cases draw the same steps and values and
    // differ in boundary and offset.
    std::mt19937 random(41u + unsigned(c.kind));
    std::uniform_real_distribution<double> step(0.01, 3.0), value(-1e3, 1e3);
    MD1::TBuffer buffer;
    Extended x = c.offset;
    for (int i = 0; i < 25; ++i) {
        // A double has 53 significant bits; dividing by 3 in Extended fills the lower ones too, so
        // a text that kept only double precision would be noticed.
        buffer.addPoint(x, Extended(value(random)) / 3);
        x += Extended(step(random));
    }
    const std::vector<Extended>& knots = buffer.getGrid().axis[0];
    std::unique_ptr<MD1::IFunction> source;
    if (c.kind == 0) {
        source = Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), c.boundary, 3, -4);
    } else if (c.kind == 1) {
        auto linear = std::make_unique<TLinear<Extended, Extended>>();
        linear->interpolate(buffer, buffer.getGrid());
        source = std::move(linear);
    } else {
        // Six conditions give degree 5, hence the columns c0 to c5. The third knot is the origin,
        // so here the origin column differs from the start of the interval.
        TInterpolateInfo conditions;
        for (std::size_t i = 0; i < 6; ++i)
            conditions.push_back({knots[i], buffer.getValues()[i], 0});
        source = TPolynom::interpolate(conditions, knots[2]);
    }
    const TPieces pieces = *TPieces::of(*source, knots.front(), knots[5]);
    const std::string csv = Analysis::coefficientsCsv(pieces, TNumberForm::Hex);
    const std::vector<std::string> lines = Lines(csv);
    // Two lines precede the rows, the basis and the column names, so row r belongs to piece r - 2.
    ASSERT_EQ(lines.size(), pieces.pieceCount() + 2);
    EXPECT_EQ(lines[0].rfind("# f(x) = sum of c_k (x - origin)^k", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], c.kind == 1   ? "from,to,origin,c0,c1"
                        : c.kind == 0 ? "from,to,origin,c0,c1,c2,c3"
                                      : "from,to,origin,c0,c1,c2,c3,c4,c5");
    const std::string decimal = Analysis::coefficientsCsv(pieces, TNumberForm::Digits21);
    const std::vector<std::string> decimalLines = Lines(decimal);
    const std::vector<Extended> json = JsonHexNumbers(Analysis::coefficientsJson(pieces, TNumberForm::Hex));
    // Runs through the JSON numbers across all rows, which works because both texts hold the same
    // values in the same order. The check after the loop then shows that the JSON has none left
    // over.
    std::size_t next = 0;
    for (std::size_t r = 2; r < lines.size(); ++r) {
        const std::vector<Extended> row = Row(lines[r]);
        // from, to and origin, then degree + 1 coefficients.
        ASSERT_EQ(row.size(), pieces.degree() + 4);
        // 21 digits read back as the same bits, and the JSON holds the same.
        const std::vector<Extended> fromDecimal = Row(decimalLines[r]);
        for (std::size_t k = 0; k < row.size(); ++k) {
            EXPECT_TRUE(SameBits(fromDecimal[k], row[k])) << "row " << r << " column " << k;
            ASSERT_LT(next, json.size());
            EXPECT_TRUE(SameBits(json[next++], row[k])) << "JSON row " << r << " value " << k;
        }
        // The row's interval: its start, points inside, and the last
        // knot for the last row (a periodic spline's f wraps there).
        const Extended from = row[0], to = row[1];
        // At `to` itself the next piece answers, with other coefficients and other roundings, so
        // the last point is the largest Extended below it.
        std::vector<Extended> at = {from, from + (to - from) / 3, from + (to - from) * 0.9L,
                                    std::nextafter(to, -Infinity)};
        if (r + 1 == lines.size() && c.boundary != Spline::bcPeriodic) at.push_back(to);
        for (Extended point : at)
            EXPECT_TRUE(SameBits(EvaluateRow(row, point), source->f(point)))
                << "row " << r << " at " << NumberText::Hex(point) << ": "
                << NumberText::Hex(EvaluateRow(row, point)) << " against "
                << NumberText::Hex(source->f(point));
    }
    EXPECT_EQ(next, json.size());
}

// The offset is the first knot. At 1.7e9 ten of the 21 digits stand before the decimal point and
// neighbouring Extended values are about 1.2e-10 apart, so a knot written with fewer digits would
// read back changed.
INSTANTIATE_TEST_SUITE_P(Interpolants, OneDimensionalExport,
                         testing::Values(TOneDimensional{"Natural", 0, Spline::bcNatural, 0},
                                         TOneDimensional{"HermiteFar", 0, Spline::bcHermite, 1e6L},
                                         TOneDimensional{"Periodic", 0, Spline::bcPeriodic, -7},
                                         TOneDimensional{"NotAKnotTimeStamps", 0, Spline::bcNotAKnot, 1.7e9L},
                                         TOneDimensional{"Linear", 1, Spline::bcNatural, 12},
                                         TOneDimensional{"Polynomial", 2, Spline::bcNatural, 3}),
                         [](const testing::TestParamInfo<TOneDimensional>& info) {
                             return std::string(info.param.name);
                         });

// A bicubic cell's value from its row, each monomial formed as the cell
// does it: a_pq times u, p times, then times v, q times.
Extended EvaluatePatch(const std::vector<Extended>& row, Extended x, Extended y) {
    // Four interval ends and two origins come first, then a_pq at 6 + 4p + q: a00 is row[6], a12
    // is row[12] and a33 is row[21], the last of 22. The order of the additions below matters as
    // well, since another order rounds differently.
    const Extended u = x - row[4], v = y - row[5];
    Extended sum = 0;
    for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q) {
            Extended term = row[6 + 4 * p + q];
            for (int e = 0; e < p; ++e)
                term = term * u;
            for (int e = 0; e < q; ++e)
                term = term * v;
            sum = sum + term;
        }
    return sum;
}

class BicubicExport : public testing::TestWithParam<Spline::TBoundary> {};

TEST_P(BicubicExport, CellsGiveTheSurfaceBitForBit) {
    std::mt19937 random(8u + unsigned(GetParam()));
    std::uniform_real_distribution<double> step(0.2, 2.5), value(-10.0, 10.0);
    MD2::TGrid grid;
    for (int d = 0; d < 2; ++d) {
        Extended at = d == 0 ? 1e3L : -4;
        // 7 knots in x and 5 in y give the 6 by 4 cells that the numbers below rely on.
        for (int i = 0; i < (d == 0 ? 7 : 5); ++i) {
            grid.axis[d].push_back(at);
            at += Extended(step(random));
        }
    }
    MD2::TBuffer buffer;
    buffer.setGrid(grid, true, 0);
    MD2::TIndex index;
    for (index[1] = 0; index[1] < grid.count(1); ++index[1])
        for (index[0] = 0; index[0] < grid.count(0); ++index[0])
            buffer.setValue(index, Extended(value(random)));
    Spline::TBicubicC2 spline;
    // Set before interpolate, which is not handed the boundary here.
    spline.boundary = GetParam();
    spline.interpolate(buffer, grid);

    const Analysis::TPatchTable table(spline);
    EXPECT_EQ(table.columns(), 6u);
    EXPECT_EQ(table.rows(), 4u);
    const std::vector<std::string> lines = Lines(Analysis::coefficientsCsv(table, TNumberForm::Hex));
    ASSERT_EQ(lines.size(), 6u * 4u + 2);
    EXPECT_EQ(lines[0].rfind("# f(x, y) = sum of a_pq (x - x_origin)^p (y - y_origin)^q", 0), 0u) << lines[0];
    // The 50 characters end after "a01,", which fixes that q runs faster than p, as EvaluatePatch
    // assumes.
    EXPECT_EQ(lines[1].substr(0, 50), "x_from,x_to,y_from,y_to,x_origin,y_origin,a00,a01,");
    const std::vector<Extended> json = JsonHexNumbers(Analysis::coefficientsJson(table, TNumberForm::Hex));
    // 24 cells of 22 values. The loop indexes json without a check of its own, so a wrong size
    // must stop the test here.
    ASSERT_EQ(json.size(), 24u * 22u);
    // Cell 8, for instance, is row 10 of the text: column 8 % 6 = 2, grid row 8 / 6 = 1, and its
    // JSON values start at 176.
    for (std::size_t r = 2; r < lines.size(); ++r) {
        const std::vector<Extended> row = Row(lines[r]);
        ASSERT_EQ(row.size(), 22u);
        for (std::size_t k = 0; k < 22; ++k)
            EXPECT_TRUE(SameBits(json[(r - 2) * 22 + k], row[k])) << "JSON cell " << r - 2 << " value " << k;
        // x fastest: the cell's lower corner is the knot pair of its place.
        EXPECT_EQ(row[0], grid.axis[0][(r - 2) % 6]);
        EXPECT_EQ(row[2], grid.axis[1][(r - 2) / 6]);
        const bool lastColumn = (r - 2) % 6 == 5, lastRow = (r - 2) / 6 == 3;
        for (const Extended sx : {0.0L, 0.37L, 0.999L, 1.0L})
            for (const Extended sy : {0.0L, 0.61L, 1.0L}) {
                // A far edge belongs to the next cell, except at the grid's
                // end (where a periodic surface wraps).
                if ((sx == 1 && !(lastColumn && GetParam() != Spline::bcPeriodic)) ||
                    (sy == 1 && !(lastRow && GetParam() != Spline::bcPeriodic)))
                    continue;
                // At the far edge the knot itself is taken, since row[0] + (row[1] - row[0]) may
                // round to a neighbour of it.
                const Extended x = sx == 1 ? row[1] : row[0] + (row[1] - row[0]) * sx;
                const Extended y = sy == 1 ? row[3] : row[2] + (row[3] - row[2]) * sy;
                EXPECT_TRUE(SameBits(EvaluatePatch(row, x, y), spline.f(MD2d{x, y})))
                    << "cell " << r - 2 << " at (" << NumberText::Hex(x) << ", " << NumberText::Hex(y) << ")";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BicubicExport,
                         testing::Values(Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic,
                                         Spline::bcNotAKnot),
                         BoundaryName);

TEST(Export, JsonNumbersAndBasis) {
    // Three knots make two pieces of degree 1, and the flat list holds their coefficients piece
    // after piece: 1 and 0.1, then -2 and 1e-5.
    const TPieces pieces({0, 0.5L, 2}, 1, {1, 0.1L, -2, 1e-5L});
    // 21 significant digits are enough to tell any two 64-bit significands apart. They also show
    // that 0.1L is not exactly 0.1, while 0.5 is written without trailing zeros. In this form the
    // numbers stand unquoted.
    const std::string json = Analysis::coefficientsJson(pieces, TNumberForm::Digits21);
    EXPECT_EQ(json,
              "{\n"
              "  \"basis\": \"f(x) = sum of c_k (x - origin)^k, k = 0..1, for from <= x <= to\",\n"
              "  \"degree\": 1,\n"
              "  \"periodic\": false,\n"
              "  \"pieces\": [\n"
              "    {\"from\": 0, \"to\": 0.5, \"origin\": 0, \"c\": [1, 0.100000000000000000001]},\n"
              "    {\"from\": 0.5, \"to\": 2, \"origin\": 0.5, \"c\": [-2, 9.99999999999999999995e-06]}\n"
              "  ]\n"
              "}\n");
}

} // namespace

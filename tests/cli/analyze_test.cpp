// quovara-cli analyze, coefficients and the ends of eval: the results of a
// fixture with known roots, extrema, solutions and integral, bit for bit the
// model's own analysis in hex; coefficients read back from the hexadecimal
// CSV give eval's values bit for bit; "none" beyond the data is an error with
// a warning and no number.
// Fixture: the hermite spline through p(x) = x^3 - x^2 - 2x = (x + 1) x (x - 2)
// at x = -2..3 (p'(-2) = 14, p'(3) = 19) is p up to rounding of the data's
// scale (|p| <= 12): 1e-15 bounds the distance of each result from the exact
// one (extrema are simple zeros of p', so they move by that over p'').
#include "base/numbertext.h"
#include "model/analysismodel.h"
#include "model/interpolation1dmodel.h"
#include "tests/cli/clirun.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CliTest::Cli;
using CliTest::Lines;
using CliTest::Number;
using CliTest::TRun;

constexpr Extended Tolerance = 1e-15L;

Extended P(Extended x) {
    return ((x - 1) * x - 2) * x;
}

// The cubic's tab with `attributes` (extrapolation) in the file `name` of `dir`.
QString CubicFile(const QTemporaryDir& dir, const std::string& attributes = "",
                  const char* name = "cubic.xml") {
    std::string text = "<GUITABS>\n<TINTERPOLATION1DIM name=\"cubic\" method=\"spline\" boundary=\"hermite\" "
                       "slopea=\"14\" slopeb=\"19\" " +
                       attributes + "><POINTS>";
    for (int x = -2; x <= 3; ++x)
        text +=
            "<POINT x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(int(P(x))) + "\" d=\"0\"></POINT>";
    text += "</POINTS></TINTERPOLATION1DIM>\n</GUITABS>\n";
    const QString file = dir.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(CliTest::WriteBytes(file, QByteArray::fromStdString(text)));
    return file;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

TEST(CliAnalyze, KnownRootsExtremaSolutionsAndIntegral) {
    QTemporaryDir dir;
    const TRun run = Cli({"analyze", CubicFile(dir), "--tab", "1", "--roots", "--extrema", "--inflections",
                          "--solve", "-2", "--integral", "-1,2"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const Extended root7 = std::sqrt(7.0L), root2 = std::sqrt(2.0L);
    // word, x, second number (f(x), or the integral's value; NaN: none).
    const struct {
        const char* word;
        Extended x, y;
    } expected[] = {
        {"root", -1, NAN},
        {"root", 0, NAN},
        {"root", 2, NAN},
        // p(x) = -2: (x - 1)(x^2 - 2) = 0.
        {"solve", -root2, NAN},
        {"solve", 1, NAN},
        {"solve", root2, NAN},
        {"max", (1 - root7) / 3, P((1 - root7) / 3)},
        {"min", (1 + root7) / 3, P((1 + root7) / 3)},
        {"inflection", 1.0L / 3, -20.0L / 27},
        {"integral", 2, -2.25L},
    };
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), std::size(expected)) << run.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> words = Words(lines[i]);
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(words[0], expected[i].word);
        // solve Y X, integral A B V: the x is the last but one or the last.
        const bool solve = words[0] == "solve", integral = words[0] == "integral";
        const Extended x = Number(words[solve ? 2 : integral ? 2 : 1]);
        EXPECT_NEAR(double(x), double(expected[i].x), double(Tolerance)) << words[1];
        if (!std::isnan(expected[i].y)) {
            ASSERT_EQ(words.size(), integral ? 4u : 3u);
            EXPECT_NEAR(double(Number(words.back())), double(expected[i].y), double(Tolerance));
        }
    }
    // Roots at knots are the knots exactly.
    EXPECT_EQ(lines[0], "root -1");
    EXPECT_EQ(lines[1], "root 0");
    EXPECT_EQ(lines[9], "integral -1 2 " + Words(lines[9]).back());
}

// --format hex writes the model's own results, every bit.
TEST(CliAnalyze, HexIsTheModelsAnalysisBitForBit) {
    QTemporaryDir dir;
    const QString file = CubicFile(dir);
    const TRun run = Cli({"analyze", file, "--tab", "1", "--format", "hex", "--integral", "-1.5,2.5"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    XML::TDocument document;
    document.ReadLines({CliTest::Bytes(file).toStdString()});
    XML::TElement* tab = document.FindElement("TINTERPOLATION1DIM", 0);
    ASSERT_TRUE(tab);
    const TInterpolation1DimModel model(tab, TSettings1D::Load(*tab));
    const TAnalysisResult result = Analyze(model, {true, true, true, std::pair{-1.5L, 2.5L}});
    std::string expected;
    using NumberText::Hex;
    for (const auto& root : result.Roots)
        expected += "root " + Hex(root.x) + "\n";
    for (const auto& extremum : result.Extrema)
        expected += std::string(extremum.kind == Analysis::TFeatureKind::Maximum ? "max " : "min ") +
                    Hex(extremum.x) + " " + Hex(extremum.value) + "\n";
    for (const auto& inflection : result.Inflections)
        expected += "inflection " + Hex(inflection.x) + " " + Hex(inflection.value) + "\n";
    expected += "integral " + Hex(-1.5L) + " " + Hex(2.5L) + " " + Hex(*result.Integral) + "\n";
    // Without --roots and the others only the integral is asked for.
    EXPECT_EQ(run.Out, "integral " + Hex(-1.5L) + " " + Hex(2.5L) + " " + Hex(*result.Integral) + "\n");
    const TRun all = Cli({"analyze", file, "--tab", "1", "--format", "hex", "--roots", "--extrema",
                          "--inflections", "--integral", "-1.5,2.5"});
    EXPECT_EQ(all.Out, expected);
}

// Re-evaluated from the exported file (hex CSV) the pieces give eval's
// values bit for bit, inside each piece and at its ends.
TEST(CliCoefficients, ReadBackGiveEvalBitForBit) {
    QTemporaryDir dir;
    const QString file = CubicFile(dir);
    const TRun csv = Cli({"coefficients", file, "--tab", "1", "--hex"});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    const std::vector<std::string> lines = Lines(csv.Out);
    ASSERT_EQ(lines.size(), 2u + 5u) << csv.Out; // basis, header, one row per piece
    EXPECT_EQ(lines[0].rfind("# f(x) = sum of c_k (x - origin)^k", 0), 0u) << lines[0];
    QStringList points;
    std::vector<Extended> values;
    for (std::size_t row = 2; row < lines.size(); ++row) {
        std::vector<Extended> cells;
        std::istringstream in(lines[row]);
        for (std::string cell; std::getline(in, cell, ',');)
            cells.push_back(Number(cell));
        ASSERT_EQ(cells.size(), 7u) << lines[row];
        for (Extended fraction : {0.0L, 0.125L, 0.5L, 0.8L}) {
            const Extended x = cells[0] + fraction * (cells[1] - cells[0]);
            const Extended t = x - cells[2];
            Extended sum = cells[3], power = 1;
            for (std::size_t k = 4; k < cells.size(); ++k) {
                power = power * t;
                sum = sum + power * cells[k];
            }
            points << QString::fromStdString(NumberText::Hex(x));
            values.push_back(sum);
        }
    }
    const TRun eval = Cli(QStringList{"eval", file, "--tab", "1", "--format", "hex"} + points);
    ASSERT_EQ(eval.Status, 0) << eval.Err;
    const std::vector<std::string> evaluated = Lines(eval.Out);
    ASSERT_EQ(evaluated.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(evaluated[i], NumberText::Hex(values[i])) << "at x = " << points[int(i)].toStdString();
    // JSON of the same pieces, and a 2D tab's cells.
    const TRun json = Cli({"coefficients", file, "--tab", "1", "--format", "json"});
    EXPECT_EQ(json.Status, 0);
    EXPECT_NE(json.Out.find("\"basis\""), std::string::npos) << json.Out;
    const TRun bad = Cli({"coefficients", file, "--tab", "1", "--format", "xml"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("\"xml\" is not one of csv, json"), std::string::npos) << bad.Err;
}

// Each end as the tab stores it; "none" gives no number, a warning and an
// error status, and the values before it are not written either.
TEST(CliEval, ExtrapolationAtBothEndsAndNone) {
    QTemporaryDir dir;
    const QString file = CubicFile(dir, "extrapolatea=\"none\" extrapolateb=\"linear\"");
    const TRun inside = Cli({"eval", file, "--tab", "1", "-2", "3", "4"});
    ASSERT_EQ(inside.Status, 0) << inside.Err;
    const std::vector<std::string> lines = Lines(inside.Out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-8");
    EXPECT_EQ(lines[1], "12");
    EXPECT_NEAR(double(Number(lines[2])), 12 + 19, 1e-14); // value and slope at 3
    const TRun outside = Cli({"eval", file, "--tab", "1", "0", "-2.5"});
    EXPECT_EQ(outside.Status, 1);
    EXPECT_EQ(outside.Out, "");
    EXPECT_NE(outside.Err.find("warning: x=-2.5 lies outside the data [-2, 3]"), std::string::npos)
        << outside.Err;
    EXPECT_NE(outside.Err.find("quovara-cli eval: no value at x=-2.5 (extrapolation \"none\")"),
              std::string::npos)
        << outside.Err;
    // Constant at the left end: the end value.
    const QString constant = CubicFile(dir, "extrapolatea=\"constant\"", "constant.xml");
    const TRun left = Cli({"eval", constant, "--tab", "1", "-100", "--derivative", "1"});
    ASSERT_EQ(left.Status, 0) << left.Err;
    EXPECT_EQ(left.Out, "0\n");
    // analyze of an integral into the "none" end is an error too.
    const TRun integral = Cli({"analyze", file, "--tab", "1", "--integral", "-3,0"});
    EXPECT_EQ(integral.Status, 1);
    EXPECT_EQ(integral.Out, "");
    EXPECT_NE(integral.Err.find("\"none\""), std::string::npos) << integral.Err;
}

} // namespace

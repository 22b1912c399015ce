// Numbers through the real quovara-cli under the "C" and a German locale:
// what it writes for a program to read never changes with the locale and
// reads back as its input; a file written with a decimal comma opens with
// every point in any locale; stored values a tab cannot take are reported
// with their lines.
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/pointimport.h"
#include "model/sampling.h"
#include "tests/cli/clirun.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CliTest;

const QString Natural = QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml");
const QString DecimalComma = QStringLiteral(QUOVARA_CLI_FIXTURES "/decimal-comma.xml");
const QString StoredValues = QStringLiteral(QUOVARA_CLI_FIXTURES "/stored-values.xml");

constexpr const char* German = "de_DE.UTF-8";

// The locales a test runs the command line under: "C" and, when the machine
// has it, a German one (decimal comma).
std::vector<const char*> Locales() {
    std::vector<const char*> locales = {"C"};
    if (LocaleInstalled(German)) locales.push_back(German);
    return locales;
}

// The same command under every locale: the same status and bytes each time.
TRun UnderEveryLocale(const QStringList& arguments, const QByteArray& input = {}) {
    const std::vector<const char*> locales = Locales();
    const TRun first = CliUnder(locales.front(), arguments, input);
    for (std::size_t i = 1; i < locales.size(); ++i) {
        SCOPED_TRACE(locales[i]);
        const TRun run = CliUnder(locales[i], arguments, input);
        EXPECT_EQ(run.Status, first.Status);
        EXPECT_EQ(run.Out, first.Out);
        EXPECT_EQ(run.Err, first.Err);
    }
    return first;
}

// The 1D tab of natural-spline.xml, as the window builds it.
struct TNatural {
    TNatural() {
        EXPECT_FALSE(Collection::Read(Natural, document).Failed);
        model = std::make_unique<TInterpolation1DimModel>(Collection::TabElements(document).at(0));
    }
    XML::TDocument document;
    std::unique_ptr<TInterpolation1DimModel> model;
};

// Under a German locale the tabs' messages are for a person and quote
// numbers with a decimal comma; what the command line reads stays a full
// stop.
TEST(CliNumbers, MessagesOfTheTabsFollowTheUsersLocale) {
    if (!LocaleInstalled(German)) GTEST_SKIP() << German << " is not installed";
    QTemporaryDir dir;
    const QString twice = dir.filePath("twice.xml");
    ASSERT_TRUE(WriteBytes(twice,
                           "<GUITABS><TINTERPOLATION1DIM><POINTS><POINT x=\"0.5\" y=\"1\" d=\"0\"></POINT>"
                           "<POINT x=\"0,5\" y=\"2\" d=\"0\"></POINT></POINTS></TINTERPOLATION1DIM>"
                           "</GUITABS>\r\n"));
    const TRun german = CliUnder(German, {"eval", twice, "--tab", "1", "0.25"});
    EXPECT_EQ(german.Status, 1);
    EXPECT_EQ(german.Err, "quovara-cli eval: Point at x=0,5 already exists!\n");
    const TRun c = CliUnder("C", {"eval", twice, "--tab", "1", "0.25"});
    EXPECT_EQ(c.Err, "quovara-cli eval: Point at x=0.5 already exists!\n");
    const TRun comma = CliUnder(German, {"eval", Natural, "--tab", "1", "0,25"});
    EXPECT_EQ(comma.Status, 1);
    EXPECT_EQ(comma.Err, "quovara-cli eval: \"0,25\" is not a number\n");
}

// eval's output, decimal or hexadecimal, fed back as its input: the same
// bits as the model gives at the values read, and not one byte of it
// depends on the locale.
TEST(CliNumbers, EvalReadsItsOwnOutput) {
    TNatural natural;
    for (const char* format : {"dec", "hex"}) {
        SCOPED_TRACE(format);
        const QStringList eval = {"eval", Natural, "--tab", "1", "--format", format};
        const TRun first =
            UnderEveryLocale(eval + QStringList{"-0.95", "-0.5", "0.1234567890123456789", "0.7"});
        ASSERT_EQ(first.Status, 0) << first.Err;
        EXPECT_EQ(first.Out.find(','), std::string::npos) << first.Out;
        const TRun second = UnderEveryLocale(eval, QByteArray::fromStdString(first.Out));
        ASSERT_EQ(second.Status, 0) << second.Err;
        const std::vector<std::string> inputs = Lines(first.Out);
        const std::vector<std::string> outputs = Lines(second.Out);
        ASSERT_EQ(outputs.size(), inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Extended x = Number(inputs[i]);
            EXPECT_EQ(Bits(Number(outputs[i])), Bits(natural.model->F()->f(x)))
                << inputs[i] << " -> " << outputs[i];
        }
    }
}

// A sample table is the same bytes under every locale, three commas a row,
// and reads back through the import of points as its (x, f).
TEST(CliNumbers, SamplesAreTheSameCsvUnderEveryLocale) {
    const TRun run =
        UnderEveryLocale({"sample", Natural, "--tab", "1", "--from", "-1", "--to", "1.5", "--count", "11"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> rows = Lines(run.Out);
    ASSERT_EQ(rows.size(), 12u);
    for (const std::string& row : rows)
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 3) << row;
    for (const char* user : {".", ","}) {
        const TPointImport read = ReadPointsCsv(run.Out, user);
        ASSERT_TRUE(read.Errors.isEmpty()) << read.Errors.join('\n').toStdString();
        ASSERT_EQ(read.Points.size(), 11u);
        for (std::size_t i = 0; i < read.Points.size(); ++i) {
            const std::string& row = rows[i + 1];
            EXPECT_EQ(read.Points[i].X + "," + read.Points[i].Y,
                      row.substr(0, row.find(',', row.find(',') + 1)));
        }
    }
}

// A collection a machine with a decimal comma wrote: every point takes part
// and the values are those of the same file with full stops, in any locale.
TEST(CliNumbers, AFileWithDecimalCommasOpensWithEveryPoint) {
    const TRun check = UnderEveryLocale({"check", DecimalComma});
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_EQ(check.Err, "");
    EXPECT_NE(check.Out.find("1  TInterpolation1Dim  \"natural spline\"  6 points"), std::string::npos)
        << check.Out;
    EXPECT_NE(check.Out.find("2  TInterpolation2Dim  \"grid\"  grid 2x2"), std::string::npos) << check.Out;

    QTemporaryDir dir;
    const QString fullStops = dir.filePath("full-stops.xml");
    ASSERT_TRUE(WriteBytes(fullStops, Bytes(DecimalComma).replace(',', '.')));
    for (const QStringList& arguments :
         {QStringList{"eval", "--tab", "1", "-0.9", "-0.75", "0", "0.95"},
          QStringList{"eval", "--tab", "2", "0,0.5", "1.5,-1", "0.75,-0.25"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QStringList comma = arguments, stop = arguments;
        comma.insert(1, DecimalComma);
        stop.insert(1, fullStops);
        const TRun read = UnderEveryLocale(comma);
        ASSERT_EQ(read.Status, 0) << read.Err;
        EXPECT_EQ(read.Out, CliUnder("C", stop).Out);
    }
    // The point at x = -0.9 is in the fit: the spline runs through it
    // (to the rounding of its solve).
    const TRun at = UnderEveryLocale({"eval", DecimalComma, "--tab", "1", "-0.9"});
    ASSERT_EQ(Lines(at.Out).size(), 1u) << at.Err;
    EXPECT_NEAR(double(Number(Lines(at.Out)[0])), 0.2, 1e-15) << at.Out;
}

// Stored values a tab cannot take: each on its line of the file, status 1,
// the count of the points that take part; the file is left as it was.
TEST(CliNumbers, CheckReportsStoredValuesItCannotTake) {
    const QByteArray before = Bytes(StoredValues);
    const TRun check = UnderEveryLocale({"check", StoredValues});
    EXPECT_EQ(check.Status, 1);
    const std::string file = StoredValues.toStdString();
    EXPECT_EQ(check.Err,
              file + ":5: tab 1: Point 2: d=\"101\" is not an order from 0 to 100 (100 is used).\n" + file +
                  ":6: tab 1: Point 3: d=\"7x\" is not an order from 0 to 100 (0 is used).\n" + file +
                  ":7: tab 1: Point 4: d is missing (0 is used).\n" + file +
                  ":8: tab 1: Point 5: x=\"NaN\" is not a number; the point takes no part.\n" + file +
                  ":9: tab 1: Point 6: x=\"inf\" is not a number; the point takes no part.\n" + file +
                  ":10: tab 1: Point 7: x=\"0x1p3\" is not a number; the point takes no part.\n" + file +
                  ":14: tab 2: Cell x=1, y=0: \"abc\" is not a number; it counts as 0.\n");
    EXPECT_NE(check.Out.find("1  TInterpolation1Dim  \"stored values\"  4 of 7 points"), std::string::npos)
        << check.Out;
    EXPECT_NE(check.Out.find("2  TInterpolation2Dim  \"grid\"  grid 2x2"), std::string::npos) << check.Out;
    // eval goes on with the points that take part, and says what it left out.
    const TRun eval = UnderEveryLocale({"eval", StoredValues, "--tab", "1", "0.5"});
    EXPECT_EQ(eval.Status, 0) << eval.Err;
    EXPECT_EQ(eval.Err.rfind("quovara-cli eval: warning: Point 2: d=\"101\"", 0), 0u) << eval.Err;
    EXPECT_EQ(Bytes(StoredValues), before);
}

} // namespace

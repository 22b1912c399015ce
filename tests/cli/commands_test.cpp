// quovara-cli run as a process: statuses, messages on standard error, values
// bit for bit against the models' own, CSV shape, and the input left as it was.
#include "base/numbertext.h"
#include "cli/tabinput.h"
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/interpolation2dmodel.h"
#include "model/pointimport.h"
#include "model/sampling.h"
#include "tests/cli/clirun.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs quovara-cli as a child process and holds its exit status, standard output and standard
// error against values computed in the test process. A typical test reads a collection file with
// Collection::Read, sets up a 1D or 2D model with the choices the command should arrive at, passes
// the same file and points to Cli, and compares the printed numbers with the model's, bit for bit.
// Inputs are the example file, read in place, or files written into a QTemporaryDir before the
// child starts. The small helpers split output into lines, reduce a value to its significant bytes
// and read or write whole files. Later tests cover stored tab attributes, CSV output, warnings,
// rejected arguments and help texts.
const QString Natural = QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml");

using CliTest::Bits;
using CliTest::Cli;
using CliTest::Lines;
using CliTest::Number;
using CliTest::TRun;

using CliTest::Bytes;
using CliTest::WriteBytes;

// A 2D collection: x knots 0 1 2, y knots 0 -1, and a 1D tab after it.
const QByteArray TwoDim =
    "<GUITABS>\r\n<TINTERPOLATION2DIM name=\"grid\">#\t0\t1\t2\r\n"
    "0\t0.5\t0.25\t1\r\n-1\t0.125\t1\t0.75\r\n</TINTERPOLATION2DIM>\r\n"
    "<TINTERPOLATION1DIM name=\"line\"><POINTS><POINT x=\"0\" y=\"1\" d=\"0\"></POINT>"
    "<POINT x=\"1\" y=\"3\" d=\"0\"></POINT></POINTS></TINTERPOLATION1DIM>\r\n</GUITABS>\r\n";

TEST(CliCheck, CleanDamagedAndMissingFiles) {
    QTemporaryDir dir;
    const QString damaged = dir.filePath("damaged.xml");
    ASSERT_TRUE(WriteBytes(damaged, "<GUITABS>\r\n <A>\r\n  <B></B>\r\n </C>\r\n</GUITABS>\r\n"));
    const QString grid = dir.filePath("grid.xml");
    ASSERT_TRUE(WriteBytes(grid, TwoDim));

    const TRun clean = Cli({"check", Natural, grid});
    EXPECT_EQ(clean.Status, 0) << clean.Err;
    EXPECT_EQ(clean.Err, "");
    EXPECT_NE(clean.Out.find("1  TInterpolation1Dim  \"natural spline\"  6 points"), std::string::npos)
        << clean.Out;
    EXPECT_NE(clean.Out.find("1  TInterpolation2Dim  \"grid\"  grid 3x2"), std::string::npos) << clean.Out;

    const TRun messages = Cli({"check", Natural, damaged});
    EXPECT_EQ(messages.Status, 1);
    EXPECT_EQ(messages.Err,
              damaged.toStdString() +
                  ":4: End-Tag \"</A>\" erwartet, aber \"</C>\" gefunden (Zeile 3, Spalte 6)!\n");

    const TRun missing = Cli({"check", damaged, dir.filePath("missing.xml")});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_NE(missing.Err.find("missing.xml: cannot be read"), std::string::npos) << missing.Err;
}

// A file without a tab container opens in the window with no tabs, but the
// command line says that it is not a collection rather than that a
// collection is empty; a collection without tabs still says the latter.
TEST(CliCheck, AFileThatIsNotACollectionIsNamedSo) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.xml");
    ASSERT_TRUE(WriteBytes(text, "hello world\r\n"));
    const QString empty = dir.filePath("empty.xml");
    ASSERT_TRUE(WriteBytes(empty, "<GUITABS></GUITABS>\r\n"));
    const std::string notACollection = ": not a collection (it holds no GUITABS element)\n";

    const TRun check = Cli({"check", text, empty});
    EXPECT_EQ(check.Status, 1);
    EXPECT_EQ(check.Err, text.toStdString() + notACollection);
    const std::vector<std::pair<QString, QStringList>> commands = {
        {"eval", {"0.5"}},
        {"sample", {"--from", "0", "--to", "1", "--count", "2"}},
        {"render", {"--out", dir.filePath("out.png")}},
    };
    for (const auto& [command, rest] : commands) {
        SCOPED_TRACE(command.toStdString());
        QStringList arguments = QStringList{command, text, "--tab", "1"} + rest;
        const TRun run = Cli(arguments);
        if (command == "render" && run.Err.find("without the drawing library") != std::string::npos) continue;
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err,
                  "quovara-cli " + command.toStdString() + ": " + text.toStdString() + notACollection);
        arguments[1] = empty;
        EXPECT_EQ(Cli(arguments).Err,
                  "quovara-cli " + command.toStdString() + ": the collection has no tabs\n");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));
}

// eval --format hex against the model's own values, for each method and a
// derivative; the file is not touched.
TEST(CliEval, HexIsBitForBitTheModelsValue) {
    const QByteArray before = Bytes(Natural);
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(Natural, document).Failed);
    XML::TElement* tab = Collection::TabElements(document).at(0);
    const std::vector<std::string> xs = {"-0.95", "-0.6", "0.1234567890123456789", "0.7", "1.5"};

    struct TCase {
        const char* method;
        TInterpolation1DimModel::TMethod model;
        const char* derivative;
    };
    for (const TCase& c : {TCase{"spline", TInterpolation1DimModel::TMethod::CubicSpline, "1"},
                           TCase{"polynom", TInterpolation1DimModel::TMethod::Polynomial, "2"},
                           TCase{"linear", TInterpolation1DimModel::TMethod::Linear, "0"}}) {
        SCOPED_TRACE(c.method);
        TInterpolation1DimModel model(tab, {c.model});
        model.Recompute();
        const TInterpolation1DimModel::TFunction* function = std::strcmp(c.derivative, "0") == 0 ? model.F()
                                                             : std::strcmp(c.derivative, "1") == 0
                                                                 ? model.D1()
                                                                 : model.D2();
        ASSERT_NE(function, nullptr);
        QStringList arguments = {"eval",   Natural,        "--tab",      "1",        "--method",
                                 c.method, "--derivative", c.derivative, "--format", "hex"};
        for (const std::string& x : xs)
            arguments << QString::fromStdString(x);
        const TRun run = Cli(arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<std::string> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const Extended expected = function->f(Number(xs[i]));
            EXPECT_EQ(Bits(Number(lines[i])), Bits(expected))
                << xs[i] << ": " << lines[i] << " vs " << NumberText::Hex(expected);
        }
    }
    EXPECT_EQ(Bytes(Natural), before);
}

// Standard input, the boundary options, 21 digits reading back to the same
// bits, and the 2D tab with a partial derivative.
TEST(CliEval, StdinBoundaryAndTwoDim) {
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(Natural, document).Failed);
    TInterpolation1DimModel model(Collection::TabElements(document).at(0));
    model.SetSettings({model.Method(), Spline::bcHermite, 1.5L, -2});
    model.Recompute();
    const TRun run =
        Cli({"eval", Natural, "--tab=1", "--boundary", "hermite", "--slopes", "1.5,-2"}, "-0.9\n\n0.3\r\n");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Bits(Number(lines[0])), Bits(model.F()->f(-0.9L)));
    EXPECT_EQ(Bits(Number(lines[1])), Bits(model.F()->f(0.3L)));

    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(dir.filePath("grid.xml"), TwoDim));
    XML::TDocument gridDocument;
    ASSERT_FALSE(Collection::Read(dir.filePath("grid.xml"), gridDocument).Failed);
    TInterpolation2DimModel grid(Collection::TabElements(gridDocument).at(0));
    grid.Load();
    grid.SetSettings({Spline::bcNotAKnot, 1, 0});
    const TRun map = Cli({"eval", dir.filePath("grid.xml"), "--tab", "1", "--boundary", "notaknot", "--dx",
                          "1", "--format", "hex", "0.5,-0.25", "2,0"});
    ASSERT_EQ(map.Status, 0) << map.Err;
    const std::vector<std::string> values = Lines(map.Out);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(Bits(Number(values[0])), Bits(grid.Derivation()->f(MD2d{0.5L, -0.25L})));
    EXPECT_EQ(Bits(Number(values[1])), Bits(grid.Derivation()->f(MD2d{2, 0})));
}

// The tab's stored choices, as the window opens the tab with them.
struct TStored1D {
    const char* attributes; // put into the tab element
    // Command-line options put between the fixed arguments and the points; empty when the stored
    // choices alone should decide.
    QStringList options;
    // The method, boundary and slopes the command must end up with once options have overridden
    // stored choices. They configure the model that supplies the expected values. The rows leave
    // the slopes at 0 unless the resulting boundary is hermite.
    TInterpolation1DimModel::TMethod method;
    int boundary;
    Extended slopeA, slopeB;
    const char* warning; // part of the one warning line, or "" for none
};

// The example's tab with `attributes` in place of its stored choices, in a
// file of `dir`.
QString StoredTab(const QTemporaryDir& dir, const QByteArray& attributes) {
    QByteArray bytes = Bytes(Natural);
    const QByteArray stored = "name=\"natural spline\" method=\"spline\" boundary=\"natural\"";
    EXPECT_TRUE(bytes.contains(stored));
    bytes.replace(stored, "name=\"natural spline\" " + attributes);
    const QString file = dir.filePath("stored.xml");
    EXPECT_TRUE(WriteBytes(file, bytes));
    return file;
}

// eval and sample without options compute what the window shows for the
// stored method, boundary and slopes; an option overrides its stored choice;
// a damaged stored word falls back to the window's default with a warning.
TEST(CliStoredState, OneDimFollowsTheTabsChoicesUnlessAnOptionIsGiven) {
    using TMethod = TInterpolation1DimModel::TMethod;
    const char* const hermite = "boundary=\"hermite\" slopea=\"1.5\" slopeb=\"-2\"";
    const std::vector<TStored1D> cases = {
        {"method=\"polynom\"", {}, TMethod::Polynomial, Spline::bcNatural, 0, 0, ""},
        {"method=\"linear\"", {}, TMethod::Linear, Spline::bcNatural, 0, 0, ""},
        {hermite, {}, TMethod::CubicSpline, Spline::bcHermite, 1.5L, -2, ""},
        {"boundary=\"notaknot\"", {}, TMethod::CubicSpline, Spline::bcNotAKnot, 0, 0, ""},
        {"method=\"linear\"", {"--method", "spline"}, TMethod::CubicSpline, Spline::bcNatural, 0, 0, ""},
        {hermite, {"--boundary", "notaknot"}, TMethod::CubicSpline, Spline::bcNotAKnot, 0, 0, ""},
        {hermite, {"--slopes", "0.25,4"}, TMethod::CubicSpline, Spline::bcHermite, 0.25L, 4, ""},
        {"method=\"cubic\"", {}, TMethod::CubicSpline, Spline::bcNatural, 0, 0, "stores method=\"cubic\""},
        {"boundary=\"clamped\"",
         {},
         TMethod::CubicSpline,
         Spline::bcNatural,
         0,
         0,
         "stores boundary=\"clamped\""},
    };
    const std::vector<std::string> xs = {"-0.95", "-0.6", "0.1234567890123456789", "0.7", "0.9"};
    XML::TDocument plain;
    ASSERT_FALSE(Collection::Read(Natural, plain).Failed);
    TInterpolation1DimModel defaults(Collection::TabElements(plain).at(0));
    defaults.WaitForResult();

    QTemporaryDir dir;
    for (const TStored1D& row : cases) {
        SCOPED_TRACE(std::string(row.attributes) + " " + row.options.join(' ').toStdString());
        const QString file = StoredTab(dir, row.attributes);
        XML::TDocument document;
        ASSERT_FALSE(Collection::Read(file, document).Failed);
        TInterpolation1DimModel model(Collection::TabElements(document).at(0), {row.method});
        model.SetSettings({model.Method(), Spline::TBoundary(row.boundary), row.slopeA, row.slopeB});
        model.WaitForResult();
        ASSERT_NE(model.F(), nullptr);

        QStringList arguments = QStringList{"eval", file, "--tab", "1", "--format", "hex"} + row.options;
        for (const std::string& x : xs)
            arguments << QString::fromStdString(x);
        const TRun run = Cli(arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<std::string> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), xs.size());
        bool differsFromDefault = false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const Extended x = Number(xs[i]);
            EXPECT_EQ(Bits(Number(lines[i])), Bits(model.F()->f(x))) << "x " << xs[i];
            differsFromDefault |= Bits(model.F()->f(x)) != Bits(defaults.F()->f(x));
        }
        // A case whose expected curve is the default one would not show
        // that the stored choice was taken.
        EXPECT_EQ(differsFromDefault,
                  row.method != TMethod::CubicSpline || row.boundary != Spline::bcNatural);
        if (*row.warning) {
            EXPECT_NE(run.Err.find(row.warning), std::string::npos) << run.Err;
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "");
        }
    }

    // sample takes the same choices: its f column is the stored polynomial.
    const QString file = StoredTab(dir, "method=\"polynom\"");
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(file, document).Failed);
    TInterpolation1DimModel polynomial(Collection::TabElements(document).at(0), {TMethod::Polynomial});
    polynomial.WaitForResult();
    const TRun sample =
        Cli({"sample", file, "--tab", "1", "--from", "-1", "--to", "1", "--count", "3", "--format", "hex"});
    ASSERT_EQ(sample.Status, 0) << sample.Err;
    const std::vector<std::string> rows = Lines(sample.Out);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::size_t comma = rows[i].find(',');
        const Extended x = Sampling::Position(-1, 1, 3, std::int64_t(i - 1));
        const std::string f = rows[i].substr(comma + 1, rows[i].find(',', comma + 1) - comma - 1);
        EXPECT_EQ(Bits(Number(f)), Bits(polynomial.F()->f(x))) << rows[i];
    }
}

// Stored values the command cannot use as they are: a slope that is not a
// number counts as 0 for a hermite spline, with a warning that names the
// stored text (the window builds the same spline and says the same), unless
// --slopes replaces it, and is ignored by other boundaries; a boundary option
// against a stored non-spline method names the stored method.
TEST(CliStoredState, BadStoredSlopesAndOptionsAgainstTheStoredMethod) {
    QTemporaryDir dir;
    struct TCase {
        const char* attributes;
        QStringList options;
        int status;
        const char* message; // part of the one line on standard error, or "" for none
        bool value;          // the value is written
    };
    const std::vector<TCase> cases = {
        {"boundary=\"hermite\" slopea=\"abc\"",
         {},
         0,
         "stores slopea=\"abc\", which is not a number; 0 is used",
         true},
        {"boundary=\"hermite\" slopeb=\"1e99999\"",
         {},
         0,
         "stores slopeb=\"1e99999\", which is not a number",
         true},
        {"boundary=\"hermite\" slopea=\"abc\"", {"--slopes", "1,2"}, 0, "", true},
        {"boundary=\"natural\" slopea=\"abc\"", {}, 0, "", true},
        {"method=\"polynom\"", {"--boundary", "hermite"}, 2, "stores the method polynom", false},
        {"method=\"polynom\"", {"--method", "spline", "--boundary", "hermite"}, 0, "", true},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(std::string(row.attributes) + " " + row.options.join(' ').toStdString());
        const QString file = StoredTab(dir, row.attributes);
        const QByteArray before = Bytes(file);
        const TRun run = Cli(QStringList{"eval", file, "--tab", "1"} + row.options + QStringList{"0.5"});
        EXPECT_EQ(run.Status, row.status) << run.Err;
        EXPECT_EQ(Lines(run.Out).size(), row.value ? 1u : 0u) << run.Out;
        if (*row.message) {
            EXPECT_TRUE(run.Err.rfind("quovara-cli eval: tab 1", 0) == 0 ||
                        run.Err.rfind("quovara-cli eval: warning: tab 1", 0) == 0 ||
                        run.Err.rfind("quovara-cli eval: --", 0) == 0)
                << run.Err;
            EXPECT_NE(run.Err.find(row.message), std::string::npos) << run.Err;
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "");
        }
        EXPECT_EQ(Bytes(file), before);
    }
}

// A child of POINTS that is no point refuses the tab, as the window refuses
// to make it: check names it for that tab and goes on, eval stops.
TEST(CliStoredState, AnElementAmongThePointsThatIsNoPointRefusesTheTab) {
    QTemporaryDir dir;
    QByteArray bytes = Bytes(Natural);
    ASSERT_TRUE(bytes.contains("</POINTS>"));
    bytes.replace("</POINTS>", "<X></X></POINTS>");
    const QString file = dir.filePath("foreign.xml");
    ASSERT_TRUE(WriteBytes(file, bytes));
    const TRun check = Cli({"check", file});
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Err.find(": tab 1: There is no known Class to create item for tag name \"X\"!"),
              std::string::npos)
        << check.Err;
    const TRun eval = Cli({"eval", file, "--tab", "1", "0"});
    EXPECT_EQ(eval.Status, 1);
    EXPECT_EQ(eval.Out, "");
    EXPECT_EQ(eval.Err, "quovara-cli eval: There is no known Class to create item for tag name \"X\"!\n");
}

// The 2D tab's stored boundary and derivative orders; an option overrides
// one, and a damaged order is 0 with a warning.
TEST(CliStoredState, TwoDimFollowsTheStoredBoundaryAndOrders) {
    struct TCase {
        const char* attributes;
        QStringList options;
        int boundary, dx, dy;
        const char* warning;
    };
    const std::vector<TCase> cases = {
        {"boundary=\"notaknot\" dx=\"1\"", {}, 2, 1, 0, ""},
        {"boundary=\"hermite\" dy=\"2\"", {}, 1, 0, 2, ""},
        {"boundary=\"notaknot\" dx=\"1\"", {"--dx", "0", "--boundary", "natural"}, 0, 0, 0, ""},
        {"dx=\"7\" dy=\"1\"", {}, 0, 0, 1, "stores dx=\"7\""},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("grid.xml");
    for (const TCase& row : cases) {
        SCOPED_TRACE(std::string(row.attributes) + " " + row.options.join(' ').toStdString());
        QByteArray bytes = TwoDim;
        bytes.replace("name=\"grid\"", QByteArray("name=\"grid\" ") + row.attributes);
        ASSERT_TRUE(WriteBytes(file, bytes));
        XML::TDocument document;
        ASSERT_FALSE(Collection::Read(file, document).Failed);
        TInterpolation2DimModel grid(Collection::TabElements(document).at(0));
        grid.Load();
        grid.SetSettings(
            {Boundaries2D()[std::size_t(row.boundary)].Boundary, std::uint8_t(row.dx), std::uint8_t(row.dy)});
        grid.WaitForResult();
        const TRun run = Cli(QStringList{"eval", file, "--tab", "1", "--format", "hex"} + row.options +
                             QStringList{"0.5,-0.25", "1.75,-0.5"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<std::string> values = Lines(run.Out);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(Bits(Number(values[0])), Bits(grid.Derivation()->f(MD2d{0.5L, -0.25L})));
        EXPECT_EQ(Bits(Number(values[1])), Bits(grid.Derivation()->f(MD2d{1.75L, -0.5L})));
        if (*row.warning) {
            EXPECT_NE(run.Err.find(row.warning), std::string::npos) << run.Err;
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "");
        }
    }
}

// The samples of the command line read back through the import of points:
// the points are the sampled (x, f), bit for bit.
TEST(CliSample, ReadsBackAsPoints) {
    // 41 samples from -1.3 to 2.7 are 0.1 apart, a step with no exact binary form, so the x column
    // is a real test of the decimal digits as well as the f column.
    const TRun run = Cli({"sample", Natural, "--tab", "1", "--from", "-1.3", "--to", "2.7", "--count", "41"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TPointImport read = ReadPointsCsv(run.Out);
    ASSERT_TRUE(read.Errors.isEmpty()) << read.Errors.join('\n').toStdString();
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(Natural, document).Failed);
    const TInterpolation1DimModel sampled(Collection::TabElements(document).at(0));
    XML::TDocument target;
    // An empty 1D tab as the target, so that the points found afterwards come from the import
    // alone.
    target.ReadLines({"<GUITABS><TINTERPOLATION1DIM></TINTERPOLATION1DIM></GUITABS>"});
    TInterpolation1DimModel imported(target.FindElement("TINTERPOLATION1DIM", 0));
    imported.AddPoints(read.Points);
    const std::vector<TInterpolation1DimModel::TPoint> points = imported.Points();
    // Equal to --count: no sample was lost, and none merged with a neighbour.
    ASSERT_EQ(points.size(), 41u);
    for (std::int64_t i = 0; i < 41; ++i) {
        // The L suffix matters: -1.3 as a double literal has other bits than the Extended the
        // command reads from "-1.3", and the comparison below would fail. Index i also relies on
        // the imported points being in ascending order of x.
        const Extended x = Sampling::Position(-1.3L, 2.7L, 41, i);
        EXPECT_EQ(Bits(points[std::size_t(i)].X()), Bits(x)) << "row " << i;
        EXPECT_EQ(Bits(points[std::size_t(i)].Y()), Bits(sampled.F()->f(x))) << "row " << i;
    }
}

TEST(CliSample, RowsHeaderAndCsvFile) {
    const TRun run = Cli({"sample", Natural, "--tab", "1", "--from", "-1", "--to", "1", "--count", "5"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "x,f,f',f''");
    EXPECT_EQ(lines[1].substr(0, 3), "-1,");
    EXPECT_EQ(lines[3].substr(0, 2), "0,");
    EXPECT_EQ(lines[5].substr(0, 2), "1,");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 3) << lines[i];

    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(dir.filePath("grid.xml"), TwoDim));
    const QString csv = dir.filePath("out.csv");
    const TRun grid = Cli({"sample", dir.filePath("grid.xml"), "--tab", "1", "--from", "0", "--to", "2",
                           "--yfrom", "-1", "--yto", "0", "--count", "3", "--csv", csv});
    ASSERT_EQ(grid.Status, 0) << grid.Err;
    EXPECT_EQ(grid.Out, "");
    const std::vector<std::string> rows = Lines(Bytes(csv).toStdString());
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "x,y,value");
    // The raster passes through the knots: the spline reproduces the table.
    EXPECT_EQ(rows[1], "0,-1,0.125");
    EXPECT_EQ(rows[9], "2,0,1");
}

// A polynomial of high degree far from 0 misses its points: the values are
// still written, status 0, and the warning of the tab's error line goes to
// standard error. Splines far from 0 hit their data and give no warning.
TEST(CliWarnings, ACurveThatMissesItsDataIsWrittenWithAWarning) {
    std::string points;
    for (int i = 0; i < 8; ++i)
        points += "<POINT x=\"100000" + std::to_string(i) + "\" y=\"" + std::to_string(i % 2) +
                  "\" d=\"0\"></POINT>";
    const QByteArray far =
        QByteArray("<GUITABS>\r\n<TINTERPOLATION1DIM name=\"line\" method=\"polynom\"><POINTS>") +
        points.c_str() + "</POINTS></TINTERPOLATION1DIM>\r\n<TINTERPOLATION1DIM name=\"spline\"><POINTS>" +
        points.c_str() +
        "</POINTS></TINTERPOLATION1DIM>\r\n<TINTERPOLATION2DIM name=\"grid\">#\t1000000\t1000001\t1000002"
        "\t1000003\r\n0\t0\t1\t0\t1\r\n-1\t1\t0\t1\t0\r\n</TINTERPOLATION2DIM>\r\n</GUITABS>\r\n";
    QTemporaryDir dir;
    const QString file = dir.filePath("far.xml");
    ASSERT_TRUE(WriteBytes(file, far));
    const std::string warning = ": warning: The polynomial misses its points by up to ";
    struct TCase {
        QStringList arguments;
        std::size_t lines;
        bool warns;
    };
    const std::vector<TCase> cases = {
        {{"eval", file, "--tab", "1", "1000001.5", "1000002"}, 2, true},
        {{"sample", file, "--tab", "1", "--from", "1000000", "--to", "1000007", "--count", "3"}, 4, true},
        {{"eval", file, "--tab", "2", "1000001.5", "1000002"}, 2, false},
        {{"eval", file, "--tab", "3", "1000001.5,-0.5"}, 1, false},
        {{"sample", file, "--tab", "3", "--from", "1000000", "--to", "1000003", "--yfrom", "-1", "--yto", "0",
          "--count", "2"},
         5,
         false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const TRun run = Cli(row.arguments);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(Lines(run.Out).size(), row.lines) << run.Out;
        if (row.warns) {
            const std::string prefix = "quovara-cli " + row.arguments.front().toStdString() + warning;
            EXPECT_EQ(run.Err.rfind(prefix, 0), 0u) << run.Err;
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "");
        }
    }
    // The spline takes its points' values there.
    const TRun knot = Cli({"eval", file, "--tab", "2", "1000003"});
    EXPECT_EQ(knot.Out, "1\n");
}

// Every bad command line: a status other than 0, one message on standard
// error, nothing on standard output, and the input file unchanged.
TEST(CliErrors, BadArgumentsGiveAStatusAndAMessage) {
    QTemporaryDir dir;
    const QString input = dir.filePath("in.xml");
    // Works on a copy because one case below names the input as its own --csv target; if the
    // command wrote to it, the example itself would be lost.
    QFile::copy(Natural, input);
    const QByteArray before = Bytes(input);
    const std::vector<QStringList> cases = {
        {"frobnicate"},
        {"eval", input, "0.5"},                                  // no --tab
        {"eval", input, "--tab", "2", "0.5"},                    // no such tab
        {"eval", input, "--tab", "x", "0.5"},                    // not an integer
        {"eval", input, "--tab", "1", "zero"},                   // bad number
        {"eval", input, "--tab", "1", "1e99999"},                // beyond Extended
        {"eval", input, "--tab", "1", "--method", "cubic", "0"}, // unknown method
        {"eval", input, "--tab", "1", "--slopes", "1", "0"},     // slopes without B
        {"eval", input, "--tab", "1", "--dx", "1", "0"},         // 2D option on a 1D tab
        {"eval", input, "--tab", "1", "--format", "oct", "0"},
        {"eval", input, "--tab", "1", "--method", "linear", "--derivative", "1", "0"},
        {"eval", dir.filePath("missing.xml"), "--tab", "1", "0"},
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1"},                 // no --count
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "0"}, // no rows
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "2", "--csv", input},
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "2", "--csv",
         dir.filePath("no/such/dir.csv")},
    };
    for (const QStringList& arguments : cases) {
        const TRun run = Cli(arguments);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Greater than 0 rather than merely not 0: Cli reports -1 for a program that did not
        // start, was killed by a signal or timed out, and such a run must not pass as a proper
        // refusal.
        EXPECT_GT(run.Status, 0);
        EXPECT_EQ(run.Out, "");
        // The prefix stops before the command's name, since the first case has no valid command to
        // report under.
        EXPECT_EQ(run.Err.rfind("quovara-cli", 0), 0u) << run.Err;
        EXPECT_EQ(run.Err.back(), '\n');
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    EXPECT_EQ(Bytes(input), before);
}

TEST(CliHelp, EveryCommandHasHelp) {
    const TRun main = Cli({"--help"});
    EXPECT_EQ(main.Status, 0);
    for (const char* command : {"check", "eval", "sample", "analyze", "coefficients"}) {
        EXPECT_NE(main.Out.find(std::string("  ") + command + " "), std::string::npos) << main.Out;
        const TRun help = Cli({command, "--help"});
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Out.find(std::string("Usage: quovara-cli ") + command), 0u) << help.Out;
    }
}

} // namespace

namespace {

// The models a command works on are built once, with the settings it uses:
// the stored ones overridden by options (sample, eval and render alike).
TEST(CliModels, ASampleBuildsItsModelOnce) {
    const struct {
        const char* attributes;
        QStringList options;
    } cases[] = {
        {"", {}},
        {"method=\"polynom\"", {}},
        {"boundary=\"hermite\" slopea=\"abc\"", {}},
        {"", {"--method", "linear"}},
        {"method=\"linear\"", {"--method", "spline", "--boundary", "periodic", "--slopes", "1,2"}},
    };
    QTemporaryDir dir;
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.attributes) + " " + row.options.join(' ').toStdString());
        const QString file = StoredTab(dir, row.attributes);
        std::vector<std::string> arguments = {file.toStdString(), "--tab", "1", "--from", "0", "--to", "1",
                                              "--count",          "3"};
        for (const QString& option : row.options)
            arguments.push_back(option.toStdString());
        const Cli::TArguments parsed = Cli::Parse("sample", arguments);
        Cli::TCollection collection;
        Cli::Load(file.toStdString(), collection);
        std::ostringstream err;
        const auto model = Cli::OneDimModel({Cli::SelectTab(collection, parsed), parsed, err, "sample"});
        EXPECT_EQ(model->Recomputation().Requests(), 1u);
        const TSettings1D stored = TSettings1D::Load(*collection.Tabs.at(0));
        if (row.options.isEmpty()) {
            EXPECT_EQ(model->Settings(), stored);
        }
    }
    // The 2D model too, its table loaded and built once.
    const QString surface = QStringLiteral(QUOVARA_EXAMPLES_DIR "/smooth-surface.xml");
    const Cli::TArguments parsed = Cli::Parse("sample", {surface.toStdString(), "--tab", "1", "--dx", "1"});
    Cli::TCollection collection;
    Cli::Load(surface.toStdString(), collection);
    std::ostringstream err;
    const auto grid = Cli::TwoDimModel({Cli::SelectTab(collection, parsed), parsed, err, "sample"});
    EXPECT_EQ(grid->Recomputation().Requests(), 1u);
    EXPECT_EQ(grid->Settings().OrderX, 1);
}

} // namespace

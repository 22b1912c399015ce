// quovara-cli and the files it reads and writes, through its real executable:
// damaged collections reported (2D headers out of order or given twice, a
// table short of cells, a file cut off), outputs that are never the input
// under any name and are written whole, names that are not UTF-8, and values
// beyond the range of the numbers. Each case reads a fixture of tests/fixtures.
#include "model/safefile.h"
#include "tests/cli/clirun.h"
#include "tests/support/folderentries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CliTest::Cli;
using CliTest::TRun;

QString Fixture(const char* name) {
    return QStringLiteral(QUOVARA_FIXTURES_DIR "/") + QString::fromUtf8(name);
}

const QString Natural = QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml");

QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ---------------------------------------------------------------------------
// check

struct TCheckCase {
    const char* Name;
    const char* Fixture;
    const char* Says; // on standard error, after "FILE: "
};

class CliCheckFixture : public testing::TestWithParam<TCheckCase> {};

// Each damaged collection is reported with status 1; check never takes it as whole.
TEST_P(CliCheckFixture, ReportsTheDamageWithStatusOne) {
    const QString file = Fixture(GetParam().Fixture);
    const TRun run = Cli({"check", file});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Err, file.toStdString() + ": " + GetParam().Says + "\n");
    EXPECT_EQ(run.Out.rfind(file.toStdString() + "\n  1  TInterpolation2Dim", 0), 0u) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CliCheckFixture,
    testing::Values(
        TCheckCase{"HeadersOutOfOrder", "unsorted-headers.xml",
                   "tab 1: the headers are not in order; each value is taken with its headers"},
        TCheckCase{"HeaderGivenTwice", "duplicate-header.xml",
                   "tab 1: The x header \"2\" is given twice: two columns cannot share one grid line!"},
        TCheckCase{"TableShortOfCells", "short-table-row.xml",
                   "the file is incomplete: tab 1 \"short\": the table is cut short: the row headed \"-1\" "
                   "holds 1 of 3 values"},
        TCheckCase{"CutInTheTable", "cut-in-table.xml",
                   "the file is incomplete: the input ends before the end tag of TINTERPOLATION2DIM; tab 1 "
                   "\"cut\": the table is cut short: the row headed \"-1\" holds 1 of 3 values"}),
    [](const testing::TestParamInfo<TCheckCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Values kept with their headers, damaged files refused

// Header row 3 1 2: each column keeps its header, so at (1, 0) the value is
// the 10 the file holds there (bit for bit: a knot of the spline).
TEST(CliHeaders, OutOfOrderHeadersKeepEveryValueWithItsHeaders) {
    const TRun run =
        Cli({"eval", Fixture("unsorted-headers.xml"), "--tab", "1", "1,0", "2,0", "3,0", "3,-1"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "10\n20\n30\n31\n");
}

TEST(CliHeaders, DamagedFilesAreNotEvaluated) {
    for (const char* fixture : {"duplicate-header.xml", "short-table-row.xml", "cut-in-table.xml"}) {
        SCOPED_TRACE(fixture);
        const TRun run = Cli({"eval", Fixture(fixture), "--tab", "1", "0,0"});
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind("quovara-cli eval: ", 0), 0u) << run.Err;
    }
}

// ---------------------------------------------------------------------------
// Outputs

// A hard or symbolic link to the input is the input: refused for every
// output option, and the input keeps its bytes.
TEST(CliOutputs, TheInputUnderAnotherNameIsRefused) {
    QTemporaryDir dir;
    const QString input = dir.filePath("in.xml");
    ASSERT_TRUE(QFile::copy(Natural, input));
    const QByteArray before = Bytes(input);
    const QString hard = dir.filePath("hard.csv"), soft = dir.filePath("soft.svg");
    ASSERT_EQ(::link(SafeFile::ToBytes(input).constData(), SafeFile::ToBytes(hard).constData()), 0);
    ASSERT_EQ(::symlink("in.xml", SafeFile::ToBytes(soft).constData()), 0);
    const std::vector<QStringList> cases = {
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "2", "--csv", hard},
        {"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "2", "--csv", soft},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const TRun run = Cli(arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find(" is the input file"), std::string::npos) << run.Err;
        EXPECT_EQ(Bytes(input), before);
    }
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"hard.csv", "in.xml", "soft.svg"}));
}

// An output replaces the old file whole, keeps its permissions, leaves no
// other file, and goes through a symbolic link standing under its name.
TEST(CliOutputs, AreWrittenWholeAndThroughALink) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv"), real = dir.filePath("real.csv"),
                  link = dir.filePath("link.csv");
    QFile old(csv);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_EQ(::chmod(SafeFile::ToBytes(csv).constData(), 0600), 0);
    const TRun run =
        Cli({"sample", Natural, "--tab", "1", "--from", "0", "--to", "1", "--count", "3", "--csv", csv});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Bytes(csv).left(11), QByteArray("x,f,f',f''\n"));
    struct stat status {};
    ASSERT_EQ(::stat(SafeFile::ToBytes(csv).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    QFile target(real);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_EQ(::symlink("real.csv", SafeFile::ToBytes(link).constData()), 0);
    const TRun through =
        Cli({"sample", Natural, "--tab", "1", "--from", "0", "--to", "1", "--count", "3", "--csv", link});
    ASSERT_EQ(through.Status, 0) << through.Err;
    EXPECT_EQ(Bytes(real), Bytes(csv));
    EXPECT_TRUE(SafeFile::IdentityOf(link).Link);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"link.csv", "out.csv", "real.csv"}));

    // A sample that fails part-way replaces nothing.
    const TRun failing = Cli({"sample", Natural, "--tab", "1", "--from", "-1e4932", "--to", "1e4932",
                              "--count", "3", "--csv", csv});
    EXPECT_EQ(failing.Status, 1);
    EXPECT_EQ(Bytes(csv), Bytes(real));
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"link.csv", "out.csv", "real.csv"}));
}

// ---------------------------------------------------------------------------
// Names that are not UTF-8

TEST(CliNames, ALatin1NameReachesTheFileItNames) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QString input = SafeFile::FromBytes(folder + "/lat\xe9.xml");
    const QString output = SafeFile::FromBytes(folder + "/out\xe9.csv");
    ASSERT_TRUE(QFile::copy(Natural, dir.filePath("plain.xml")));
    ASSERT_EQ(::rename(SafeFile::ToBytes(dir.filePath("plain.xml")).constData(),
                       SafeFile::ToBytes(input).constData()),
              0);

    const TRun check = Cli({"check", input});
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_EQ(check.Out.rfind(folder + "/lat\xe9.xml\n", 0), 0u) << check.Out;
    const TRun eval = Cli({"eval", input, "--tab", "1", "0"});
    EXPECT_EQ(eval.Status, 0) << eval.Err;
    EXPECT_EQ(eval.Out, Cli({"eval", Natural, "--tab", "1", "0"}).Out);
    const TRun sample =
        Cli({"sample", input, "--tab", "1", "--from", "0", "--to", "1", "--count", "2", "--csv", output});
    EXPECT_EQ(sample.Status, 0) << sample.Err;
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"lat\xe9.xml", "out\xe9.csv"}));
    // Qt's own clean-up does not see names that are not UTF-8.
    ::unlink(SafeFile::ToBytes(input).constData());
    ::unlink(SafeFile::ToBytes(output).constData());
}

// ---------------------------------------------------------------------------
// Values beyond the range

// From -1e4932 to 1e4932 the positions are numbers; the line's values at the
// far ends are not, which is an error rather than "inf".
TEST(CliRange, AValueBeyondTheRangeStopsTheSample) {
    const TRun run = Cli({"sample", Natural, "--tab", "1", "--method", "linear", "--from", "-1e4932", "--to",
                          "1e4932", "--count", "3"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "x,f,f',f''\n");
    EXPECT_EQ(run.Err,
              "quovara-cli sample: f(-1.00000000000000000001e+4932) cannot be computed: the result lies "
              "beyond the range of the numbers (about 1.18973149535723176502e+4932)\n");
}

TEST(CliRange, AValueThatCannotBeComputedIsAnError) {
    const TRun run = Cli({"eval", Natural, "--tab", "1", "0", "1e4932"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err,
              "quovara-cli eval: the value at 1.00000000000000000001e+4932 cannot be computed: the result "
              "lies beyond the range of the numbers (about 1.18973149535723176502e+4932)\n");
}

struct TNumberCase {
    const char* Name;
    const char* Text;
    const char* Says;
};

class CliNumberMessage : public testing::TestWithParam<TNumberCase> {};

TEST_P(CliNumberMessage, NamesTheRightCause) {
    const TRun run = Cli({"eval", Natural, "--tab", "1", GetParam().Text});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err,
              std::string("quovara-cli eval: \"") + GetParam().Text + "\" " + GetParam().Says + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CliNumberMessage,
    testing::Values(TNumberCase{"TooLarge", "1e99999", "lies beyond the range of the numbers (too large)"},
                    TNumberCase{"TooSmall", "1e-99999",
                                "lies beyond the range of the numbers (too close to 0)"},
                    TNumberCase{"NoNumber", "zero", "is not a number"}),
    [](const testing::TestParamInfo<TNumberCase>& info) { return std::string(info.param.Name); });

// A subnormal x is a number like any other; two points closer than the
// slopes allow are named as such, not as "too large".
TEST(CliRange, SubnormalValuesAreTakenAndTooCloseNamed) {
    // f at a subnormal x is f(0) to the last bit: the distance is far below
    // what the spline's slope can show.
    const TRun tiny = Cli({"eval", Natural, "--tab", "1", "1e-4940"});
    EXPECT_EQ(tiny.Status, 0) << tiny.Err;
    EXPECT_EQ(tiny.Out, Cli({"eval", Natural, "--tab", "1", "0"}).Out);
    for (const char* method : {"linear", "spline"}) {
        SCOPED_TRACE(method);
        const TRun close =
            Cli({"eval", Fixture("subnormal-spacing.xml"), "--tab", "1", "--method", method, "0.5"});
        EXPECT_EQ(close.Status, 1);
        // The model's message is for a person: the user's decimal separator.
        EXPECT_NE(close.Err.find("the points at x=0 and x=4"), std::string::npos) << close.Err;
        EXPECT_NE(close.Err.find("00971948507072E-4950 are too close together!"), std::string::npos)
            << close.Err;
    }
}

} // namespace

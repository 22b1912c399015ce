// quovara-cli with the methods for measured data: each computes what the
// window's model computes for the stored method and smoothing parameter or
// for --method and --lambda, a damaged stored parameter gives the window's
// words, and bad values are refused.
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/settings.h"
#include "tests/cli/clirun.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

const QString Natural = QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml");
const QString HermiteBirkhoff = QStringLiteral(QUOVARA_EXAMPLES_DIR "/hermite-birkhoff.xml");

using CliTest::Bits;
using CliTest::Bytes;
using CliTest::Cli;
using CliTest::Lines;
using CliTest::Number;
using CliTest::TRun;
using CliTest::WriteBytes;

// The example's tab with `attributes` in place of its stored choices.
QString StoredTab(const QTemporaryDir& dir, const QByteArray& attributes) {
    // The path is fixed to stored.xml inside dir, so dir must outlive each use of the returned
    // name, and a second call with the same dir would name the same file.
    QByteArray bytes = Bytes(Natural);
    const QByteArray stored = "method=\"spline\" boundary=\"natural\"";
    // replace() changes nothing when the text is absent, and the file would then quietly keep the
    // spline method; this check makes that show. It is EXPECT, not ASSERT, because a fatal
    // assertion can only return from a void function.
    EXPECT_TRUE(bytes.contains(stored));
    bytes.replace(stored, attributes);
    const QString file = dir.filePath("stored.xml");
    EXPECT_TRUE(WriteBytes(file, bytes));
    return file;
}

// One way of choosing a method: attributes go into the file, options onto the command line, and
// settings is what the two together must come to.
struct TMethodCase {
    const char* name;
    const char* attributes;
    QStringList options;
    TSettings1D settings; // what the window's model computes with
};

class CliMethods : public testing::TestWithParam<TMethodCase> {};

// The command works out its settings from the file and the options, while the model is handed
// row.settings directly, so equal bits show that the command chose the same settings. The points
// come out of the same file for both.
TEST_P(CliMethods, EvalIsBitForBitTheModelsValue) {
    const TMethodCase& row = GetParam();
    QTemporaryDir dir;
    const QString file = StoredTab(dir, row.attributes);
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(file, document).Failed);
    // at(0) counts from 0 and is the tab the command line calls 1.
    TInterpolation1DimModel model(Collection::TabElements(document).at(0), row.settings);
    model.WaitForResult();
    // A model with an error ends the case here, before F() is dereferenced below.
    ASSERT_EQ(model.ErrorText().toStdString(), "");
    // Far from the natural spline of the same points, so a fallback to the
    // default method shows.
    XML::TDocument plain;
    ASSERT_FALSE(Collection::Read(Natural, plain).Failed);
    TInterpolation1DimModel spline(Collection::TabElements(plain).at(0));

    // Kept as text so that the command and Number() start from the same digits. The third value
    // has more digits than a double can hold.
    const std::vector<std::string> xs = {"-0.95", "-0.3", "0.1234567890123456789", "0.7"};
    // Hexadecimal output carries the bits without decimal rounding, which the bit comparison below
    // relies on.
    QStringList arguments = QStringList{"eval", file, "--tab", "1", "--format", "hex"} + row.options;
    for (const std::string& x : xs)
        arguments << QString::fromStdString(x);
    const TRun run = Cli(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::vector<std::string> lines = Lines(run.Out);
    // Must hold before lines[i] is indexed by the positions of xs.
    ASSERT_EQ(lines.size(), xs.size());
    bool differs = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const Extended x = Number(xs[i]);
        EXPECT_EQ(Bits(Number(lines[i])), Bits(model.F()->f(x))) << "x " << xs[i] << ": " << lines[i];
        // One differing point is enough: two methods may happen to agree at a single x, so the
        // flag gathers over the whole list.
        differs |= Bits(model.F()->f(x)) != Bits(spline.F()->f(x));
    }
    EXPECT_TRUE(differs);
}

using TMethod = TInterpolation1DimModel::TMethod;
// Named apart from Natural, which is already the path of the example file.
constexpr Spline::TBoundary Natural1D = Spline::bcNatural;

// The rows cover a choice that is stored, one given by option, and an option against a stored
// choice: in option_steffen the file says linear and steffen wins. A number for --lambda also
// turns the automatic choice off (last field false), while auto turns it on and leaves the stored
// 0.01 in place. The L suffix matters: 0.01 as a double has other bits than the long double, and
// the results are compared bit for bit.
INSTANTIATE_TEST_SUITE_P(
    Methods, CliMethods,
    testing::Values(
        TMethodCase{"stored_pchip", "method=\"pchip\"", {}, {TMethod::Pchip}},
        TMethodCase{"option_steffen", "method=\"linear\"", {"--method", "steffen"}, {TMethod::Steffen}},
        TMethodCase{"stored_akima", "method=\"akima\"", {}, {TMethod::Akima}},
        TMethodCase{"option_makima", "", {"--method", "makima"}, {TMethod::Makima}},
        TMethodCase{"stored_smoothing_automatic", "method=\"smoothing\"", {}, {TMethod::Smoothing}},
        TMethodCase{"stored_smoothing_lambda",
                    "method=\"smoothing\" lambda=\"0.01\" lambdaauto=\"no\"",
                    {},
                    {TMethod::Smoothing, Natural1D, 0, 0, 0.01L, false}},
        TMethodCase{"option_lambda",
                    "method=\"smoothing\"",
                    {"--lambda", "2.5e-3"},
                    {TMethod::Smoothing, Natural1D, 0, 0, 2.5e-3L, false}},
        TMethodCase{"option_lambda_auto",
                    "method=\"smoothing\" lambda=\"0.01\" lambdaauto=\"no\"",
                    {"--lambda", "auto"},
                    {TMethod::Smoothing, Natural1D, 0, 0, 0.01L, true}},
        TMethodCase{"option_method_and_lambda",
                    "",
                    {"--method", "smoothing", "--lambda", "0.1"},
                    {TMethod::Smoothing, Natural1D, 0, 0, 0.1L, false}}),
    [](const testing::TestParamInfo<TMethodCase>& info) { return std::string(info.param.name); });

// The window's error line and the command's warning say the same of a stored
// parameter that cannot be taken; --lambda replaces it without a word.
TEST(CliMethodsStored, ADamagedLambdaGivesTheWindowsWordsAndTheDefault) {
    QTemporaryDir dir;
    // lambdaauto="no" asks for the stored number itself, and -0.5 lies below the allowed 0.
    const QString file = StoredTab(dir, "method=\"smoothing\" lambda=\"-0.5\" lambdaauto=\"no\"");
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(file, document).Failed);
    XML::TElement& tab = *Collection::TabElements(document).at(0);
    TSettingsIssues issues;
    // Load goes on despite the bad value: it puts 1 in its place and records the reason in issues.
    const TSettings1D settings = TSettings1D::Load(tab, &issues);
    // Fatal, because issues[0] is read further down.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(IssuesText(issues),
              "The tab stores lambda=\"-0.5\", which is not a number from 0 up; 1 is used.");
    TInterpolation1DimModel model(&tab, settings);
    model.WaitForResult();

    const TRun run = Cli({"eval", file, "--tab", "1", "--format", "hex", "0.3"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Built from the model's own issue text, so the command's wording cannot drift from it; only
    // the lead-in differs, "tab 1" here and "The tab stores" in the window's line.
    EXPECT_EQ(run.Err, "quovara-cli eval: warning: tab 1 " + issues[0].Text + "\n");
    ASSERT_EQ(Lines(run.Out).size(), 1u);
    EXPECT_EQ(Bits(Number(Lines(run.Out)[0])), Bits(model.F()->f(0.3L)));

    // The option gives the same 1 that the default would, so what changes is the missing warning,
    // not the parameter.
    const TRun replaced = Cli({"eval", file, "--tab", "1", "--lambda", "1", "0.3"});
    EXPECT_EQ(replaced.Status, 0);
    EXPECT_EQ(replaced.Err, "");
}

// Status 2 goes with arguments that are refused, status 1 with a tab whose points the chosen
// method cannot take, as in the last row. The third and fourth rows differ in where the method
// comes from: only a stored one is named in the message, with the way to override it.
TEST(CliMethodsStored, BadValuesAndPointsWithOrdersAreRefused) {
    const struct {
        QStringList arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"eval", Natural, "--tab", "1", "--method", "smoothing", "--lambda", "-1", "0"},
         2,
         "quovara-cli eval: --lambda: \"-1\" is neither auto nor a number from 0 up\n"},
        {{"sample", Natural, "--tab", "1", "--method", "smoothing", "--lambda", "much", "--from", "0", "--to",
          "1", "--count", "2"},
         2,
         "quovara-cli sample: --lambda: \"much\" is not a number\n"},
        {{"eval", Natural, "--tab", "1", "--lambda", "1", "0"},
         2,
         "quovara-cli eval: --lambda applies to the smoothing method only (tab 1 stores the method spline; "
         "--method smoothing overrides it)\n"},
        {{"eval", Natural, "--tab", "1", "--method", "akima", "--lambda", "1", "0"},
         2,
         "quovara-cli eval: --lambda applies to the smoothing method only\n"},
        {{"eval", Natural, "--tab", "1", "--method", "pchip", "--boundary", "hermite", "0"},
         2,
         "quovara-cli eval: --boundary and --slopes apply to the spline method only\n"},
        {{"eval", Natural, "--tab", "1", "--method", "cubic", "0"},
         2,
         "quovara-cli eval: --method: \"cubic\" is not one of linear, spline, polynom, pchip, steffen, "
         "akima, "
         "makima, smoothing\n"},
        {{"eval", HermiteBirkhoff, "--tab", "1", "--method", "steffen", "0"},
         1,
         "quovara-cli eval: The point at x=-0.4 has d=1, but the method Steffen takes values only: only the "
         "polynomial "
         "takes derivative conditions!\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        // Messages quote numbers with the user's separator: fix the locale.
        const TRun run = CliTest::CliUnder("C.UTF-8", row.arguments);
        EXPECT_EQ(run.Status, row.status);
        // The whole of standard error is compared, so a further warning or a second message would
        // fail the row too.
        EXPECT_EQ(run.Err, row.message);
        EXPECT_EQ(run.Out, "");
    }
}

} // namespace

// quovara-cli render run as a process: picture sizes, the window's pixels in
// the PNG (points, background, colour maps on their scale, grid overlay), the
// SVG's vector shapes, and bad arguments that write nothing.
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/viewfit.h"
#include "plotting/renderers.h"
#include "tests/cli/clirun.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

const QString Natural = QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml");
const QString Surface = QStringLiteral(QUOVARA_EXAMPLES_DIR "/smooth-surface.xml");

using CliTest::TRun;

// Pictures take longer than evaluations.
TRun Cli(const QStringList& arguments) {
    return CliTest::Cli(arguments, {}, 120000);
}

QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixel of a value on an axis from min to max over `pixels` (as the graph
// maps it: rounded, y downwards).
int PixelX(double v, double min, double max, int pixels) {
    return int(std::nearbyint((v - min) / (max - min) * pixels));
}
int PixelY(double v, double min, double max, int pixels) {
    return int(std::nearbyint((1 - (v - min) / (max - min)) * pixels));
}

// Element counts of an SVG document; empty with an error when it is not XML.
// Polylines of more than two points (curves, not axis lines or ticks) count
// as "curve" too.
std::map<QString, int> SvgElements(const QByteArray& svg, QString& error) {
    std::map<QString, int> counts;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            ++counts[reader.name().toString()];
            const QStringList points =
                reader.attributes().value("points").toString().split(' ', Qt::SkipEmptyParts);
            if (reader.name() == QLatin1String("polyline") && points.size() > 2) ++counts["curve"];
        }
    if (reader.hasError()) {
        error = reader.errorString();
        return {};
    }
    return counts;
}

// The 1D example opens fitted to its data (points and all three curves): the
// six points are black discs at their pixels in that view, and the window
// colour is the background (the commonest colour).
TEST(CliRender, OneDimPngHasTheWindowsPixels) {
    QTemporaryDir dir;
    const QString png = dir.filePath("natural.png");
    const TRun run = Cli({"render", Natural, "--tab", "1", "--size", "400x300", "--out", png});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(400, 300));

    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(Natural, document).Failed);
    TInterpolation1DimModel model(Collection::TabElements(document).at(0),
                                  {TInterpolation1DimModel::TMethod::CubicSpline});
    model.Recompute();
    // The points and f set the view; f' and f'' have their own axis.
    const ViewFit::TView view = ViewFit::FitModel(model, false, false);
    ASSERT_LT(ViewFit::FitModel(model, true, true).Y.Min, -1); // f'' would flatten f
    const QRgb black = qRgb(0, 0, 0);
    ASSERT_EQ(model.Points().size(), 6u);
    for (const auto& point : model.Points())
        EXPECT_EQ(image.pixel(PixelX(double(point.X()), double(view.X.Min), double(view.X.Max), 400),
                              PixelY(double(point.Y()), double(view.Y.Min), double(view.Y.Max), 300)),
                  black)
            << double(point.X());
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++colours[image.pixel(x, y)];
    const auto commonest = std::max_element(colours.begin(), colours.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(commonest->first, QGuiApplication::palette().color(QPalette::Window).rgb());
}

// The picture is the window's scene: with the periodic spline the point
// whose value the spline does not use is drawn hollow, as in the window.
TEST(CliRender, OneDimPngDrawsThePeriodicSeamPointHollow) {
    QTemporaryDir dir;
    const QString file = dir.filePath("periodic.xml");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<GUITABS><TINTERPOLATION1DIM name=\"p\" boundary=\"periodic\"><POINTS>"
                  "<POINT x=\"0\" y=\"0\" d=\"0\"></POINT><POINT x=\"1\" y=\"1\" d=\"0\"></POINT>"
                  "<POINT x=\"2\" y=\"0.5\" d=\"0\"></POINT></POINTS></TINTERPOLATION1DIM></GUITABS>\r\n");
    }
    const QString png = dir.filePath("periodic.png");
    const TRun run = Cli({"render", file, "--tab", "1", "--size", "400x300", "--out", png});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(400, 300));
    XML::TDocument document;
    ASSERT_FALSE(Collection::Read(file, document).Failed);
    XML::TElement* tab = Collection::TabElements(document).at(0);
    const TInterpolation1DimModel model(tab, TSettings1D::Load(*tab));
    ASSERT_TRUE(model.Period());
    const ViewFit::TView view = ViewFit::FitModel(model, false, false);
    const auto centre = [&](const TInterpolation1DimModel::TPoint& point) {
        return image.pixel(PixelX(double(point.X()), double(view.X.Min), double(view.X.Max), 400),
                           PixelY(double(point.Y()), double(view.Y.Min), double(view.Y.Max), 300));
    };
    EXPECT_EQ(centre(model.Point(0)), qRgb(0, 0, 0));
    EXPECT_EQ(centre(model.Point(1)), qRgb(0, 0, 0));
    EXPECT_EQ(centre(model.Point(2)), QGuiApplication::palette().color(QPalette::Window).rgb());
}

// The 2D example: data map left, spline map right, each half the width. The
// data map shows the nearest knot's value: next to the largest value's knot
// the top of the colour scale, next to the smallest one the bottom; the knots
// themselves carry the white overlay squares in both maps.
TEST(CliRender, TwoDimPngHasBothColourMapsAndTheGrid) {
    QTemporaryDir dir;
    const QString png = dir.filePath("surface.png");
    const TRun run = Cli({"render", Surface, "--tab", "1", "--size", "600x300", "--out", png});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(600, 300));
    const TColourRange range{-0.1253L, 1.0494L};
    const auto colour = [&range](Extended v) { return QRgb(0xFF000000u | ColourOf(v, range)); };
    ASSERT_NE(colour(range.Min), colour(range.Max));
    // Knots from -2..2 on both axes; the largest value at (0.2, 0), the
    // smallest at (-1.6, 0).
    const int top = PixelY(0, -2, 2, 300);
    const int maxX = PixelX(0.2, -2, 2, 300), minX = PixelX(-1.6, -2, 2, 300);
    EXPECT_EQ(image.pixel(maxX + 4, top + 4), colour(range.Max));
    EXPECT_EQ(image.pixel(minX + 4, top + 4), colour(range.Min));
    const QRgb white = qRgb(255, 255, 255);
    for (int offset : {0, 300}) {
        EXPECT_EQ(image.pixel(offset + maxX, top), white) << offset;
        EXPECT_EQ(image.pixel(offset + PixelX(-2, -2, 2, 300), PixelY(2, -2, 2, 300)), white) << offset;
    }
    // The spline map is painted (not the background), on the shared scale:
    // near the largest knot its value is near the largest.
    EXPECT_NE(image.pixel(300 + maxX + 4, top + 4), QGuiApplication::palette().color(QPalette::Window).rgb());

    // --no-grid: the same maps without the knot squares; the data map's
    // colour stands where a knot was.
    const QString bare = dir.filePath("bare.png");
    const TRun noGrid =
        Cli({"render", Surface, "--tab", "1", "--size", "600x300", "--no-grid", "--out", bare});
    ASSERT_EQ(noGrid.Status, 0) << noGrid.Err;
    const QImage without(bare);
    ASSERT_EQ(without.size(), image.size());
    EXPECT_EQ(without.pixel(maxX, top), colour(range.Max));
    EXPECT_EQ(without.pixel(maxX + 4, top + 4), image.pixel(maxX + 4, top + 4));
    EXPECT_EQ(without.pixel(300 + maxX + 4, top + 4), image.pixel(300 + maxX + 4, top + 4));
}

// SVG: well-formed XML, the three curves as three polylines each (lighter
// beyond the data on either side), the points as
// six circles, labels as text, no images for the 1D tab; each of the 2D tab's
// colour maps with its grid overlay is one image.
TEST(CliRender, SvgHasVectorCurvesAndImageMaps) {
    QTemporaryDir dir;
    const QString oneDim = dir.filePath("natural.svg");
    ASSERT_EQ(Cli({"render", Natural, "--tab", "1", "--size", "400x300", "--out", oneDim}).Status, 0);
    QString error;
    std::map<QString, int> counts = SvgElements(Bytes(oneDim), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(counts["svg"], 1);
    EXPECT_EQ(counts["curve"], 3 * 3);
    EXPECT_EQ(counts["circle"], 6);
    EXPECT_EQ(counts["image"], 0);
    EXPECT_GE(counts["text"], 4); // tick labels

    const QString twoDim = dir.filePath("surface.svg");
    ASSERT_EQ(Cli({"render", Surface, "--tab", "1", "--size", "600x300", "--out", twoDim}).Status, 0);
    counts = SvgElements(Bytes(twoDim), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(counts["image"], 2);
    EXPECT_EQ(counts["curve"], 0);
}

// Every bad command line: a status other than 0, one message, no picture,
// the input unchanged.
TEST(CliRender, BadArgumentsWriteNothing) {
    QTemporaryDir dir;
    const QString input = dir.filePath("in.xml");
    QFile::copy(Natural, input);
    const QByteArray before = Bytes(input);
    const QString png = dir.filePath("out.png");
    const std::vector<QStringList> cases = {
        {"render", input, "--tab", "1"},                                      // no --out
        {"render", input, "--tab", "1", "--out", dir.filePath("out.jpg")},    // unknown format
        {"render", input, "--tab", "1", "--out", dir.filePath("out")},        // no extension
        {"render", input, "--tab", "2", "--out", png},                        // no such tab
        {"render", input, "--tab", "1", "--size", "0x100", "--out", png},     // too small
        {"render", input, "--tab", "1", "--size", "20000x100", "--out", png}, // too large
        {"render", input, "--tab", "1", "--size", "wide", "--out", png},
        {"render", input, "--tab", "1", "--size", "100x", "--out", png},
        {"render", input, "--tab", "1", "--dx", "1", "--out", png}, // 2D option, 1D tab
        {"render", dir.filePath("missing.xml"), "--tab", "1", "--out", png},
        {"render", input, "--tab", "1", "--out", input + ".svg", "--size", "-5x5"},
        {"render", input, "--tab", "1", "--out", dir.filePath("no/such/dir.png")},
    };
    for (const QStringList& arguments : cases) {
        const TRun run = Cli(arguments);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_GT(run.Status, 0);
        EXPECT_EQ(run.Err.rfind("quovara-cli render: ", 0), 0u) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"in.xml"}));
    EXPECT_EQ(Bytes(input), before);
    // The input itself is never a target, whatever its extension.
    const QString svgInput = dir.filePath("in.svg");
    QFile::copy(Natural, svgInput);
    const TRun same = Cli({"render", svgInput, "--tab", "1", "--out", svgInput});
    EXPECT_GT(same.Status, 0);
    EXPECT_EQ(Bytes(svgInput), before);
    // Nor under another name: a hard or a symbolic link to it.
    const QString hard = dir.filePath("hard.png"), soft = dir.filePath("soft.svg");
    ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_EQ(::symlink("in.xml", QFile::encodeName(soft).constData()), 0);
    for (const QString& out : {hard, soft}) {
        SCOPED_TRACE(out.toStdString());
        const TRun linked = Cli({"render", input, "--tab", "1", "--size", "64x64", "--out", out});
        EXPECT_EQ(linked.Status, 2);
        EXPECT_NE(linked.Err.find(" is the input file"), std::string::npos) << linked.Err;
        EXPECT_EQ(Bytes(input), before);
    }
}

TEST(CliRender, HelpListsRender) {
    const TRun main = Cli({"--help"});
    EXPECT_NE(main.Out.find("  render "), std::string::npos) << main.Out;
    const TRun help = Cli({"render", "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.find("Usage: quovara-cli render"), 0u) << help.Out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The drawing core offscreen: it paints what the graph control paints, and a
// vector paint keeps the bitmap, draws each unbroken curve as one polyline and
// objects that set pixels as one image.
#include "plotting/Graph2DFunctions.h"
#include "plotting/heightmap.h"
#include "tests/plotting/plotting_test_util.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

using MD2 = Multidimensional<MD2d, Extended>;

constexpr int kWidth = 160;
constexpr int kHeight = 100;

class TPlane : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override { return p[0] + 2 * p[1]; }
    TObject* getObject() override { return this; }
};

// A curve, a dashed curve with a gap, a bar and a point.
void AddScene(TGraphCore& graph, const TCountingFunction& solid, const TCountingFunction& gapped) {
    graph.Add<TGraphCore::TBar>(1)->SetPosition(0.25L);
    graph.Add<TGraphFunction>()->Function = &solid;
    auto* dashed = graph.Add<TGraphFunction>();
    dashed->Function = &gapped;
    dashed->Style = lsDashed;
    auto* point = graph.Add<TGraphCore::TMovePoint>();
    point->X = -0.5L;
    point->Y = 0.5L;
}

// Element counts of an SVG; polylines of more than two points also as "curve".
std::map<QString, int> SvgElements(const QByteArray& svg) {
    std::map<QString, int> counts;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            ++counts[reader.name().toString()];
            const auto points = reader.attributes().value("points").toString().split(' ', Qt::SkipEmptyParts);
            if (reader.name() == QLatin1String("polyline") && points.size() > 2) ++counts["curve"];
        }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return counts;
}

QByteArray Svg(TGraphCore& graph) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(graph.Width(), graph.Height()));
    QPainter painter(&generator);
    graph.PaintOn(painter);
    painter.end();
    return bytes;
}

class GraphCoreTest : public ::testing::Test {
protected:
    TCountingFunction solid{[](Extended x) { return std::sin(3 * x); }};
    TCountingFunction gapped{
        [](Extended x) { return std::fabs(x) < 0.2L ? std::numeric_limits<Extended>::quiet_NaN() : x / 2; }};
};

TEST_F(GraphCoreTest, OffscreenPaintsWhatTheControlPaints) {
    TGraphCore offscreen;
    offscreen.SetSize(kWidth, kHeight);
    EXPECT_EQ(offscreen.Width(), kWidth);
    EXPECT_EQ(offscreen.Height(), kHeight);
    auto control = MakeGraph(kWidth, kHeight);
    AddScene(offscreen, solid, gapped);
    AddScene(*control, solid, gapped);
    const QImage expected = control->PaintBitmap();
    ASSERT_EQ(expected.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(offscreen.PaintBitmap(), expected);
}

TEST_F(GraphCoreTest, VectorPaintKeepsTheBitmapAndDrawsCurvesAsPolylines) {
    TGraphCore graph;
    graph.SetSize(kWidth, kHeight);
    AddScene(graph, solid, gapped);
    const QImage bitmap = graph.PaintBitmap();
    const std::map<QString, int> counts = SvgElements(Svg(graph));
    EXPECT_EQ(graph.Bitmap, bitmap);
    EXPECT_EQ(graph.Vector, nullptr);
    // The solid curve unbroken, the dashed one in two pieces around its gap.
    EXPECT_EQ(counts.at("curve"), 3);
    EXPECT_EQ(counts.at("circle"), 1);
    EXPECT_EQ(counts.count("image"), 0u);
}

TEST_F(GraphCoreTest, PixelsOfAHeightMapBecomeOneImageInPaintOrder) {
    StartRenderers(true);
    TPlane plane;
    TGraphCore graph;
    graph.SetSize(kWidth, kHeight);
    graph.Add<THeightMap>()->SetFunction(&plane);
    auto* point = graph.Add<TGraphCore::TMovePoint>();
    point->Colour = 0x0000FF;
    const QImage bitmap = graph.PaintBitmap();
    // Rasterised, the vector picture is the bitmap: the map's image, then
    // the point on top of it.
    QImage raster(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter painter(&raster);
        graph.PaintOn(painter);
    }
    EXPECT_EQ(raster.pixel(kWidth / 2, kHeight / 2), qRgb(255, 0, 0));
    EXPECT_EQ(raster.pixel(5, 5), bitmap.pixel(5, 5));
    EXPECT_EQ(raster.pixel(kWidth - 5, kHeight - 5), bitmap.pixel(kWidth - 5, kHeight - 5));
    const std::map<QString, int> counts = SvgElements(Svg(graph));
    EXPECT_EQ(counts.at("image"), 1);
    EXPECT_EQ(counts.at("circle"), 1);
}

// Points share blocks of memory across graphs: after many are added and
// removed in mixed order, every point keeps its own values and a class
// derived from it is made and destroyed as usual.
TEST(MovePointStorage, ManyPointsAddedAndRemovedKeepTheirValues) {
    struct TTaggedPoint : TGraphCore::TMovePoint {
        using TMovePoint::TMovePoint;
        Extended Extra = 7;
    };
    TGraphCore first, second;
    std::vector<TGraphCore::TMovePoint*> points;
    for (int i = 0; i < 3000; ++i) {
        TGraphCore& graph = i % 3 == 0 ? second : first;
        auto* point = i % 500 == 0 ? graph.Add<TTaggedPoint>() : graph.Add<TGraphCore::TMovePoint>();
        point->X = i;
        point->Y = -i;
        point->Tag = std::uint32_t(i);
        points.push_back(point);
    }
    // Every second point goes, then as many come back.
    std::vector<TGraphCore::TRenderObj*> gone;
    for (std::size_t i = 0; i < points.size(); i += 2)
        if (points[i]->Graph == &first) gone.push_back(points[i]);
    first.Remove(gone);
    for (std::size_t i = 1; i < points.size(); i += 2)
        if (points[i]->Graph == &second) second.Remove(points[i]).reset();
    for (int i = 0; i < 2000; ++i) {
        auto* point = first.Add<TGraphCore::TMovePoint>();
        point->X = 10000 + i;
        point->Tag = std::uint32_t(10000 + i);
    }
    int seen = 0;
    for (TGraphCore* graph : {&first, &second})
        for (TGraphCore::TRenderObj* object : graph->RenderObjects()) {
            const auto* point = dynamic_cast<TGraphCore::TMovePoint*>(object);
            ASSERT_NE(point, nullptr);
            ASSERT_EQ(point->X, Extended(point->Tag));
            if (point->Tag < 10000) {
                ASSERT_EQ(point->Y, -Extended(point->Tag));
            }
            if (const auto* tagged = dynamic_cast<const TTaggedPoint*>(point)) {
                ASSERT_EQ(tagged->Extra, 7);
            }
            ++seen;
        }
    // 3000 made, 1000 of the first graph's 2000 and 500 of the second's 1000
    // removed, 2000 added.
    EXPECT_EQ(seen, 3000 - 1000 - 500 + 2000);
}

} // namespace

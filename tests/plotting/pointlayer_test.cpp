// The cached layer of draggable points paints the same pixels, hit map, canvas
// colours and capture as painting every point one after the other — after any
// sequence of moves, colour and state changes, removals, additions, pans,
// zooms and resizes.
#include "plotting/pointlayer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using TMovePoint = TGraphCore::TMovePoint;

// What a paint leaves behind.
struct TPicture {
    QImage Bitmap;
    // Claims row by row from the top: the entry for (x, y) is at y * width + x, the index
    // LayerPaintsAsPoints uses.
    std::vector<TGraphCore::TRenderObj*> Hits;
    // Colours left on the buffer canvas. Objects painted after the points can see them, so the
    // layer must leave the same ones.
    TColor Pen = 0, Brush = 0;
    TGraphCore::TRenderObj* Capture = nullptr;
};

// Paints the graph once and records the outcome. A minRun of 1 sends even a single point through
// the layer, 0 turns the layer off.
TPicture PaintWith(TGraphCore& graph, std::size_t minRun) {
    graph.PointLayerMinRun = minRun;
    graph.Redraw(TPaintOrigin::External);
    TPicture picture;
    // A deep copy, because the same graph is painted again before the two pictures are compared.
    picture.Bitmap = graph.Bitmap.copy();
    for (int y = 0; y < graph.Height(); ++y)
        for (int x = 0; x < graph.Width(); ++x)
            picture.Hits.push_back(graph.ObjectAt(x, y));
    picture.Pen = graph.BufferCanvas.PenColor;
    picture.Brush = graph.BufferCanvas.BrushColor;
    picture.Capture = graph.Capture;
    return picture;
}

// Paints through the layer (every run of points, however short), then point
// by point, and compares. The layer stays cached for the next paint.
::testing::AssertionResult LayerPaintsAsPoints(TGraphCore& graph) {
    // Both paints use one graph with nothing changed in between, so a difference can only come
    // from the way of painting. The layered paint comes first and meets the cache as the previous
    // call and the changes since then left it.
    const TPicture layered = PaintWith(graph, 1);
    const TPicture direct = PaintWith(graph, 0);
    graph.PointLayerMinRun = 1;
    const int w = graph.Width();
    int pixels = 0, hits = 0;
    std::ostringstream first;
    for (int y = 0; y < graph.Height(); ++y)
        for (int x = 0; x < w; ++x) {
            // The counter rises only where the pixels differ, since && skips it otherwise. It is 0
            // just once, so the message names the first difference while the count covers them
            // all.
            if (layered.Bitmap.pixel(x, y) != direct.Bitmap.pixel(x, y) && pixels++ == 0)
                first << " first pixel (" << x << ", " << y << "): layer " << std::hex
                      << layered.Bitmap.pixel(x, y) << ", points " << direct.Bitmap.pixel(x, y) << std::dec;
            if (layered.Hits[std::size_t(y) * w + x] != direct.Hits[std::size_t(y) * w + x] && hits++ == 0)
                first << " first claim (" << x << ", " << y << ")";
        }
    if (pixels == 0 && hits == 0 && layered.Pen == direct.Pen && layered.Brush == direct.Brush &&
        layered.Capture == direct.Capture)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << pixels << " pixels and " << hits << " hit cells differ;" << first.str() << "; pen "
           << layered.Pen << "/" << direct.Pen << ", brush " << layered.Brush << "/" << direct.Brush
           << ", capture " << (layered.Capture == direct.Capture ? "same" : "differs");
}

constexpr TColor kColours[] = {0x000000, 0xFF0000, 0x0000FF, 0x00AA00, 0x123456, 0x80000005};
// Radius 4 fills three of the nine entries, so a third of the picks share one size.
constexpr std::uint8_t kRadii[] = {0, 1, 2, 3, 4, 4, 4, 6, 9};

// Seeded scenes and changes of them.
class TScene {
public:
    TScene(unsigned seed, int width, int height) : Random(seed) {
        Graph.SetSize(width, height);
        Graph.Add<TGraphCore::TBar>(1)->SetPosition(0.1L);
    }

    // Three in ten values come from -0.5, -0.25, 0, 0.25 and 0.5. The rest are spread over -1.3 to
    // 1.3, past a view of -1 to 1.
    Extended Coordinate() {
        // Partly beyond the view, partly on a few shared spots (stacked points).
        if (Chance(0.3)) return Extended(Pick(5)) / 4 - 0.5L;
        return Extended(std::uniform_real_distribution<double>(-1.3, 1.3)(Random));
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(Random); }
    // Both bounds are inclusive, giving 0 to n - 1, so n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }

    // Each property draws from Random in turn. Adding or reordering draws changes every later
    // value, and so the scene that a seed stands for.
    TMovePoint* AddPoint() {
        auto* point = Graph.Add<TMovePoint>();
        point->X = Coordinate();
        point->Y = Coordinate();
        point->Radius = kRadii[Pick(std::size(kRadii))];
        point->Colour = kColours[Pick(std::size(kColours))];
        point->Hover = Chance(0.1);
        point->Hollow = Chance(0.1);
        point->Hidden = Chance(0.05) ? 1 : 0;
        point->Visible = !Chance(0.1);
        point->Movable = Chance(0.7);
        return point;
    }

    // Collected anew on each call, in the graph's object order and without the bars. A pointer is
    // good only until its point is removed.
    std::vector<TMovePoint*> Points() const {
        std::vector<TMovePoint*> points;
        for (TGraphCore::TRenderObj* object : Graph.RenderObjects())
            if (auto* point = dynamic_cast<TMovePoint*>(object)) points.push_back(point);
        return points;
    }

    // One random change of a point or of the view.
    void Change() {
        // Needs at least one point in the graph, as Pick(0) has no valid range.
        const std::vector<TMovePoint*> points = Points();
        TMovePoint* point = points[std::size_t(Pick(int(points.size())))];
        TGraphCore::TAxis& x = *Graph.XAxes[0];
        switch (Pick(13)) {
        case 0:
        case 1:
        case 2:
            point->X = Coordinate();
            point->Y = Coordinate();
            break;
        case 3:
            point->Hover = !point->Hover;
            break;
        case 4:
            point->Hollow = !point->Hollow;
            break;
        case 5:
            // AddPoint hides with 1 and this case with 7, so the layer has to agree with the
            // points for different nonzero values.
            point->Hidden = point->Hidden ? 0 : 7;
            break;
        case 6:
            point->Visible = !point->Visible;
            break;
        case 7:
            point->Movable = !point->Movable;
            point->Colour = kColours[Pick(std::size(kColours))];
            point->Radius = kRadii[Pick(std::size(kRadii))];
            break;
        case 8:
            point->Dragging = !point->Dragging;
            break;
        case 9: // a pan or a zoom
            // Each end moves by its own step: picks of 4 and 0 raise Min by 2/17 and lower Max by
            // 2/13, narrowing the view by about 0.27.
            x.SetMin(x.Min + Extended(Pick(5) - 2) / 17);
            x.SetMax(x.Max + Extended(Pick(5) - 2) / 13);
            break;
        case 10:
            // The pointer dangles from here on, also in the local list, so nothing may use either
            // afterwards.
            Graph.Remove(point); // destroyed here
            break;
        case 11:
            AddPoint();
            break;
        case 12: // many points at once
            for (TMovePoint* moved : points)
                if (Chance(0.5)) moved->Y = Coordinate();
            break;
        }
    }

    TGraphCore Graph;
    std::mt19937 Random;
};

TEST(PointLayer, RandomScenesPaintAsTheirPoints) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        TScene scene(seed, 120 + int(seed) * 7, 90);
        for (int i = 0; i < 150; ++i)
            scene.AddPoint();
        // Objects after the run see the colours the points left.
        scene.Graph.Add<TGraphCore::TBar>(0)->SetPosition(-0.2L);
        ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph)) << "seed " << seed;
    }
}

// One graph lives through all 300 steps, so each layered paint has to bring an older cache up to
// date after one to three changes.
TEST(PointLayer, EveryChangeRepaintsAsTheirPoints) {
    TScene scene(42, 131, 97);
    for (int i = 0; i < 200; ++i)
        scene.AddPoint();
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    for (int step = 0; step < 300; ++step) {
        const int changes = 1 + scene.Pick(3);
        for (int c = 0; c < changes; ++c)
            scene.Change();
        // Six resizes, each computed from the starting size: 127 x 98 at step 49, 102 x 108 at
        // step 299.
        if (step % 50 == 49) scene.Graph.SetSize(131 - step / 10, 97 + step / 25);
        ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph)) << "step " << step;
    }
}

// Points on and around every edge and corner: the cached drawing of a point
// clips where the point's own ellipse does.
class PointLayerEdges : public ::testing::TestWithParam<int> {};

TEST_P(PointLayerEdges, PointsAcrossTheBorderClipAsTheirEllipses) {
    const int radius = GetParam();
    TGraphCore graph;
    const int w = 40, h = 30;
    graph.SetSize(w, h);
    graph.XAxes[0]->SetMin(0);
    // One axis unit spans one pixel, so whole coordinates step from pixel to pixel.
    graph.XAxes[0]->SetMax(w);
    graph.YAxes[0]->SetMin(0);
    graph.YAxes[0]->SetMax(h);
    std::vector<int> xs, ys;
    // Radius 3 gives d from -5 to 2, hence x from -5 to 2 and from 44 down to 37: from wholly
    // outside to just inside both borders. With 16 values per axis that makes 256 points.
    for (int d = -radius - 2; d <= 2; ++d) {
        xs.push_back(d);
        xs.push_back(w - 1 - d);
        ys.push_back(d);
        ys.push_back(h - 1 - d);
    }
    int colour = 0;
    for (const int x : xs)
        for (const int y : ys) {
            auto* point = graph.Add<TMovePoint>();
            point->X = x;
            point->Y = y;
            point->Radius = std::uint8_t(radius);
            // The odd factor keeps the colours distinct after the mask, so a wrong stacking order
            // of overlapping points shows up as a pixel difference.
            point->Colour = TColor(0x10305 * ++colour) & 0xFFFFFF;
            point->Movable = true;
        }
    EXPECT_TRUE(LayerPaintsAsPoints(graph));
}

INSTANTIATE_TEST_SUITE_P(Radii, PointLayerEdges, ::testing::Values(0, 1, 2, 3, 4, 5, 8, 13));

TEST(PointLayer, ADraggedPointCapturesEveryPixelAndMovesAlone) {
    TScene scene(7, 150, 100);
    for (int i = 0; i < 100; ++i)
        scene.AddPoint();
    TMovePoint* dragged = scene.Points()[50];
    // The random scene may have made this point invisible or hidden, so both are reset before the
    // drag.
    dragged->Visible = true;
    dragged->Hidden = 0;
    dragged->Dragging = true;
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    EXPECT_EQ(scene.Graph.ObjectAt(0, 0), dragged);
    for (int step = 0; step < 20; ++step) {
        dragged->X += 0.01L;
        dragged->Y -= 0.02L;
        ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph)) << "step " << step;
    }
    dragged->Dragging = false;
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    // Capture here stems from the point-by-point paint, which ran last; the comparison above has
    // already shown that the layered one left the same.
    EXPECT_EQ(scene.Graph.Capture, nullptr);
}

} // namespace

namespace {

// The cached layer keeps neither axes nor the background per point: a point
// moved to another axis leaves the run, and hollow points follow a new
// background.
TEST(PointLayer, PointsOnOtherAxesAndANewBackgroundPaintAsTheirPoints) {
    TScene scene(11, 140, 95);
    // Replaces the random choice: 40 of the 120 points are hollow, enough to show a changed
    // background.
    for (int i = 0; i < 120; ++i)
        scene.AddPoint()->Hollow = i % 3 == 0;
    // The graph owns the axis through a unique_ptr, so the reference below stays valid even if the
    // vector grows.
    scene.Graph.YAxes.push_back(std::make_unique<TGraphCore::TAxis>(1, scene.Graph));
    TGraphCore::TAxis& second = *scene.Graph.YAxes.back();
    second.SetMin(-3);
    second.SetMax(2);
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    const std::vector<TMovePoint*> points = scene.Points();
    // Points 10, 35, 60, 85 and 110 change axis while their X and Y stay the same, so comparing
    // coordinates alone would miss the move.
    for (std::size_t i = 10; i < points.size(); i += 25)
        points[i]->YAxis = &second;
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    scene.Graph.Background = 0x204060;
    ASSERT_TRUE(LayerPaintsAsPoints(scene.Graph));
    for (std::size_t i = 10; i < points.size(); i += 25)
        points[i]->YAxis = scene.Graph.YAxes.front().get();
    // No point uses the second axis any more, so its new range must not disturb the points that
    // came back.
    second.SetMax(5);
    EXPECT_TRUE(LayerPaintsAsPoints(scene.Graph));
}

} // namespace

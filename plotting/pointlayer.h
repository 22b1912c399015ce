// The cached picture of a run of draggable points of a graph: their pixels and
// hit-map claims exactly as painting them one after the other gives, kept from
// paint to paint and repainted only around the points that changed (moved,
// recoloured, shown, hidden). A change of the view, the size or the run's
// objects, or of many points at once, repaints it whole. A paint then costs a
// pass over the points' states and the changed area instead of drawing every
// point. One graph, on its thread.
#pragma once

#include "graphcore.h"

#include <QRect>

#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

class TPointLayer {
public:
    // Paints points — consecutive render objects of graph whose class is
    // exactly TMovePoint, in paint order — into graph's Bitmap and HitMap,
    // leaving the canvas colours and the graph's Capture as their own Paint
    // would. The graph's size must not be empty; no vector paint.
    void Paint(TGraphCore& graph, std::span<const std::unique_ptr<TGraphCore::TRenderObj>> points);

private:
    // What the picture of one point depends on besides the view.
    struct TLook {
        const TGraphCore::TRenderObj* Point = nullptr;
        const TGraphCore::TAxis* XAxis = nullptr;
        const TGraphCore::TAxis* YAxis = nullptr;
        Extended X = 0, Y = 0;
        TColor Pen = 0, Brush = 0;
        int Radius = 0;
        bool Visible = false, Shown = false, Movable = false;
        bool operator==(const TLook& other) const;
    };
    struct TRecord {
        TLook Look;
        TGraphCore::TRenderObj* Object = nullptr;
        int Px = 0, Py = 0;
        // Drawn: visible, not hidden and reaching the graph; then Box holds
        // every pixel it may draw or claim.
        bool Drawn = false;
        QRect Box;
    };
    // The drawing of one radius and pen and brush colour, centred at (0, 0):
    // its pixels (0 where nothing is drawn) from (Left, Top).
    struct TSprite {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        std::vector<QRgb> Pixels;
    };
    // The view: the graph's size, the window colour of system colours, the
    // ranges of its axes.
    struct TViewKey {
        int Width = 0, Height = 0;
        QRgb Window = 0;
        std::vector<Extended> Ranges;
        bool operator==(const TViewKey& other) const;
    };

    static TLook LookOf(const TGraphCore::TMovePoint& point);
    TRecord RecordOf(const TGraphCore& graph, const TLook& look, TGraphCore::TRenderObj* object) const;
    const TSprite& SpriteOf(const TGraphCore& graph, const TRecord& record);
    void Rebuild(TGraphCore& graph, std::span<const std::unique_ptr<TGraphCore::TRenderObj>> points);
    // Draws a record's pixels and claims within clip.
    void Stamp(const TGraphCore& graph, const TRecord& record, const QRect& clip);
    // Repaints the points within area, in paint order.
    void RepaintArea(const TGraphCore& graph, const QRect& area);
    // The buckets of the spatial index that area touches.
    QRect BucketsOf(const QRect& area) const;
    void Index(int point, const QRect& box);
    void Unindex(int point, const QRect& box);
    void Composite(TGraphCore& graph) const;

    TViewKey Key;
    std::vector<TRecord> Records;
    // The layer's pixels (0: no point) and claims (null: none), one per pixel.
    std::vector<QRgb> Pixels;
    std::vector<TGraphCore::TRenderObj*> Hits;
    bool HasHits = false;
    // Where points were drawn since the last full repaint.
    QRect Extent;
    // Spatial index: per square bucket of the graph, the points (in paint
    // order) whose box touches it.
    int BucketColumns = 0, BucketRows = 0;
    std::vector<std::vector<int>> Buckets;
    std::map<std::tuple<int, QRgb, QRgb>, TSprite> Sprites;
};

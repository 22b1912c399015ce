// The cached picture of a run of draggable points of a graph: their pixels and
// hit-map claims exactly as painting them one after the other gives, kept from
// paint to paint and repainted only around the points that changed (moved,
// recoloured, shown, hidden). A change of the view, the size or the run's
// objects, or of many points at once, repaints it whole. A paint then costs a
// pass over the points' states and the changed area instead of drawing every
// point. One graph, on its thread.
#pragma once

#include "plotting/graphcore.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

class TPointLayer {
public:
    // The largest width and height of a graph that a layer paints (its
    // records keep pixels in 16 bits).
    static constexpr int MaxSide = 32000;

    // Paints points — consecutive render objects of graph whose class is
    // exactly TMovePoint, on the graph's first axes, in paint order — into
    // graph's Bitmap and HitMap, leaving the canvas colours and the graph's
    // Capture as their own Paint would. The graph's size must not be empty
    // nor beyond MaxSide; no vector paint.
    void Paint(TGraphCore& graph, std::span<const std::unique_ptr<TGraphCore::TRenderObj>> points);

private:
    using TPoints = std::span<const std::unique_ptr<TGraphCore::TRenderObj>>;
    // What the picture of one point depends on besides the view, and where
    // it was drawn. Kept small: a run may hold 10^5 points. The coordinates
    // are kept as their 80 value bits; the pixel is computed only for a
    // point whose look changed.
    struct TRecord {
        std::array<unsigned char, 10> X{}, Y{};
        // The centre pixel, when Drawn (within the graph but for the radius).
        std::int16_t Px = 0, Py = 0;
        TColor Pen = 0;
        std::uint8_t Radius = 0;
        std::uint8_t Flags = 0; // TFlag bits
        // Drawn: visible, not hidden and reaching the graph.
        bool Drawn() const;
        // Every pixel a drawn point may draw or claim.
        QRect Box() const;
        bool SameLook(const TRecord& other) const;
    };
    // The drawing of one radius and pen and brush colour, centred at (0, 0):
    // its pixels (0 where nothing is drawn) from (Left, Top).
    struct TSprite {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        std::vector<QRgb> Pixels;
    };
    // The view: the graph's size, background and the window colour of system
    // colours, the ranges of its axes.
    struct TViewKey {
        int Width = 0, Height = 0;
        QRgb Window = 0;
        TColor Background = 0;
        std::vector<Extended> Ranges;
        bool operator==(const TViewKey& other) const;
    };

    static TRecord LookOf(const TGraphCore::TMovePoint& point);
    // The look of a point with its pixel and whether it is drawn.
    static TRecord RecordOf(const TGraphCore& graph, const TGraphCore::TMovePoint& point);
    const TSprite& SpriteOf(const TGraphCore& graph, const TRecord& record);
    void Rebuild(TGraphCore& graph, TPoints points);
    // Draws a record's pixels and claims (as point number index) within clip.
    void Stamp(const TGraphCore& graph, const TRecord& record, std::uint32_t index, const QRect& clip);
    // Repaints the points within area, in paint order.
    void RepaintArea(const TGraphCore& graph, const QRect& area);
    // The buckets of the spatial index that area touches, and the one that
    // holds a drawn point (the bucket of its centre, clamped to the grid).
    QRect BucketsOf(const QRect& area) const;
    std::vector<std::uint32_t>& BucketOf(const TRecord& record);
    void Index(std::uint32_t point, const TRecord& record);
    void Unindex(std::uint32_t point, const TRecord& record);
    void Composite(TGraphCore& graph, TPoints points) const;

    TViewKey Key;
    std::vector<TRecord> Records;
    // The layer's pixels (0: no point) and claims (0: none, else the claiming
    // point's number in the run plus one), one per pixel.
    std::vector<QRgb> Pixels;
    std::vector<std::uint32_t> Hits;
    bool HasHits = false;
    // Where points were drawn since the last full repaint.
    QRect Extent;
    // Spatial index: per square bucket of the graph, the drawn points (in
    // paint order) whose centre lies in it; a box reaches at most MaxReach
    // pixels beyond its centre.
    int BucketColumns = 0, BucketRows = 0;
    int MaxReach = 0;
    std::vector<std::vector<std::uint32_t>> Buckets;
    std::map<std::tuple<int, QRgb, QRgb>, TSprite> Sprites;
};

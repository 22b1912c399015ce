#include "pointlayer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Room around a point's bounding box for the outline of its ellipse.
constexpr int kSpriteMargin = 2;
// Side of a bucket of the spatial index, in pixels.
constexpr int kBucketSize = 32;
// Beyond this many changed points (plus a share of the run) a repaint of the
// whole layer costs less than repainting around each of them.
constexpr std::size_t kFewChanges = 16;
constexpr std::size_t kChangeShare = 16;

bool SameBits(const Extended& a, const Extended& b) {
    // The 80 value bits; padding is not compared. Bitwise, so a NaN equals itself.
    constexpr std::size_t valueBytes = 10;
    return std::memcmp(&a, &b, valueBytes) == 0;
}

bool Reaches(int p, int radius, int size) {
    return std::int64_t(p) + radius >= 0 && std::int64_t(p) - radius < size;
}

} // namespace

bool TPointLayer::TLook::operator==(const TLook& other) const {
    return Point == other.Point && XAxis == other.XAxis && YAxis == other.YAxis && SameBits(X, other.X) &&
           SameBits(Y, other.Y) && Pen == other.Pen && Brush == other.Brush && Radius == other.Radius &&
           Visible == other.Visible && Shown == other.Shown && Movable == other.Movable;
}

bool TPointLayer::TViewKey::operator==(const TViewKey& other) const {
    return Width == other.Width && Height == other.Height && Window == other.Window &&
           std::equal(Ranges.begin(), Ranges.end(), other.Ranges.begin(), other.Ranges.end(), SameBits);
}

TPointLayer::TLook TPointLayer::LookOf(const TGraphCore::TMovePoint& point) {
    TLook look;
    look.Point = &point;
    look.XAxis = point.XAxis;
    look.YAxis = point.YAxis;
    look.X = point.X;
    look.Y = point.Y;
    look.Pen = point.Hover ? point.HoverColour : point.Colour;
    look.Brush = point.Hollow ? point.Graph->Background : look.Pen;
    look.Radius = point.Radius;
    look.Visible = point.Visible;
    look.Shown = point.Hidden == 0;
    look.Movable = point.Movable;
    return look;
}

TPointLayer::TRecord TPointLayer::RecordOf(const TGraphCore& graph, const TLook& look,
                                           TGraphCore::TRenderObj* object) const {
    TRecord record;
    record.Look = look;
    record.Object = object;
    if (!look.Visible || !look.Shown) return record;
    record.Px = look.XAxis->ValueToPixel(look.X);
    record.Py = look.YAxis->ValueToPixel(look.Y);
    const int r = look.Radius;
    record.Drawn = Reaches(record.Px, r, graph.Width()) && Reaches(record.Py, r, graph.Height());
    if (record.Drawn) {
        const int reach = r + kSpriteMargin;
        record.Box = QRect(record.Px - reach, record.Py - reach, 2 * reach + 1, 2 * reach + 1);
    }
    return record;
}

const TPointLayer::TSprite& TPointLayer::SpriteOf(const TGraphCore& graph, const TRecord& record) {
    const QRgb pen = graph.BufferCanvas.ToRgb(record.Look.Pen);
    const QRgb brush = graph.BufferCanvas.ToRgb(record.Look.Brush);
    const auto key = std::tuple{record.Look.Radius, pen, brush};
    if (const auto found = Sprites.find(key); found != Sprites.end()) return found->second;
    // Drawn the way the canvas draws a point's ellipse (aliased, opaque), on
    // a transparent image; the integer rasterisation is the same at every
    // position, so stamping the result gives the canvas's pixels.
    const int r = record.Look.Radius;
    const int reach = r + kSpriteMargin;
    const int side = 2 * reach + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setPen(QColor(pen));
        painter.setBrush(QColor(brush));
        painter.drawEllipse(QRect(kSpriteMargin, kSpriteMargin, 2 * r, 2 * r));
    }
    TSprite sprite;
    sprite.Left = -reach;
    sprite.Top = -reach;
    sprite.Width = side;
    sprite.Height = side;
    sprite.Pixels.resize(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            // Opaque colours only: a pixel is either the point's or untouched.
            sprite.Pixels[std::size_t(y) * side + x] = qAlpha(row[x]) == 255 ? (row[x] | 0xFF000000u) : 0;
    }
    return Sprites.emplace(key, std::move(sprite)).first->second;
}

void TPointLayer::Paint(TGraphCore& graph, std::span<const std::unique_ptr<TGraphCore::TRenderObj>> points) {
    TViewKey key;
    key.Width = graph.Width();
    key.Height = graph.Height();
    key.Window = graph.WindowColour();
    for (const auto* axes : {&graph.XAxes, &graph.YAxes})
        for (const auto& axis : *axes) {
            key.Ranges.push_back(axis->Min);
            key.Ranges.push_back(axis->Max);
        }

    // The canvas colours and the capture that painting the points one by one
    // would leave.
    const TGraphCore::TMovePoint* lastVisible = nullptr;
    const TGraphCore::TMovePoint* lastShown = nullptr;
    TGraphCore::TMovePoint* dragged = nullptr;
    std::vector<std::size_t> changed;
    const bool sameRun = key == Key && Records.size() == points.size();
    const std::size_t changeLimit = kFewChanges + points.size() / kChangeShare;
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto& point = static_cast<TGraphCore::TMovePoint&>(*points[i]);
        if (point.Visible) {
            lastVisible = &point;
            if (point.Hidden == 0) lastShown = &point;
            if (point.Dragging) dragged = &point;
        }
        if (sameRun && changed.size() <= changeLimit && !(Records[i].Look == LookOf(point)))
            changed.push_back(i);
    }
    if (!sameRun || changed.size() > changeLimit) {
        Key = std::move(key);
        Rebuild(graph, points);
    } else {
        std::vector<QRect> dirty;
        for (const std::size_t i : changed) {
            TRecord& record = Records[i];
            const TRecord old = record;
            record =
                RecordOf(graph, LookOf(static_cast<TGraphCore::TMovePoint&>(*points[i])), points[i].get());
            if (old.Drawn) dirty.push_back(old.Box);
            if (record.Drawn) {
                dirty.push_back(record.Box);
                Extent |= record.Box;
            }
            if (old.Box != record.Box) {
                if (old.Drawn) Unindex(int(i), old.Box);
                if (record.Drawn) Index(int(i), record.Box);
            }
        }
        for (const QRect& area : dirty)
            RepaintArea(graph, area);
    }
    Composite(graph);

    TCanvas& canvas = graph.BufferCanvas;
    if (lastShown) canvas.BrushColor = LookOf(*lastShown).Brush;
    if (lastVisible) canvas.PenColor = 0;
    if (dragged) graph.Capture = dragged;
}

void TPointLayer::Rebuild(TGraphCore& graph,
                          std::span<const std::unique_ptr<TGraphCore::TRenderObj>> points) {
    const int w = graph.Width();
    const int h = graph.Height();
    const std::size_t cells = std::size_t(w) * std::size_t(h);
    Pixels.assign(cells, 0);
    Hits.assign(cells, nullptr);
    HasHits = false;
    Extent = QRect();
    BucketColumns = (w + kBucketSize - 1) / kBucketSize;
    BucketRows = (h + kBucketSize - 1) / kBucketSize;
    Buckets.resize(std::size_t(BucketColumns) * std::size_t(BucketRows));
    for (std::vector<int>& bucket : Buckets)
        bucket.clear();
    Records.resize(points.size());
    const QRect image(0, 0, w, h);
    for (std::size_t i = 0; i < points.size(); ++i) {
        Records[i] =
            RecordOf(graph, LookOf(static_cast<TGraphCore::TMovePoint&>(*points[i])), points[i].get());
        const TRecord& record = Records[i];
        if (!record.Drawn) continue;
        Stamp(graph, record, image);
        Index(int(i), record.Box);
        Extent |= record.Box;
    }
}

void TPointLayer::Stamp(const TGraphCore& graph, const TRecord& record, const QRect& clip) {
    const QRect area = record.Box & clip & QRect(0, 0, graph.Width(), graph.Height());
    if (area.isEmpty()) return;
    const int w = graph.Width();
    const TSprite& sprite = SpriteOf(graph, record);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* from = sprite.Pixels.data() + std::size_t(y - record.Py - sprite.Top) * sprite.Width +
                           (area.left() - record.Px - sprite.Left);
        QRgb* to = Pixels.data() + std::size_t(y) * w + area.left();
        for (int x = 0; x < area.width(); ++x)
            if (from[x]) to[x] = from[x];
    }
    if (!record.Look.Movable) return;
    // The disc of cells with i^2 + j^2 < r^2 around the centre.
    const int r = record.Look.Radius;
    for (int j = std::max(-r, area.top() - record.Py); j <= std::min(r, area.bottom() - record.Py); ++j)
        for (int i = std::max(-r, area.left() - record.Px); i <= std::min(r, area.right() - record.Px); ++i)
            if (i * i + j * j < r * r) {
                Hits[std::size_t(record.Py + j) * w + std::size_t(record.Px + i)] = record.Object;
                HasHits = true;
            }
}

void TPointLayer::RepaintArea(const TGraphCore& graph, const QRect& area) {
    const int w = graph.Width();
    const QRect clip = area & QRect(0, 0, w, graph.Height());
    if (clip.isEmpty()) return;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const std::size_t row = std::size_t(y) * w;
        std::fill_n(Pixels.begin() + std::ptrdiff_t(row + clip.left()), clip.width(), 0);
        std::fill_n(Hits.begin() + std::ptrdiff_t(row + clip.left()), clip.width(), nullptr);
    }
    const QRect buckets = BucketsOf(clip);
    std::vector<int> candidates;
    for (int by = buckets.top(); by <= buckets.bottom(); ++by)
        for (int bx = buckets.left(); bx <= buckets.right(); ++bx) {
            const std::vector<int>& bucket = Buckets[std::size_t(by) * BucketColumns + bx];
            candidates.insert(candidates.end(), bucket.begin(), bucket.end());
        }
    if (buckets.width() * buckets.height() > 1) {
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    for (const int i : candidates)
        if (Records[std::size_t(i)].Box.intersects(clip)) Stamp(graph, Records[std::size_t(i)], clip);
}

QRect TPointLayer::BucketsOf(const QRect& area) const {
    const QRect inside = area & QRect(0, 0, BucketColumns * kBucketSize, BucketRows * kBucketSize);
    if (inside.isEmpty()) return QRect();
    return QRect(QPoint(inside.left() / kBucketSize, inside.top() / kBucketSize),
                 QPoint(inside.right() / kBucketSize, inside.bottom() / kBucketSize));
}

void TPointLayer::Index(int point, const QRect& box) {
    const QRect buckets = BucketsOf(box);
    for (int by = buckets.top(); by <= buckets.bottom(); ++by)
        for (int bx = buckets.left(); bx <= buckets.right(); ++bx) {
            std::vector<int>& bucket = Buckets[std::size_t(by) * BucketColumns + bx];
            // Mostly appended in order; a moved point goes back to its place.
            if (bucket.empty() || bucket.back() < point)
                bucket.push_back(point);
            else
                bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), point), point);
        }
}

void TPointLayer::Unindex(int point, const QRect& box) {
    const QRect buckets = BucketsOf(box);
    for (int by = buckets.top(); by <= buckets.bottom(); ++by)
        for (int bx = buckets.left(); bx <= buckets.right(); ++bx) {
            std::vector<int>& bucket = Buckets[std::size_t(by) * BucketColumns + bx];
            const auto found = std::lower_bound(bucket.begin(), bucket.end(), point);
            if (found != bucket.end() && *found == point) bucket.erase(found);
        }
}

void TPointLayer::Composite(TGraphCore& graph) const {
    const int w = graph.Width();
    const QRect area = Extent & QRect(0, 0, w, graph.Height());
    if (area.isEmpty()) return;
    const std::size_t cells = std::size_t(w) * std::size_t(graph.Height());
    if (HasHits && graph.HitMap.size() < cells) graph.HitMap.resize(cells, nullptr);
    uchar* bits = graph.Bitmap.bits();
    const qsizetype stride = graph.Bitmap.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::size_t row = std::size_t(y) * w;
        const QRgb* from = Pixels.data() + row;
        auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = area.left(); x <= area.right(); ++x)
            if (from[x]) to[x] = from[x];
        if (!HasHits) continue;
        TGraphCore::TRenderObj* const* claims = Hits.data() + row;
        TGraphCore::TRenderObj** cellsOut = graph.HitMap.data() + row;
        for (int x = area.left(); x <= area.right(); ++x)
            if (claims[x]) cellsOut[x] = claims[x];
    }
}

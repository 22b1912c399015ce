#include "plotting/pointlayer.h"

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
// The bytes of an Extended that hold its value (the rest is padding).
constexpr std::size_t kValueBytes = 10;

bool SameBits(const Extended& a, const Extended& b) {
    // The 80 value bits; padding is not compared. Bitwise, so a NaN equals itself.
    return std::memcmp(&a, &b, kValueBytes) == 0;
}

std::array<unsigned char, kValueBytes> ValueBits(const Extended& v) {
    std::array<unsigned char, kValueBytes> bits;
    std::memcpy(bits.data(), &v, kValueBytes);
    return bits;
}

bool Reaches(int p, int radius, int size) {
    return std::int64_t(p) + radius >= 0 && std::int64_t(p) - radius < size;
}

// Bits of TRecord::Flags: the point's own state, then whether it is drawn.
enum TFlag : std::uint8_t {
    kVisible = 1 << 0,
    kShown = 1 << 1,
    kMovable = 1 << 2,
    kHollow = 1 << 3,
    kDrawn = 1 << 4,
};
constexpr std::uint8_t kLookFlags = kVisible | kShown | kMovable | kHollow;

} // namespace

static_assert(TPointLayer::MaxSide + 255 + 2 <= 32767, "a drawn point's pixel fits its record");

bool TPointLayer::TRecord::Drawn() const {
    return Flags & kDrawn;
}

QRect TPointLayer::TRecord::Box() const {
    const int reach = Radius + kSpriteMargin;
    return QRect(Px - reach, Py - reach, 2 * reach + 1, 2 * reach + 1);
}

bool TPointLayer::TRecord::SameLook(const TRecord& other) const {
    return X == other.X && Y == other.Y && Pen == other.Pen && Radius == other.Radius &&
           (Flags & kLookFlags) == (other.Flags & kLookFlags);
}

bool TPointLayer::TViewKey::operator==(const TViewKey& other) const {
    return Width == other.Width && Height == other.Height && Window == other.Window &&
           Background == other.Background &&
           std::equal(Ranges.begin(), Ranges.end(), other.Ranges.begin(), other.Ranges.end(), SameBits);
}

TPointLayer::TRecord TPointLayer::LookOf(const TGraphCore::TMovePoint& point) {
    TRecord look;
    look.X = ValueBits(point.X);
    look.Y = ValueBits(point.Y);
    look.Pen = point.Hover ? point.HoverColour : point.Colour;
    look.Radius = point.Radius;
    look.Flags = std::uint8_t((point.Visible ? kVisible : 0) | (point.Hidden == 0 ? kShown : 0) |
                              (point.Movable ? kMovable : 0) | (point.Hollow ? kHollow : 0));
    return look;
}

TPointLayer::TRecord TPointLayer::RecordOf(const TGraphCore& graph, const TGraphCore::TMovePoint& point) {
    TRecord record = LookOf(point);
    if (!(record.Flags & kVisible) || !(record.Flags & kShown)) return record;
    const int px = point.XAxis->ValueToPixel(point.X);
    const int py = point.YAxis->ValueToPixel(point.Y);
    const int r = record.Radius;
    if (Reaches(px, r, graph.Width()) && Reaches(py, r, graph.Height())) {
        record.Px = std::int16_t(px);
        record.Py = std::int16_t(py);
        record.Flags |= kDrawn;
    }
    return record;
}

const TPointLayer::TSprite& TPointLayer::SpriteOf(const TGraphCore& graph, const TRecord& record) {
    const QRgb pen = graph.BufferCanvas.ToRgb(record.Pen);
    const QRgb brush = graph.BufferCanvas.ToRgb(record.Flags & kHollow ? graph.Background : record.Pen);
    const auto key = std::tuple{int(record.Radius), pen, brush};
    if (const auto found = Sprites.find(key); found != Sprites.end()) return found->second;
    // Drawn the way the canvas draws a point's ellipse (aliased, opaque), on
    // a transparent image; the integer rasterisation is the same at every
    // position, so stamping the result gives the canvas's pixels.
    const int r = record.Radius;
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

void TPointLayer::Paint(TGraphCore& graph, TPoints points) {
    TViewKey key;
    key.Width = graph.Width();
    key.Height = graph.Height();
    key.Window = graph.WindowColour();
    key.Background = graph.Background;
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
    std::vector<std::uint32_t> changed;
    const bool sameRun = key == Key && Records.size() == points.size();
    const std::size_t changeLimit = kFewChanges + points.size() / kChangeShare;
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto& point = static_cast<TGraphCore::TMovePoint&>(*points[i]);
        if (point.Visible) {
            lastVisible = &point;
            if (point.Hidden == 0) lastShown = &point;
            if (point.Dragging) dragged = &point;
        }
        if (sameRun && changed.size() <= changeLimit && !Records[i].SameLook(LookOf(point)))
            changed.push_back(std::uint32_t(i));
    }
    if (!sameRun || changed.size() > changeLimit) {
        Key = std::move(key);
        Rebuild(graph, points);
    } else {
        std::vector<QRect> dirty;
        for (const std::uint32_t i : changed) {
            TRecord& record = Records[i];
            const TRecord old = record;
            record = RecordOf(graph, static_cast<TGraphCore::TMovePoint&>(*points[i]));
            if (old.Drawn()) dirty.push_back(old.Box());
            if (record.Drawn()) {
                dirty.push_back(record.Box());
                Extent |= record.Box();
            }
            if (old.Drawn() != record.Drawn() || old.Box() != record.Box()) {
                if (old.Drawn()) Unindex(i, old);
                if (record.Drawn()) Index(i, record);
            }
        }
        for (const QRect& area : dirty)
            RepaintArea(graph, area);
    }
    Composite(graph, points);

    TCanvas& canvas = graph.BufferCanvas;
    if (lastShown) {
        const TColor pen = lastShown->Hover ? lastShown->HoverColour : lastShown->Colour;
        canvas.BrushColor = lastShown->Hollow ? graph.Background : pen;
    }
    if (lastVisible) canvas.PenColor = 0;
    if (dragged) graph.Capture = dragged;
}

void TPointLayer::Rebuild(TGraphCore& graph, TPoints points) {
    const int w = graph.Width();
    const int h = graph.Height();
    const std::size_t cells = std::size_t(w) * std::size_t(h);
    Pixels.assign(cells, 0);
    Hits.assign(cells, 0);
    HasHits = false;
    Extent = QRect();
    MaxReach = 0;
    BucketColumns = (w + kBucketSize - 1) / kBucketSize;
    BucketRows = (h + kBucketSize - 1) / kBucketSize;
    Buckets.resize(std::size_t(BucketColumns) * std::size_t(BucketRows));
    for (std::vector<std::uint32_t>& bucket : Buckets)
        bucket.clear();
    // Exactly as many records as points: a long run keeps no spare room.
    if (Records.size() != points.size()) {
        Records.clear();
        Records.shrink_to_fit();
        Records.resize(points.size());
    }
    const QRect image(0, 0, w, h);
    for (std::size_t i = 0; i < points.size(); ++i) {
        TRecord& record = Records[i];
        record = RecordOf(graph, static_cast<TGraphCore::TMovePoint&>(*points[i]));
        if (!record.Drawn()) continue;
        Stamp(graph, record, std::uint32_t(i), image);
        Index(std::uint32_t(i), record);
        Extent |= record.Box();
    }
    // Without the spare room of their growth: a few moves append to them.
    for (std::vector<std::uint32_t>& bucket : Buckets)
        bucket.shrink_to_fit();
}

void TPointLayer::Stamp(const TGraphCore& graph, const TRecord& record, std::uint32_t index,
                        const QRect& clip) {
    const QRect box = record.Box();
    const QRect area = box & clip & QRect(0, 0, graph.Width(), graph.Height());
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
    if (!(record.Flags & kMovable)) return;
    // The disc of cells with i^2 + j^2 < r^2 around the centre.
    const int r = record.Radius;
    const std::uint32_t claim = index + 1;
    for (int j = std::max(-r, area.top() - record.Py); j <= std::min(r, area.bottom() - record.Py); ++j)
        for (int i = std::max(-r, area.left() - record.Px); i <= std::min(r, area.right() - record.Px); ++i)
            if (i * i + j * j < r * r) {
                Hits[std::size_t(record.Py + j) * w + std::size_t(record.Px + i)] = claim;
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
        std::fill_n(Hits.begin() + std::ptrdiff_t(row + clip.left()), clip.width(), 0);
    }
    // A point reaching into clip has its centre at most MaxReach away.
    const QRect buckets = BucketsOf(clip.adjusted(-MaxReach, -MaxReach, MaxReach, MaxReach));
    std::vector<std::uint32_t> candidates;
    for (int by = buckets.top(); by <= buckets.bottom(); ++by)
        for (int bx = buckets.left(); bx <= buckets.right(); ++bx) {
            const std::vector<std::uint32_t>& bucket = Buckets[std::size_t(by) * BucketColumns + bx];
            candidates.insert(candidates.end(), bucket.begin(), bucket.end());
        }
    // Each point is in one bucket: paint order is all that is left to restore.
    if (buckets.width() * buckets.height() > 1) std::sort(candidates.begin(), candidates.end());
    for (const std::uint32_t i : candidates)
        if (Records[i].Box().intersects(clip)) Stamp(graph, Records[i], i, clip);
}

QRect TPointLayer::BucketsOf(const QRect& area) const {
    // Areas beyond the grid fall into its edge buckets, where points with
    // their centre outside the graph are kept.
    if (area.isEmpty() || BucketColumns == 0 || BucketRows == 0) return QRect();
    const auto column = [this](int x) {
        return std::clamp(x, 0, BucketColumns * kBucketSize - 1) / kBucketSize;
    };
    const auto row = [this](int y) { return std::clamp(y, 0, BucketRows * kBucketSize - 1) / kBucketSize; };
    return QRect(QPoint(column(area.left()), row(area.top())),
                 QPoint(column(area.right()), row(area.bottom())));
}

std::vector<std::uint32_t>& TPointLayer::BucketOf(const TRecord& record) {
    const QRect bucket = BucketsOf(QRect(record.Px, record.Py, 1, 1));
    return Buckets[std::size_t(bucket.top()) * BucketColumns + bucket.left()];
}

void TPointLayer::Index(std::uint32_t point, const TRecord& record) {
    MaxReach = std::max(MaxReach, record.Radius + kSpriteMargin);
    std::vector<std::uint32_t>& bucket = BucketOf(record);
    // Mostly appended in order; a moved point goes back to its place.
    if (bucket.empty() || bucket.back() < point)
        bucket.push_back(point);
    else
        bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), point), point);
}

void TPointLayer::Unindex(std::uint32_t point, const TRecord& record) {
    std::vector<std::uint32_t>& bucket = BucketOf(record);
    const auto found = std::lower_bound(bucket.begin(), bucket.end(), point);
    if (found != bucket.end() && *found == point) bucket.erase(found);
}

void TPointLayer::Composite(TGraphCore& graph, TPoints points) const {
    const int w = graph.Width();
    const QRect area = Extent & QRect(0, 0, w, graph.Height());
    if (area.isEmpty()) return;
    const std::size_t cells = std::size_t(w) * std::size_t(graph.Height());
    if (HasHits && graph.HitMap.size() < cells) graph.HitMap.resize(cells, 0u);
    // The points' numbers in the hit map: their places in the graph's objects, plus one.
    const auto first = std::uint32_t(points.data() - graph.Objects.data());
    uchar* bits = graph.Bitmap.bits();
    const qsizetype stride = graph.Bitmap.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::size_t row = std::size_t(y) * w;
        const QRgb* from = Pixels.data() + row;
        auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = area.left(); x <= area.right(); ++x)
            if (from[x]) to[x] = from[x];
        if (!HasHits) continue;
        const std::uint32_t* claims = Hits.data() + row;
        std::uint32_t* cellsOut = graph.HitMap.data() + row;
        for (int x = area.left(); x <= area.right(); ++x)
            if (claims[x]) cellsOut[x] = first + claims[x];
    }
}

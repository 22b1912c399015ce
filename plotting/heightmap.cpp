#include "plotting/heightmap.h"

#include "base/numbertext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Qt's 32-bit RGB format wants the top byte of every pixel set.
constexpr std::uint32_t kOpaque = 0xFF000000u;
// Margin of the hit-map area around a knot square, in pixels.
constexpr int kKnotGrip = 3;

// Every bit set: NaN in both halves.
template <class T> T UnevaluatedCell() {
    T cell;
    std::memset(&cell, 0xFF, sizeof cell);
    return cell;
}

// Pixels first .. last (as 64-bit values: knots far off screen map to
// +-2^31) clipped to 0 .. size - 1.
std::pair<int, int> Clip(std::int64_t first, std::int64_t last, int size) {
    return {int(std::max<std::int64_t>(first, 0)), int(std::min<std::int64_t>(last, std::int64_t(size) - 1))};
}

} // namespace

// ---------------------------------------------------------------- THeightMap

THeightMap::THeightMap(TGraphCore* graph) : TRenderObj(graph) {
    SetFunction(nullptr);
}

THeightMap::~THeightMap() {
    Unsync();
}

void THeightMap::SetFunction(TFunction* function) {
    Function = function;
    std::fill(Buffer.Values.begin(), Buffer.Values.end(), UnevaluatedCell<double>());
    std::fill(Buffer.Parts.begin(), Buffer.Parts.end(), UnevaluatedCell<float>());
}

void THeightMap::SyncWith(THeightMap* other) {
    if (IsSynced()) throw Exception("Object is already synchronized!");
    AutoScale = false;
    if (other == this) return;
    SyncNext = other->SyncNext;
    other->SyncNext = this;
    CopyRange(this, other);
}

void THeightMap::Unsync() {
    THeightMap* before = this;
    while (before->SyncNext != this)
        before = before->SyncNext;
    before->SyncNext = SyncNext;
    SyncNext = this;
}

void THeightMap::CopyRange(THeightMap* map, THeightMap* source) {
    for (; map != source; map = map->SyncNext) {
        // Negated equality: a NaN on either side counts as a change.
        const bool changed = !(map->ColourMin == source->ColourMin) || !(map->ColourMax == source->ColourMax);
        map->ColourMin = source->ColourMin;
        map->ColourMax = source->ColourMax;
        if (!changed) continue;
        if (map->OnRangeChanged) map->OnRangeChanged(*map);
        if (map->Graph) map->Graph->Redraw(TPaintOrigin::External);
    }
}

void THeightMap::Paint() {
    if (!Function) return;
    const int width = std::max(Graph->Width(), 0);
    const int height = std::max(Graph->Height(), 0);
    const std::size_t area = std::size_t(width) * std::size_t(height);
    bool changed = false;
    // Reused from paint to paint; reallocated only when too short or more
    // than twice too long, then to the pixel count: 12 bytes per pixel.
    if (Buffer.size() < area || Buffer.size() > 2 * area) {
        Buffer.Values.assign(area, UnevaluatedCell<double>());
        Buffer.Parts.assign(area, UnevaluatedCell<float>());
        Buffer.Values.shrink_to_fit();
        Buffer.Parts.shrink_to_fit();
        changed = true;
    }
    std::vector<Extended> xs(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c)
        xs[c] = XAxis->PixelToValue(c);
    std::vector<Extended> ys(static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r)
        ys[r] = YAxis->PixelToValue(r);
    // Row addresses are taken here: the workers never touch the image object.
    QImage& bitmap = Graph->Bitmap;
    std::vector<std::uint32_t*> rows(static_cast<std::size_t>(std::max(bitmap.height(), 0)));
    for (int r = 0; r < bitmap.height(); ++r)
        rows[r] = reinterpret_cast<std::uint32_t*>(bitmap.scanLine(r));
    const THeightMapFrame frame{Function,
                                xs,
                                ys,
                                {Buffer.Values.data(), area},
                                {Buffer.Parts.data(), area},
                                CellKind(Function),
                                rows,
                                bitmap.width(),
                                kOpaque};

    TRendererPool& pool = Renderers();
    const TSamples samples = SamplePass(pool, frame);
    ExactPixels = samples.ExactPixels;
    if (samples.Changed) changed = true;
    if (changed && AutoScale) {
        const TRangeFound found = RangePass(pool, frame, samples);
        ExactPixels += found.ExactPixels;
        const bool rangeChanged = !(ColourMin == found.Range.Min) || !(ColourMax == found.Range.Max);
        ColourMin = found.Range.Min;
        ColourMax = found.Range.Max;
        if (rangeChanged && OnRangeChanged) OnRangeChanged(*this);
        CopyRange(SyncNext, this);
    }
    ExactPixels += ColourPass(pool, frame, {ColourMin, ColourMax}, &samples);
}

// ---------------------------------------------------------------- TGridPaint

TGridPaint::TGridPaint(TGraphCore* graph) : TRenderObj(graph) {}

namespace {

// How the knots of one axis are drawn: the square side along it and which
// knots appear. Full squares while neighbours on screen stay a pixel clear
// of each other, one pixel where they would touch, and where even pixels
// would touch only each knot two pixels or more from the last one drawn.
struct TKnotLayout {
    int Side = 0;
    std::vector<char> Drawn;
};

TKnotLayout LayOut(const std::vector<std::int64_t>& pixels, int side) {
    TKnotLayout layout{side, std::vector<char>(pixels.size(), 1)};
    std::int64_t closest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 1; k < pixels.size(); ++k)
        closest = std::min(closest, std::abs(pixels[k] - pixels[k - 1]));
    if (closest > side) return layout;
    layout.Side = 1;
    if (closest >= 2) return layout;
    std::int64_t last = std::numeric_limits<std::int64_t>::min() / 2;
    for (std::size_t k = 0; k < pixels.size(); ++k)
        if (std::abs(pixels[k] - last) >= 2)
            last = pixels[k];
        else
            layout.Drawn[k] = 0;
    return layout;
}

} // namespace

void TGridPaint::Paint() {
    if (!Grid || Grid->dim() != 2) return;
    QImage& bitmap = Graph->Bitmap;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int side = KnotSize + 1;
    const int nx = Grid->count(0), ny = Grid->count(1);
    // The pixel of every knot's centre, then where its square and its grip
    // start: each depends on its column or its row alone.
    std::vector<std::int64_t> columns(static_cast<std::size_t>(nx)), rows(static_cast<std::size_t>(ny));
    for (int i = 0; i < nx; ++i)
        columns[i] = XAxis->ValueToPixel(Grid->get(0, i));
    for (int j = 0; j < ny; ++j)
        rows[j] = YAxis->ValueToPixel(Grid->get(1, j));
    const TKnotLayout across = LayOut(columns, side), down = LayOut(rows, side);
    const Extended pixelX = XAxis->PixelToValue(1) - XAxis->PixelToValue(0);
    const Extended pixelY = YAxis->PixelToValue(1) - YAxis->PixelToValue(0);
    const Extended hx = pixelX * (across.Side - 1) * 0.5L;
    const Extended hy = pixelY * (down.Side - 1) * 0.5L;
    std::vector<std::int64_t> squareX(static_cast<std::size_t>(nx)), squareY(static_cast<std::size_t>(ny));
    for (int i = 0; i < nx; ++i)
        squareX[i] = XAxis->ValueToPixel(Grid->get(0, i) - hx);
    for (int j = 0; j < ny; ++j)
        squareY[j] = YAxis->ValueToPixel(Grid->get(1, j) - hy);
    // The pixel rows once: every scanLine call would check for a copy to detach.
    uchar* const bits = h > 0 ? bitmap.bits() : nullptr;
    const std::size_t stride = std::size_t(bitmap.bytesPerLine());
    for (int i = 0; i < nx; ++i) {
        const auto [left, right] = Clip(squareX[i], squareX[i] + across.Side - 1, w);
        // A knot off the bitmap leaves an empty range (left past right).
        if (left > right) continue;
        for (int j = 0; j < ny; ++j) {
            const bool selected = i == SelectedCol || j == SelectedRow;
            if (!selected && !(across.Drawn[i] && down.Drawn[j])) continue;
            const std::uint32_t colour = kOpaque | (selected ? SelectedColour : Colour);
            const auto [top, bottom] = Clip(squareY[j], squareY[j] + down.Side - 1, h);
            for (int l = top; l <= bottom; ++l) {
                auto* row = reinterpret_cast<std::uint32_t*>(bits + std::size_t(l) * stride);
                std::fill(row + left, row + right + 1, colour);
            }
        }
    }
    if (Dragging) {
        // Every pixel, so that every mouse event reaches the overlay until the
        // button is released.
        Graph->ClaimAll(this);
        return;
    }
    if (!Editable || nx == 0 || ny == 0) return;
    // The hit-map area around every knot: the grips of all knots cover the
    // pixel columns of some column's grip times the pixel rows of some row's.
    const int width = std::max(Graph->Width(), 0), height = std::max(Graph->Height(), 0);
    std::vector<char> gripColumns(static_cast<std::size_t>(width), 0),
        gripRows(static_cast<std::size_t>(height), 0);
    const auto mark = [](std::vector<char>& marks, std::int64_t centre, int size) {
        const auto [from, to] = Clip(centre - kKnotGrip, centre + size + kKnotGrip, int(marks.size()));
        for (int k = from; k <= to; ++k)
            marks[std::size_t(k)] = 1;
    };
    for (int i = 0; i < nx; ++i)
        mark(gripColumns, XAxis->ValueToPixel(Grid->get(0, i) - pixelX * KnotSize * 0.5L), KnotSize);
    for (int j = 0; j < ny; ++j)
        mark(gripRows, YAxis->ValueToPixel(Grid->get(1, j) - pixelY * KnotSize * 0.5L), KnotSize);
    // The runs of marked pixel columns, as [from, to) pairs.
    std::vector<std::pair<int, int>> runs;
    for (int k = 0; k < width;) {
        if (!gripColumns[std::size_t(k)]) {
            ++k;
            continue;
        }
        const int from = k;
        while (k < width && gripColumns[std::size_t(k)])
            ++k;
        runs.emplace_back(from, k);
    }
    if (runs.empty()) return;
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    if (Graph->HitMap.size() < cells) Graph->HitMap.resize(cells, 0u);
    const std::uint32_t number = Graph->NumberOf(this);
    for (int l = 0; l < height; ++l) {
        if (!gripRows[std::size_t(l)]) continue;
        std::uint32_t* hits = Graph->HitMap.data() + std::size_t(l) * std::size_t(width);
        for (const auto& [from, to] : runs)
            std::fill(hits + from, hits + to, number);
    }
}

int TGridPaint::NearestKnot(int d, Extended value) const {
    const int count = Grid->count(d);
    if (count == 0) return -1;
    int nearest = 0;
    while (nearest < count - 1 &&
           std::fabs(Grid->get(d, nearest + 1) - value) < std::fabs(Grid->get(d, nearest) - value))
        ++nearest;
    return nearest;
}

void TGridPaint::DragKnot(int d, int selected, Extended value, Extended halfPixel) {
    const int count = Grid->count(d);
    // The grid may have lost knots since the drag began.
    if (selected < 0 || selected >= count) return;
    NumberText::ParseStored(NumberText::Within(value, halfPixel), value);
    const bool aboveLower = selected == 0 || value > Grid->get(d, selected - 1);
    const bool belowUpper = selected == count - 1 || value < Grid->get(d, selected + 1);
    if (aboveLower && belowUpper) Grid->setKnot(d, selected, value);
}

void TGridPaint::MouseEvent(TGraphMouseKind kind, int x, int y) {
    if (!Grid || !Graph) return;
    if (Dragging) {
        switch (kind) {
        case gmMove: {
            MovingX = MovingX || std::abs(x - PressX) > DragDeadZone;
            MovingY = MovingY || std::abs(y - PressY) > DragDeadZone;
            if (!MovingX && !MovingY) break;
            if (MovingX)
                DragKnot(0, SelectedCol, XAxis->PixelToValue(x),
                         std::fabs(XAxis->PixelToValue(1) - XAxis->PixelToValue(0)) / 2);
            if (MovingY)
                DragKnot(1, SelectedRow, YAxis->PixelToValue(y),
                         std::fabs(YAxis->PixelToValue(1) - YAxis->PixelToValue(0)) / 2);
            if (OnChange) OnChange(this);
            Graph->Redraw(TPaintOrigin::External);
            break;
        }
        case gmUp:
            Dragging = false;
            Graph->Redraw(TPaintOrigin::External);
            break;
        case gmDown:
        case gmLeave:
            break;
        }
        return;
    }
    switch (kind) {
    case gmMove: {
        const bool wasNone = SelectedCol < 0;
        SelectedCol = NearestKnot(0, XAxis->PixelToValue(x));
        SelectedRow = NearestKnot(1, YAxis->PixelToValue(y));
        if (wasNone) Graph->Redraw(TPaintOrigin::External);
        break;
    }
    case gmDown:
        if (SelectedCol < 0) break;
        Dragging = true;
        PressX = x;
        PressY = y;
        MovingX = MovingY = false;
        // Claims the whole graph at once: a first move that leaves the knot's
        // area would otherwise reach nobody, and the drag would live on
        // without the button held.
        Graph->Redraw(TPaintOrigin::External);
        break;
    case gmLeave:
        SelectedCol = -1;
        SelectedRow = -1;
        Graph->Redraw(TPaintOrigin::External);
        break;
    case gmUp:
        break;
    }
}

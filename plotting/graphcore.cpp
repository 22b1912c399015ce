#include "plotting/graphcore.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "plotting/pointlayer.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <span>
#include <typeinfo>
#include <unordered_set>

namespace {

// At most one tick per this many pixels of axis length.
constexpr int kPixelsPerTick = 50;
// Label layout: roughly this many pixels per character and per text line, and
// the room a vertical axis needs right of itself for its labels.
constexpr int kCharWidth = 10;
constexpr int kLineHeight = 18;
constexpr int kLabelRoom = 20;
constexpr int kTickHalfLength = 2;
// Colour of the frame that shows keyboard focus (blue).
constexpr TColor kFocusFrameColour = 0xFF0000;
constexpr TColor kSystemColourBit = 0x80000000;
constexpr int kPatternCounterLimit = 65535;
constexpr Extended kIntLimit = 2147483647.0L;

// Walks the pixels of a line from (c, d) towards (x, y) the way the pen draws
// them: one step per pixel along the longer direction, that direction clipped
// to 0..w (or 0..h), the end pixel excluded. visit(px, py, inside) is called
// for every step; inside says whether the pixel lies in the w x h image.
// Differences are taken in 64 bits: clamped far-away points lie up to
// 2^32 pixels apart.
template <class Visit> void WalkLine(int c, int d, int x, int y, int w, int h, Visit visit) {
    if ((c < 0 && x < 0) || (c > w && x > w) || (d < 0 && y < 0) || (d > h && y > h)) return;
    const std::int64_t runX = std::int64_t(x) - c;
    const std::int64_t runY = std::int64_t(y) - d;
    const bool alongX = std::llabs(runX) >= std::llabs(runY);
    // Major coordinate: start, end, size; minor: start and run.
    const int majorStart = alongX ? c : d;
    const int majorEnd = alongX ? x : y;
    const int majorSize = alongX ? w : h;
    const int minorStart = alongX ? d : c;
    const int minorSize = alongX ? h : w;
    const std::int64_t majorRun = alongX ? runX : runY;
    const std::int64_t minorRun = alongX ? runY : runX;
    const int s = majorStart < majorEnd ? 1 : -1;
    // The minor direction's sign; 0 for a straight horizontal or vertical
    // run, which must stay on its row or column (a sign of -1 there would
    // pull every pixel after the first one row or column back).
    const int g = minorRun > 0 ? 1 : minorRun < 0 ? -1 : 0;
    int f = majorStart;
    int e = majorEnd;
    if (s == 1) {
        f = std::max(f, 0);
        e = std::min(e, majorSize);
    } else {
        f = std::min(f, majorSize);
        e = std::max(e, 0);
    }
    const Extended slope = Extended(minorRun + g) / Extended(majorRun + s);
    for (; f != e; f += s) {
        const Extended minor = std::trunc(slope * Extended(std::int64_t(f) - majorStart) + minorStart);
        const bool inside = f >= 0 && f < majorSize && minor >= 0 && minor < minorSize;
        const int m = inside ? int(minor) : -1;
        if (alongX)
            visit(f, m, inside);
        else
            visit(m, f, inside);
    }
}

// Memory for draggable points: blocks of equal slots, each block aligned to
// its size so that a slot finds its block from its address. A block is given
// back once its last point is gone. Any thread; the blocks are shared by all
// graphs.
class TPointStore {
public:
    static constexpr std::size_t SlotBytes = sizeof(TGraphCore::TMovePoint);

    static TPointStore& Instance() {
        // Never destroyed: points of static graphs may go after it.
        static TPointStore* const store = new TPointStore;
        return *store;
    }

    void* Allocate() {
        const std::lock_guard lock(Mutex);
        if (!Open) Link(NewBlock());
        TBlock* block = Open;
        void* slot = block->FreeSlots;
        if (slot)
            block->FreeSlots = *static_cast<void**>(slot);
        else
            slot = reinterpret_cast<std::byte*>(block) + kHeaderBytes + SlotBytes * block->Carved++;
        ++block->Live;
        if (!block->FreeSlots && block->Carved == kSlotsPerBlock) Unlink(block);
        return slot;
    }

    void Free(void* slot) {
        const std::lock_guard lock(Mutex);
        auto* block = reinterpret_cast<TBlock*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kBlockBytes - 1));
        const bool wasFull = !block->FreeSlots && block->Carved == kSlotsPerBlock;
        *static_cast<void**>(slot) = block->FreeSlots;
        block->FreeSlots = slot;
        if (--block->Live == 0) {
            if (!wasFull) Unlink(block);
            std::free(block);
        } else if (wasFull) {
            Link(block);
        }
    }

private:
    // At the start of each block; the blocks with room form a list.
    struct TBlock {
        TBlock* Previous = nullptr;
        TBlock* Next = nullptr;
        void* FreeSlots = nullptr; // slots given back, linked through themselves
        std::size_t Carved = 0;    // slots handed out from the block's unused end
        std::size_t Live = 0;
    };
    // 16 KiB: the aligned request stays below the size the allocator maps
    // separately, so the space around a block is reused.
    static constexpr std::size_t kBlockBytes = 16 * 1024;
    static constexpr std::size_t kHeaderBytes = (sizeof(TBlock) + 15) / 16 * 16;
    static constexpr std::size_t kSlotsPerBlock = (kBlockBytes - kHeaderBytes) / SlotBytes;
    static_assert(SlotBytes % alignof(TGraphCore::TMovePoint) == 0 && SlotBytes >= sizeof(void*));

    static TBlock* NewBlock() {
        void* memory = std::aligned_alloc(kBlockBytes, kBlockBytes);
        if (!memory) throw std::bad_alloc();
        return new (memory) TBlock;
    }
    void Link(TBlock* block) {
        block->Previous = nullptr;
        block->Next = Open;
        if (Open) Open->Previous = block;
        Open = block;
    }
    void Unlink(TBlock* block) {
        if (block->Previous)
            block->Previous->Next = block->Next;
        else
            Open = block->Next;
        if (block->Next) block->Next->Previous = block->Previous;
        block->Previous = block->Next = nullptr;
    }

    std::mutex Mutex;
    TBlock* Open = nullptr; // blocks with a free slot
};

// 10^k by repeated multiplication (1 / 10^|k| for negative k).
double PowerOfTen(int k) {
    double p = 1;
    for (int i = 0; i < std::abs(k); ++i)
        p *= 10;
    return k < 0 ? 1 / p : p;
}

struct TSIPrefix {
    Extended Divisor;
    const char16_t* Letter;
};
constexpr std::array<TSIPrefix, 17> kSIPrefixes = {{{1e-24L, u"y"},
                                                    {1e-21L, u"z"},
                                                    {1e-18L, u"a"},
                                                    {1e-15L, u"f"},
                                                    {1e-12L, u"p"},
                                                    {1e-9L, u"n"},
                                                    {1e-6L, u"\u00B5"},
                                                    {1e-3L, u"m"},
                                                    {1L, u""},
                                                    {1e3L, u"K"},
                                                    {1e6L, u"M"},
                                                    {1e9L, u"G"},
                                                    {1e12L, u"T"},
                                                    {1e15L, u"P"},
                                                    {1e18L, u"E"},
                                                    {1e21L, u"Z"},
                                                    {1e24L, u"Y"}}};

// Label offsets count bytes, as the labels are laid out by character count.
int ByteLength(const QString& text) {
    return int(text.toUtf8().size());
}

QPointF PixelCentre(int x, int y) {
    return QPointF(x + 0.5, y + 0.5);
}

} // namespace

// ---------------------------------------------------------------- TCanvas

QRgb TCanvas::ToRgb(TColor colour) const {
    if (colour & kSystemColourBit) return Owner.WindowColour();
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

void TCanvas::FillRect(const QRect& rect) {
    const QRect r = rect.intersected(Image.rect());
    if (r.isEmpty()) return;
    const QRgb rgb = ToRgb(BrushColor);
    if (Owner.Vector) {
        Owner.VectorShape();
        Owner.Vector->fillRect(r, QColor(rgb));
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        std::fill(row + r.left(), row + r.right() + 1, rgb);
    }
}

void TCanvas::FrameRect(const QRect& rect) {
    if (rect.isEmpty()) return;
    const TColor colour = BrushColor;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        SetPixel(x, rect.top(), colour);
        SetPixel(x, rect.bottom(), colour);
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        SetPixel(rect.left(), y, colour);
        SetPixel(rect.right(), y, colour);
    }
}

void TCanvas::Line(int x1, int y1, int x2, int y2) {
    if (Image.isNull()) return;
    const QRgb rgb = ToRgb(PenColor);
    if (Owner.Vector) {
        Owner.VectorShape();
        Owner.Vector->setPen(QPen(QColor(rgb), 0));
        Owner.Vector->drawLine(PixelCentre(x1, y1), PixelCentre(x2, y2));
    }
    WalkLine(x1, y1, x2, y2, Image.width(), Image.height(), [&](int px, int py, bool inside) {
        if (inside) reinterpret_cast<QRgb*>(Image.scanLine(py))[px] = rgb;
    });
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    const QRect box(QPoint(x1, y1), QPoint(x2, y2));
    if (Image.isNull() || !box.intersects(Image.rect().adjusted(-1, -1, 1, 1))) return;
    const auto draw = [&](QPainter& painter) {
        painter.setPen(QColor(ToRgb(PenColor)));
        painter.setBrush(QColor(ToRgb(BrushColor)));
        painter.drawEllipse(QRect(x1, y1, x2 - x1, y2 - y1));
    };
    if (Owner.Vector) {
        Owner.VectorShape();
        draw(*Owner.Vector);
    }
    QPainter painter(&Image);
    draw(painter);
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (Image.isNull() || text.isEmpty()) return;
    QPainter painter(&Image);
    painter.setFont(Owner.LabelFont());
    const QFontMetrics metrics(painter.font());
    const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
    if (!box.intersects(Image.rect())) return;
    const auto draw = [&](QPainter& target) {
        target.setFont(painter.font());
        target.fillRect(box, QColor(ToRgb(BrushColor)));
        target.setPen(QColor(ToRgb(FontColor)));
        target.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    };
    if (Owner.Vector) {
        Owner.VectorShape();
        draw(*Owner.Vector);
    }
    draw(painter);
}

void TCanvas::SetPixel(int x, int y, TColor colour) {
    if (x < 0 || y < 0 || x >= Image.width() || y >= Image.height()) return;
    if (Owner.Vector) {
        Owner.VectorShape();
        Owner.Vector->fillRect(QRect(x, y, 1, 1), QColor(ToRgb(colour)));
    }
    reinterpret_cast<QRgb*>(Image.scanLine(y))[x] = ToRgb(colour);
}

QRgb TCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Image.width() || y >= Image.height()) return 0;
    return reinterpret_cast<const QRgb*>(Image.constScanLine(y))[x];
}

void TCanvas::Draw(int x, int y, const QImage& source) {
    if (Image.isNull() || source.isNull()) return;
    if (Owner.Vector) {
        Owner.VectorShape();
        Owner.Vector->drawImage(x, y, source);
    }
    QPainter painter(&Image);
    painter.drawImage(x, y, source);
}

// ---------------------------------------------------------------- TGraphCore

TGraphCore::TGraphCore() {
    XAxes.push_back(std::make_unique<TAxis>(0, *this));
    YAxes.push_back(std::make_unique<TAxis>(1, *this));
}

TGraphCore::~TGraphCore() {
    LeaveRing();
    while (!Objects.empty())
        Objects.pop_back();
    while (!XAxes.empty())
        XAxes.pop_back();
    while (!YAxes.empty())
        YAxes.pop_back();
}

void TGraphCore::LeaveRing() {
    // The member before us skips us.
    TGraphCore* before = this;
    while (before->SyncNext != this)
        before = before->SyncNext;
    before->SyncNext = SyncNext;
    SyncNext = this;
}

QRgb TGraphCore::WindowColour() const {
    return QGuiApplication::palette().color(QPalette::Window).rgb();
}

QFont TGraphCore::LabelFont() const {
    return QGuiApplication::font();
}

void TGraphCore::SetSize(int width, int height) {
    OffscreenWidth = std::max(width, 0);
    OffscreenHeight = std::max(height, 0);
}

void TGraphCore::Render(TPaintOrigin origin) {
    std::fill(HitMap.begin(), HitMap.end(), 0u);
    ExternalPaint = origin != TPaintOrigin::Graph;
    const int w = Width();
    const int h = Height();
    if (Bitmap.width() != w || Bitmap.height() != h) {
        Bitmap = QImage(w, h, QImage::Format_RGB32);
        const std::size_t cells = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0));
        if (HitMap.size() > 2 * cells) {
            HitMap.resize(cells);
            HitMap.shrink_to_fit();
        }
    }
    Bitmap.fill(BufferCanvas.ToRgb(Background));
    if (Vector) Vector->fillRect(QRect(0, 0, w, h), QColor(BufferCanvas.ToRgb(Background)));
    for (std::size_t i = 0; i < XAxes.size(); ++i)
        XAxes[i]->Draw();
    for (std::size_t i = 0; i < YAxes.size(); ++i)
        YAxes[i]->Draw();
    Capture = nullptr;
    // A vector paint draws every point as a shape of its own.
    const bool layered = !Vector && PointLayerMinRun > 0 && w > 0 && h > 0 && w <= TPointLayer::MaxSide &&
                         h <= TPointLayer::MaxSide;
    std::size_t layersUsed = 0;
    // Objects before this one were found to be no start of a long run.
    std::size_t looked = 0;
    for (std::size_t i = 0; i < Objects.size();) {
        if (layered && i >= looked) {
            const std::size_t end = PointRunEnd(i);
            looked = std::max(end, i + 1);
            if (end - i >= PointLayerMinRun) {
                if (PointLayers.size() <= layersUsed) PointLayers.push_back(std::make_unique<TPointLayer>());
                PointLayers[layersUsed++]->Paint(*this, std::span(Objects).subspan(i, end - i));
                i = end;
                continue;
            }
        }
        if (Objects[i]->Visible) {
            Painting = i + 1;
            Objects[i]->Paint();
            Painting = 0;
            // A polyline ends with its object; set pixels are drawn as one
            // image before the next shape.
            if (Objects[i]->PaintsPixels())
                PixelsPending = Vector != nullptr;
            else
                VectorShape();
        }
        ++i;
    }
    // Layers of runs that no longer exist are not kept (a layer checks all it
    // depends on, so one kept over paints without it stays right).
    if (layered) PointLayers.resize(layersUsed);
    if (Capture) {
        // Every pixel, so that every mouse event reaches the captured object
        // until the button is released, also over objects painted after it.
        ClaimAll(Capture);
    }
    if (ShowsFocus()) {
        const TColor brush = BufferCanvas.BrushColor;
        BufferCanvas.BrushColor = kFocusFrameColour;
        BufferCanvas.FrameRect(Bitmap.rect());
        BufferCanvas.BrushColor = brush;
    }
    if (Vector) VectorShape();
}

std::size_t TGraphCore::PointRunEnd(std::size_t first) const {
    // Exactly the class (a descendant may paint otherwise), on the first
    // axes (the layer keeps no axis per point).
    const TAxis* xAxis = XAxes.front().get();
    const TAxis* yAxis = YAxes.front().get();
    std::size_t end = first;
    while (end < Objects.size() && typeid(*Objects[end]) == typeid(TMovePoint) &&
           Objects[end]->XAxis == xAxis && Objects[end]->YAxis == yAxis)
        ++end;
    return end;
}

void TGraphCore::Redraw(TPaintOrigin origin) {
    Render(origin);
}

void TGraphCore::Repaint() {
    Render(TPaintOrigin::External);
}

const QImage& TGraphCore::PaintBitmap() {
    Render(TPaintOrigin::External);
    return Bitmap;
}

void TGraphCore::PaintOn(QPainter& painter) {
    painter.save();
    painter.setClipRect(QRect(0, 0, Width(), Height()), Qt::IntersectClip);
    Vector = &painter;
    PixelsPending = false;
    Polyline.clear();
    struct TGuard {
        TGraphCore& Graph;
        ~TGuard() {
            Graph.Vector->restore();
            Graph.Vector = nullptr;
        }
    } guard{*this};
    Render(TPaintOrigin::External);
}

void TGraphCore::VectorShape(bool continuingPolyline) {
    if (!Vector) return;
    if (!continuingPolyline && !Polyline.isEmpty()) {
        QPen pen(QColor(PolylineColour), 0);
        if (PolylineStyle == lsDashed) pen.setDashPattern({3, 3});
        if (PolylineStyle == lsDotted) pen.setDashPattern({1, 1});
        Vector->setPen(pen);
        Vector->setBrush(Qt::NoBrush);
        Vector->drawPolyline(Polyline);
        Polyline.clear();
    }
    if (PixelsPending) {
        // Everything so far is in the bitmap too; the image covers it.
        PixelsPending = false;
        Vector->drawImage(0, 0, Bitmap);
    }
}

// ---------------------------------------------------------------- hit map

TGraphCore::TRenderObj* TGraphCore::ObjectAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return nullptr;
    const std::size_t cell = std::size_t(x) + std::size_t(y) * std::size_t(Width());
    const std::uint32_t number = cell < HitMap.size() ? HitMap[cell] : 0;
    return number > 0 && number <= Objects.size() ? Objects[number - 1].get() : nullptr;
}

std::uint32_t TGraphCore::NumberOf(const TRenderObj* obj) const {
    // While an object paints, its claims come from itself.
    if (Painting > 0 && Painting <= Objects.size() && Objects[Painting - 1].get() == obj)
        return std::uint32_t(Painting);
    const auto found =
        std::find_if(Objects.begin(), Objects.end(),
                     [obj](const std::unique_ptr<TRenderObj>& owned) { return owned.get() == obj; });
    return found == Objects.end() ? 0 : std::uint32_t(found - Objects.begin() + 1);
}

void TGraphCore::SetObjectAt(int x, int y, TRenderObj* obj) {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    const std::size_t cell = std::size_t(x) + std::size_t(y) * std::size_t(Width());
    if (cell >= HitMap.size()) HitMap.resize(std::size_t(Width()) * std::size_t(Height()), 0u);
    HitMap[cell] = NumberOf(obj);
}

void TGraphCore::ClaimAll(TRenderObj* obj) {
    // The map keeps its length (it may be longer than the graph after a
    // shrink of the control).
    const std::size_t cells = std::size_t(std::max(Width(), 0)) * std::size_t(std::max(Height(), 0));
    if (HitMap.size() < cells) HitMap.resize(cells, 0u);
    std::fill_n(HitMap.begin(), cells, NumberOf(obj));
}

void TGraphCore::RenumberHits(const std::vector<std::uint32_t>& renumbered) {
    for (std::uint32_t& cell : HitMap)
        if (cell < renumbered.size()) cell = renumbered[cell];
}

void TGraphCore::RotateObjects(std::size_t first, std::size_t middle, std::size_t last) {
    if (!(first <= middle && middle <= last && last <= Objects.size()) || first == middle || middle == last)
        return;
    std::vector<std::uint32_t> renumbered(Objects.size() + 1);
    std::iota(renumbered.begin(), renumbered.end(), 0u);
    for (std::size_t i = first; i < last; ++i)
        renumbered[i + 1] = std::uint32_t((i < middle ? i + (last - middle) : i - (middle - first)) + 1);
    std::rotate(Objects.begin() + std::ptrdiff_t(first), Objects.begin() + std::ptrdiff_t(middle),
                Objects.begin() + std::ptrdiff_t(last));
    RenumberHits(renumbered);
}

std::unique_ptr<TGraphCore::TRenderObj> TGraphCore::Remove(TRenderObj* obj) {
    const auto found =
        std::find_if(Objects.begin(), Objects.end(),
                     [obj](const std::unique_ptr<TRenderObj>& owned) { return owned.get() == obj; });
    if (found == Objects.end()) return nullptr;
    const auto number = std::uint32_t(found - Objects.begin() + 1);
    std::unique_ptr<TRenderObj> removed = std::move(*found);
    Objects.erase(found);
    // Its cells are cleared, the later objects move down by one.
    std::vector<std::uint32_t> renumbered(Objects.size() + 2);
    std::iota(renumbered.begin(), renumbered.end(), 0u);
    renumbered[number] = 0;
    for (std::size_t n = number + 1; n < renumbered.size(); ++n)
        renumbered[n] = std::uint32_t(n - 1);
    RenumberHits(renumbered);
    removed->SetListening(false);
    if (Hover == obj) Hover = nullptr;
    if (Capture == obj) Capture = nullptr;
    removed->Graph = nullptr;
    return removed;
}

void TGraphCore::Remove(const std::vector<TRenderObj*>& objects) {
    if (objects.empty()) return;
    const std::unordered_set<TRenderObj*> gone(objects.begin(), objects.end());
    for (TRenderObj* obj : objects)
        if (obj->Listening && obj->Graph == this) obj->SetListening(false);
    if (Hover && gone.contains(Hover)) Hover = nullptr;
    if (Capture && gone.contains(Capture)) Capture = nullptr;
    // The cells of the removed objects are cleared, the others follow their
    // objects' new places.
    std::vector<std::uint32_t> renumbered(Objects.size() + 1, 0u);
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < Objects.size(); ++i)
        if (!gone.contains(Objects[i].get())) renumbered[i + 1] = ++kept;
    RenumberHits(renumbered);
    // Destroyed here, after every reference to them is gone.
    std::erase_if(Objects,
                  [&gone](const std::unique_ptr<TRenderObj>& owned) { return gone.contains(owned.get()); });
}

std::vector<TGraphCore::TRenderObj*> TGraphCore::RenderObjects() const {
    std::vector<TRenderObj*> objects;
    objects.reserve(Objects.size());
    for (const std::unique_ptr<TRenderObj>& object : Objects)
        objects.push_back(object.get());
    return objects;
}

// ---------------------------------------------------------------- pen

void TGraphCore::MoveTo(int x, int y) {
    LastX = x;
    LastY = y;
}

void TGraphCore::LineTo(int x, int y, TLineStyle style) {
    const int c = LastX;
    const int d = LastY;
    MoveTo(x, y);
    if (!Bitmap.isNull()) {
        const QRgb rgb = BufferCanvas.ToRgb(BufferCanvas.PenColor);
        if (Vector) {
            // Consecutive pieces of one colour and style form one polyline.
            const bool continuing = !Polyline.isEmpty() && Polyline.last() == PixelCentre(c, d) &&
                                    PolylineColour == rgb && PolylineStyle == style;
            VectorShape(continuing);
            if (Polyline.isEmpty()) {
                Polyline << PixelCentre(c, d);
                PolylineColour = rgb;
                PolylineStyle = style;
            }
            Polyline << PixelCentre(x, y);
        }
        uchar* bits = Bitmap.bits();
        const qsizetype stride = Bitmap.bytesPerLine();
        WalkLine(c, d, x, y, Bitmap.width(), Bitmap.height(), [&](int px, int py, bool inside) {
            const bool admit = style == lsDashed   ? (PatternCounter / 3) % 2 == 0
                               : style == lsDotted ? PatternCounter % 2 == 0
                                                   : true;
            if (admit && inside) reinterpret_cast<QRgb*>(bits + py * stride)[px] = rgb;
            ++PatternCounter;
        });
    }
    if (PatternCounter > kPatternCounterLimit) PatternCounter = 0;
}

// ---------------------------------------------------------------- synchronisation

void TGraphCore::SyncWith(TGraphCore* other, TSyncFlags flags) {
    if (other == this) throw Exception("Cannot sync with self!");
    if (SyncNext != this) throw Exception("Object is already synchronized!");
    SyncFlags = flags;
    other->SyncFlags |= flags;
    SyncNext = other->SyncNext;
    other->SyncNext = this;
    SyncFrom(this, other);
}

void TGraphCore::SyncFrom(TGraphCore* g, TGraphCore* source) {
    // Syncing keeps the copied range changes from starting propagations of
    // their own; the walk ends when it is back at the source.
    for (; g != source; g = g->SyncNext) {
        g->Syncing = true;
        const auto copy = [](std::vector<std::unique_ptr<TAxis>>& to,
                             const std::vector<std::unique_ptr<TAxis>>& from) {
            for (std::size_t i = 0; i < to.size() && i < from.size(); ++i) {
                to[i]->SetMin(from[i]->Min);
                to[i]->SetMax(from[i]->Max);
            }
        };
        if (g->SyncFlags & syncX) copy(g->XAxes, source->XAxes);
        if (g->SyncFlags & syncY) copy(g->YAxes, source->YAxes);
        g->Invalidate();
        g->Syncing = false;
    }
}

// ---------------------------------------------------------------- number helpers

int TGraphCore::SafeRound(Extended x) {
    if (std::isnan(x) || x > kIntLimit) return int(kIntLimit);
    if (x < -kIntLimit) return -int(kIntLimit);
    return int(std::nearbyint(x)); // the default rounding mode: ties to even
}

QString TGraphCore::FormatSI(Extended v, int digits) {
    if (digits == 255) digits = DefaultDigits;
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    if (v == 0) return QStringLiteral("0");
    // The general format with the user's separator (numbertext.h).
    const auto general = [digits](Extended quotient) {
        return QString::fromStdString(NumberText::Shown(quotient, digits));
    };
    for (const TSIPrefix& prefix : kSIPrefixes) {
        const Extended quotient = v / prefix.Divisor;
        if (std::fabs(quotient) < 1000) return general(quotient) + QString::fromUtf16(prefix.Letter);
    }
    return general(v);
}

void TGraphCore::TickSpacing(unsigned n, double min, double max, double& start, double& step) {
    if (max == min) max = min + 1;
    const double range = std::fabs(max - min);
    // A NaN or infinite range has no ticks; its candidate loop would not end.
    if (!std::isfinite(range) || !(range > 0)) {
        start = std::numeric_limits<double>::quiet_NaN();
        step = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const int e = int(std::floor(std::log10(range))) + 1;
    step = 2 * PowerOfTen(e);
    // Candidates 10^e, 5*10^(e-1), 2*10^(e-1), 10^(e-1), ... down to the
    // first with which n ticks no longer span the range.
    int digit = 2;
    int exponent = e;
    for (;;) {
        if (digit == 5) {
            digit = 2;
        } else if (digit == 2) {
            digit = 1;
        } else {
            digit = 5;
            --exponent;
        }
        const double candidate = digit * PowerOfTen(exponent);
        const double span = n * candidate;
        if (!(span >= range) && !std::isunordered(span, range)) break;
        step = candidate;
        start = std::ceil(min / candidate) * candidate;
    }
}

Extended TGraphCore::TickValue(double start, double step, unsigned i) {
    return (std::nearbyint(Extended(start) / step) + i) * Extended(step);
}

QString TGraphCore::TickLabel(Extended v, double step) {
    if (std::fabs(v) < step * 0.5) return QStringLiteral("0");
    // Digits from the value's leading digit down to the step's, and at least
    // the three that an SI quotient below 1000 may need before its point.
    const int digits =
        int(std::floor(std::log10(std::fabs(double(v))))) - int(std::floor(std::log10(step))) + 1;
    return FormatSI(v, std::clamp(digits, 3, std::max(DefaultDigits, 3)));
}

// ---------------------------------------------------------------- TAxis

TGraphCore::TAxis::TAxis(int orientation, TGraphCore& graph) : Graph(&graph), Orientation(orientation) {
    SetMin(-1);
    SetMax(1);
}

void TGraphCore::TAxis::SetMin(Extended v) {
    Min = v;
    if (Min >= Max) Max = Min + 1;
    SyncRing();
}

void TGraphCore::TAxis::SetMax(Extended v) {
    Max = v;
    if (Min >= Max) Min = Max - 1;
    SyncRing();
}

void TGraphCore::TAxis::SyncRing() {
    // The family of an axis is the flag bit numbered by its orientation
    // (syncX for 0, syncY for 1); other orientations belong to no family.
    const bool shared = Orientation >= 0 && Orientation < 32 && (Graph->SyncFlags & (1u << Orientation));
    if (!Graph->Syncing && shared) TGraphCore::SyncFrom(Graph->SyncNext, Graph);
}

int TGraphCore::TAxis::ValueToPixel(Extended v) const {
    const Extended t = (v - Min) / (Max - Min);
    return IsVertical() ? SafeRound((1 - t) * Graph->Height()) : SafeRound(t * Graph->Width());
}

Extended TGraphCore::TAxis::PixelToValue(int p) const {
    const int w = Graph->Width();
    const int h = Graph->Height();
    if (w == 0 || h == 0) return 0;
    const Extended t = IsVertical() ? 1 - Extended(p) / h : Extended(p) / w;
    return t * (Max - Min) + Min;
}

void TGraphCore::TAxis::Draw() {
    if (!Visible || Min >= Max) return;
    DataMin = 1e23L;
    DataMax = -1e23L;
    TCanvas& canvas = Graph->BufferCanvas;
    canvas.PenColor = Colour;
    canvas.FontColor = Colour;
    canvas.BrushColor = Graph->Background;
    const int w = Graph->Width();
    const int h = Graph->Height();
    double start = double(Min);
    double step = 0;
    if (IsVertical()) {
        const int pos = std::max(0, std::min(Graph->XAxes[0]->ValueToPixel(Cross), w - 1));
        int lx = pos + 1;
        int flip = 0;
        if (lx + kLabelRoom > w) {
            flip = 1;
            lx = w - 1;
        }
        const unsigned n = unsigned(std::max(h, 0) / kPixelsPerTick);
        TickSpacing(n, double(Min), double(Max), start, step);
        for (unsigned i = 0; i < n && std::isfinite(step); ++i) {
            const Extended v = TickValue(start, step, i);
            const int py = ValueToPixel(v);
            const QString text = TickLabel(v, step);
            canvas.TextOut(lx - ByteLength(text) * flip * kCharWidth, py - 1, text);
            canvas.Line(lx - kTickHalfLength, py, lx + kTickHalfLength, py);
        }
        canvas.Line(lx, 0, lx, h);
        if (!Caption.isEmpty()) canvas.TextOut(lx - flip * ByteLength(Caption) * kCharWidth, 0, Caption);
    } else {
        const int pos = std::max(0, std::min(Graph->YAxes[0]->ValueToPixel(Cross), h - 1));
        const int ly = pos + 1 + kLineHeight > h ? h - kLineHeight : pos + 1;
        const unsigned n = unsigned(std::max(w, 0) / kPixelsPerTick);
        TickSpacing(n, double(Min), double(Max), start, step);
        for (unsigned i = 0; i < n && std::isfinite(step); ++i) {
            const Extended v = TickValue(start, step, i);
            const int px = ValueToPixel(v);
            canvas.TextOut(px + 1, ly, TickLabel(v, step));
            canvas.Line(px, pos + kTickHalfLength, px, pos - kTickHalfLength);
        }
        canvas.Line(0, pos, w, pos);
    }
}

// ---------------------------------------------------------------- TRenderObj

TGraphCore::TRenderObj::TRenderObj(TGraphCore* graph)
    : Graph(graph), XAxis(graph->XAxes[0].get()), YAxis(graph->YAxes[0].get()) {}

TGraphCore::TRenderObj::~TRenderObj() {
    SetListening(false);
}

void TGraphCore::TRenderObj::MouseEvent(TGraphMouseKind, int, int) {}

void TGraphCore::TRenderObj::GlobalMouseEvent(TGraphMouseKind, int, int) {}

void TGraphCore::TRenderObj::SetListening(bool b) {
    if (b == Listening || !Graph) return;
    Listening = b;
    auto& listeners = Graph->Listeners;
    if (b) {
        listeners.push_back(this);
    } else {
        const auto found = std::find(listeners.begin(), listeners.end(), this);
        if (found != listeners.end()) listeners.erase(found);
    }
}

// ---------------------------------------------------------------- TBar

TGraphCore::TBar::TBar(TGraphCore* graph, int orientation) : TRenderObj(graph), Orientation(orientation) {
    SetPosition(0);
}

void TGraphCore::TBar::SetPosition(Extended v) {
    Position = v;
}

void TGraphCore::TBar::Paint() {
    if (Orientation == 1) {
        const int px = XAxis->ValueToPixel(Position);
        Graph->MoveTo(px, 0);
        Graph->LineTo(px, Graph->Height(), Style);
    } else {
        const int py = YAxis->ValueToPixel(Position);
        Graph->MoveTo(0, py);
        Graph->LineTo(Graph->Width(), py, Style);
    }
}

void TGraphCore::TBar::GlobalMouseEvent(TGraphMouseKind kind, int x, int y) {
    if (!FollowClick || kind != gmDown) return;
    SetPosition(Orientation == 1 ? XAxis->PixelToValue(x) : YAxis->PixelToValue(y));
    Graph->Redraw(TPaintOrigin::External);
}

// ---------------------------------------------------------------- TMovePoint

TGraphCore::TMovePoint::THandler::THandler(const THandler& other) noexcept : Node(other.Node) {
    if (Node) Node->Count.fetch_add(1, std::memory_order_relaxed);
}

TGraphCore::TMovePoint::THandler& TGraphCore::TMovePoint::THandler::operator=(THandler other) noexcept {
    std::swap(Node, other.Node);
    return *this;
}

TGraphCore::TMovePoint::THandler::~THandler() {
    if (Node && Node->Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete Node;
}

TGraphCore::TMovePoint::TMovePoint(TGraphCore* graph) : TRenderObj(graph) {}

void* TGraphCore::TMovePoint::operator new(std::size_t size) {
    return size == TPointStore::SlotBytes ? TPointStore::Instance().Allocate() : ::operator new(size);
}

void TGraphCore::TMovePoint::operator delete(void* memory, std::size_t size) noexcept {
    if (!memory) return;
    if (size == TPointStore::SlotBytes)
        TPointStore::Instance().Free(memory);
    else
        ::operator delete(memory, size);
}

static_assert(sizeof(TGraphCore::TMovePoint) <= 96, "a graph may hold 10^5 points");

void TGraphCore::TMovePoint::SetX(Extended v) {
    X = v;
    if (OnMove) OnMove(this);
    if (!Dragging && Graph) Graph->Repaint();
}

void TGraphCore::TMovePoint::SetY(Extended v) {
    Y = v;
    if (OnMove) OnMove(this);
    if (!Dragging && Graph) Graph->Repaint();
}

void TGraphCore::TMovePoint::SetPosition(Extended x, Extended y) {
    X = x;
    Y = y;
    if (OnMove) OnMove(this);
    if (!Dragging && Graph) Graph->Repaint();
}

void TGraphCore::TMovePoint::Paint() {
    TCanvas& canvas = Graph->BufferCanvas;
    canvas.PenColor = Hover ? HoverColour : Colour;
    if (Hidden == 0) {
        canvas.BrushColor = Hollow ? Graph->Background : canvas.PenColor;
        const int px = XAxis->ValueToPixel(X);
        const int py = YAxis->ValueToPixel(Y);
        const int r = Radius;
        // Far-away points are clamped to +-2^31; keep their box arithmetic
        // from overflowing and skip what cannot reach the graph.
        const auto reaches = [r](int p, int size) {
            return std::int64_t(p) + r >= 0 && std::int64_t(p) - r < size;
        };
        if (reaches(px, Graph->Width()) && reaches(py, Graph->Height())) {
            canvas.Ellipse(px - r, py - r, px + r, py + r);
            if (Movable)
                for (int i = -r; i <= r; ++i)
                    for (int j = -r; j <= r; ++j)
                        if (i * i + j * j < r * r) Graph->SetObjectAt(px + i, py + j, this);
        }
    }
    if (Dragging) Graph->Capture = this;
    canvas.PenColor = 0;
}

void TGraphCore::TMovePoint::MouseEvent(TGraphMouseKind kind, int x, int y) {
    const bool h = kind != gmLeave;
    if (h != Hover) {
        Hover = h;
        Graph->Repaint();
    }
    switch (kind) {
    case gmMove:
        if (Dragging) {
            // One report of both coordinates: one store and one rebuild by
            // the owner, and x rounded to its pixel once.
            SetPosition(XAxis->PixelToValue(x), YAxis->PixelToValue(y));
            if (Graph) Graph->Repaint();
        }
        break;
    case gmDown:
        Dragging = true;
        // At once, not from the next paint: the next move may be over a
        // point painted after this one.
        Graph->Capture = this;
        break;
    case gmUp:
        if (Dragging) {
            Dragging = false;
            if (Graph->Capture == this) Graph->Capture = nullptr;
            Graph->Repaint();
        }
        break;
    case gmLeave:
        break;
    }
}

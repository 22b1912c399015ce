// The drawing core of a graph: a two-dimensional value space shown through
// horizontal and vertical axes, render objects painted into an off-screen
// 32-bit image, a per-pixel hit map and a synchronisation ring of axis ranges.
// It needs QtGui only: the graph control (TGraph2D) shows it on screen, and the
// command line paints it offscreen into a PNG or an SVG with the same code. A
// graph made as TGraphCore has the size given by SetSize; the control
// overrides the size, colours and font with its widget's. One thread at a time.
#pragma once

#include "numeric/multidim.h"

#include <QFont>
#include <QImage>
#include <QPolygonF>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QPainter;
class TPointLayer;

// A canvas colour: red in bits 0-7, green in 8-15, blue in 16-23 (0xFF0000 is
// blue). A value with the top bit set names a system colour instead.
using TColor = std::uint32_t;

// Who asked for a paint: the graph's own paint event (samples may be reused)
// or anyone else (everything is sampled anew).
enum class TPaintOrigin { Graph, External };

// Kind of a mouse event handed to render objects.
enum TGraphMouseKind { gmMove = 0, gmDown = 1, gmUp = 2, gmLeave = 3 };

// Pattern of TGraph2D::LineTo.
enum TLineStyle { lsSolid = 0, lsDashed = 1, lsDotted = 2 };

// The axis families a graph shares with its synchronisation ring.
using TSyncFlags = std::uint32_t;
inline constexpr TSyncFlags syncX = 1u << 0;
inline constexpr TSyncFlags syncY = 1u << 1;

// Significant digits of TGraph2D::FormatSI when none are given.
inline int DefaultDigits = 15;

// One sample of a function curve.
struct TFloatPoint {
    Extended X;
    Extended Y;
};
// The samples of one curve, element j belonging to pixel column j.
using TFunctionBuff = std::vector<TFloatPoint>;

class TGraphCore;

// Drawing state and primitives on a graph's off-screen image. Pen, brush and
// font colours stay set from one user to the next. Every primitive clips to the
// image; nothing is drawn on an empty image. While the graph paints onto a
// vector device as well, every primitive is also drawn there.
class TCanvas {
public:
    TCanvas(QImage& image, TGraphCore& owner) : Image(image), Owner(owner) {}

    TColor PenColor = 0;
    TColor BrushColor = 0xFFFFFF;
    TColor FontColor = 0;

    // The image pixel for a canvas colour; system colours become the owner's
    // window colour.
    QRgb ToRgb(TColor colour) const;

    void FillRect(const QRect& rect);
    // A one-pixel frame along the inside of rect in the brush colour.
    void FrameRect(const QRect& rect);
    // A solid line in the pen colour from (x1, y1) towards (x2, y2); the end
    // pixel is not drawn.
    void Line(int x1, int y1, int x2, int y2);
    // A filled ellipse (brush) with an outline (pen) in the bounding box from
    // (x1, y1) to (x2, y2).
    void Ellipse(int x1, int y1, int x2, int y2);
    // Text in the font colour on an opaque brush-coloured box, top-left at (x, y).
    void TextOut(int x, int y, const QString& text);
    void SetPixel(int x, int y, TColor colour);
    QRgb Pixel(int x, int y) const;
    // Copies source onto the image with its top-left corner at (x, y).
    void Draw(int x, int y, const QImage& source);

private:
    QImage& Image;
    TGraphCore& Owner;
};

class TGraphCore {
public:
    class TAxis;
    class TRenderObj;
    class TBar;
    class TMovePoint;

    TGraphCore();
    virtual ~TGraphCore();
    TGraphCore(const TGraphCore&) = delete;
    TGraphCore& operator=(const TGraphCore&) = delete;

    // Size in pixels, window colour (of system colour references) and label
    // font; offscreen: SetSize's size, the application's palette and font.
    virtual int Width() const { return OffscreenWidth; }
    virtual int Height() const { return OffscreenHeight; }
    virtual QRgb WindowColour() const;
    virtual QFont LabelFont() const;
    // Whether the paint frames the graph to show keyboard focus.
    virtual bool ShowsFocus() const { return false; }
    void SetSize(int width, int height);

    // Paints axes and render objects into Bitmap (and shows the result where
    // there is a screen).
    virtual void Redraw(TPaintOrigin origin = TPaintOrigin::External);
    // Paints at once.
    virtual void Repaint();
    // Paints at the next paint event (offscreen: at the next Redraw).
    virtual void Invalidate() {}

    // Paints everything anew into Bitmap (as for any other caller than the
    // graph's own paint event) and returns it; nothing is shown.
    const QImage& PaintBitmap();
    // Paints everything anew onto painter, whose device has the graph's size
    // (or is translated and clipped to it): lines, points and labels as
    // vector shapes, objects that set pixels themselves as images. Bitmap
    // holds the same picture afterwards.
    void PaintOn(QPainter& painter);

    // Hit map: the render object that owns pixel (x, y) in the last paint.
    TRenderObj* ObjectAt(int x, int y) const;
    void SetObjectAt(int x, int y, TRenderObj* obj);
    // Every pixel of the graph to obj (a longer map keeps its length).
    void ClaimAll(TRenderObj* obj);
    // The number the hit map holds for obj: its place in Objects plus one,
    // 0 when it is not the graph's.
    std::uint32_t NumberOf(const TRenderObj* obj) const;
    // Objects[middle, last) move before Objects[first], as std::rotate moves
    // them; the hit map keeps naming the same owners.
    void RotateObjects(std::size_t first, std::size_t middle, std::size_t last);

    // Render objects belong to the graph. Add creates one, constructed with
    // (this graph, args...), at the end of the paint order and returns a
    // handle that stays valid until the object is removed or the graph is
    // destroyed. Remove takes an object out of the graph (paint order, hit
    // map, hover, listeners) and hands it back; dropping the result destroys
    // it. Null when the object is not the graph's.
    template <class T, class... Args> T* Add(Args&&... args) {
        auto object = std::make_unique<T>(this, std::forward<Args>(args)...);
        T* handle = object.get();
        Objects.push_back(std::move(object));
        return handle;
    }
    std::unique_ptr<TRenderObj> Remove(TRenderObj* obj);
    // Removes and destroys several objects at once, in time linear in the
    // graph's objects and pixels (objects not the graph's are skipped).
    void Remove(const std::vector<TRenderObj*>& objects);
    // The render objects in paint order.
    std::vector<TRenderObj*> RenderObjects() const;

    // Pen of the patterned lines: LineTo draws from the pen position towards
    // (x, y) in the canvas's pen colour, without the end pixel.
    void MoveTo(int x, int y);
    void LineTo(int x, int y, TLineStyle style);

    // Joins this graph (which must be alone) to other's ring, sharing the
    // axis families in flags, and takes over other's ranges.
    void SyncWith(TGraphCore* other, TSyncFlags flags);
    // Copies source's ranges into every member from g on around the ring.
    static void SyncFrom(TGraphCore* g, TGraphCore* source);

    // x rounded to the nearest integer (ties to even), saturated at
    // +-2147483647; NaN gives 2147483647.
    static int SafeRound(Extended x);
    // v with an SI prefix letter, in the general format with `digits`
    // significant digits (255: DefaultDigits) and the user's decimal
    // separator (NumberText::Shown); the quotient in Extended, as v is.
    static QString FormatSI(Extended v, int digits = 255);
    // The smallest 1-2-5 step with which n ticks span min..max, and the first
    // multiple of it not below min. start is left alone when n is 0; a NaN or
    // infinite range gives NaN for both.
    static void TickSpacing(unsigned n, double min, double max, double& start, double& step);
    // Tick i of a spacing: an exact multiple of step (the multiple of start
    // plus i), so no rounding residue of repeated additions shows.
    static Extended TickValue(double start, double step, unsigned i);
    // The label of a tick value: "0" at zero, else FormatSI with the digits
    // that the step needs ("-100m", not "-99.9999999999999m").
    static QString TickLabel(Extended v, double step);

    // Fields. The graph owns its axes and its render objects (destroyed last
    // added first).
    int LastX = 0, LastY = 0;
    int PatternCounter = 0;
    // Per pixel the NumberOf its owner (0: none): 4 bytes a pixel, not a pointer's 8.
    std::vector<std::uint32_t> HitMap;
    // The object that gets every mouse event and every pixel of the hit map
    // after a paint (a point being dragged), whatever was painted after it;
    // set by its press and while painting.
    TRenderObj* Capture = nullptr;
    TRenderObj* Hover = nullptr;
    std::vector<std::unique_ptr<TRenderObj>> Objects;
    bool Syncing = false;
    TGraphCore* SyncNext = this;
    TSyncFlags SyncFlags = 0;
    // Format_RGB32: code that writes pixels straight into its rows stores
    // 0xFFRRGGBB (the top byte set).
    QImage Bitmap;
    bool ExternalPaint = false;
    std::vector<TRenderObj*> Listeners;
    // A system colour reference: shown as the window colour.
    TColor Background = 0xFFFFAA00;
    std::vector<std::unique_ptr<TAxis>> XAxes;
    std::vector<std::unique_ptr<TAxis>> YAxes;
    TCanvas BufferCanvas{Bitmap, *this};

    // The vector device of PaintOn while it paints, else null. Canvas
    // primitives call VectorShape before they draw there.
    QPainter* Vector = nullptr;
    // Ends the polyline being collected (unless continuing it) and shows the
    // pixels that objects set since the last shape, so that the vector
    // picture keeps the paint order.
    void VectorShape(bool continuingPolyline = false);

    // Runs of at least this many consecutive draggable points (of exactly
    // that class, on the first axes) are painted through a cached layer that
    // repaints only around the points that changed since the last paint; 0
    // never does. The pixels and the hit map are the same either way.
    std::size_t PointLayerMinRun = 64;

protected:
    // Everything of a paint but showing it.
    void Render(TPaintOrigin origin);
    // Leaves the synchronisation ring.
    void LeaveRing();

private:
    // Renumbers the hit map: old number n becomes renumbered[n].
    void RenumberHits(const std::vector<std::uint32_t>& renumbered);

    int OffscreenWidth = 0, OffscreenHeight = 0;
    // NumberOf the object whose Paint runs (0 between them): its claims need no search.
    std::size_t Painting = 0;
    // Vector paint: pixels set by a PaintsPixels object not yet drawn, and
    // the polyline of LineTo calls being collected with its colour and style.
    bool PixelsPending = false;
    QPolygonF Polyline;
    QRgb PolylineColour = 0;
    TLineStyle PolylineStyle = lsSolid;
    // The cached layers of the runs of points, in paint order.
    std::vector<std::unique_ptr<TPointLayer>> PointLayers;
    // The end of the run of plain draggable points that starts at object first.
    std::size_t PointRunEnd(std::size_t first) const;
};

// One axis of a graph: the visible range Min < Max and its pixel mapping.
class TGraphCore::TAxis {
public:
    // Orientation 1 is vertical (y), anything else horizontal (x). Does not
    // add itself to the graph; TGraphCore appends its axes.
    TAxis(int orientation, TGraphCore& graph);

    void SetMin(Extended v);
    void SetMax(Extended v);
    int ValueToPixel(Extended v) const;
    Extended PixelToValue(int p) const;
    // Axis line, ticks and labels into the graph's canvas.
    void Draw();

    bool IsVertical() const { return Orientation == 1; }

    TGraphCore* Graph;
    Extended Min = 0, Max = 0;
    // Extremes of the curve values plotted against the axis in this paint.
    Extended DataMin = 1e23L, DataMax = -1e23L;
    Extended DragMin = 0;
    TColor Colour = 0;
    Extended Cross = 0;
    int Orientation;
    QString Caption;
    // A hidden axis draws nothing; its range still maps its objects.
    bool Visible = true;

private:
    void SyncRing();
};

// Base of everything a graph draws besides its axes. Made through
// TGraphCore::Add, owned by the graph, given back by TGraph2D::Remove.
class TGraphCore::TRenderObj {
public:
    explicit TRenderObj(TGraphCore* graph);
    virtual ~TRenderObj();
    TRenderObj(const TRenderObj&) = delete;
    TRenderObj& operator=(const TRenderObj&) = delete;

    // Draws into Graph->BufferCanvas and claims hit-map pixels.
    virtual void Paint() = 0;
    // True for objects that write the bitmap's pixels themselves rather than
    // through the canvas: a vector paint takes their result as an image.
    virtual bool PaintsPixels() const { return false; }
    // An event over one of the object's hit-map pixels, or gmLeave.
    virtual void MouseEvent(TGraphMouseKind kind, int x, int y);
    // Any mouse event of the graph, while Listening.
    virtual void GlobalMouseEvent(TGraphMouseKind kind, int x, int y);
    void SetListening(bool b);

    // The flags last, so that a descendant's small fields fill the rest of
    // their word.
    TGraphCore* Graph;
    TAxis* XAxis;
    TAxis* YAxis;
    bool Listening = false;
    bool Visible = true;
};

// A line across the whole graph: vertical at x = Position (Orientation 1) or
// horizontal at y = Position. Draws in the pen colour the canvas has.
class TGraphCore::TBar : public TRenderObj {
public:
    TBar(TGraphCore* graph, int orientation);

    void SetPosition(Extended v);
    void Paint() override;
    void GlobalMouseEvent(TGraphMouseKind kind, int x, int y) override;

    bool FollowClick = false;
    Extended Position = 0;
    int Orientation;
    TLineStyle Style = lsSolid;
};

// A filled circle at (X, Y) that the user can drag when Movable; reports its
// moves through OnMove (a drag step once, with both coordinates). Kept small (96 bytes, no allocator
// header), as a graph may hold 10^5 of them: the fields are ordered to leave
// no gaps, and points of one owner share one handler.
class TGraphCore::TMovePoint : public TRenderObj {
public:
    // A handler of moves. Copies share one callable (a pointer each), so the
    // points of one owner do not each hold a callable.
    class THandler {
    public:
        using TCallable = std::function<void(TMovePoint*)>;

        THandler() = default;
        THandler(std::nullptr_t) {}
        template <class F>
        requires(!std::is_same_v<std::decay_t<F>, THandler> && std::is_invocable_v<F&, TMovePoint*>)
            THandler(F&& callable)
            : Node(new TNode{1, TCallable(std::forward<F>(callable))}) {}
        THandler(const THandler& other) noexcept;
        THandler(THandler&& other) noexcept : Node(std::exchange(other.Node, nullptr)) {}
        THandler& operator=(THandler other) noexcept;
        ~THandler();

        explicit operator bool() const { return Node && Node->Call; }
        // Raises std::bad_function_call when empty, as std::function does.
        void operator()(TMovePoint* point) const {
            if (!Node) throw std::bad_function_call();
            Node->Call(point);
        }

    private:
        struct TNode {
            std::atomic<std::size_t> Count;
            TCallable Call;
        };
        TNode* Node = nullptr;
    };

    explicit TMovePoint(TGraphCore* graph);

    // Points live in shared blocks of memory: no allocator header per point
    // (a class derived from this one is allocated as usual).
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // Each sets one coordinate and reports the move.
    virtual void SetX(Extended v);
    virtual void SetY(Extended v);
    // Sets both coordinates and reports the move once (a drag step).
    void SetPosition(Extended x, Extended y);
    void Paint() override;
    void MouseEvent(TGraphMouseKind kind, int x, int y) override;

    bool Dragging = false;
    bool Hover = false;
    bool Movable = false;
    // Drawn as a ring in the graph's background colour: a point whose value
    // is not used.
    bool Hollow = false;
    std::uint8_t Radius = 4;
    TColor Colour = 0;
    TColor HoverColour = 0xFF0000;
    Extended X = 0, Y = 0;
    std::int32_t Hidden = 0;
    // A number for the owner (its row, say); the graph does not use it.
    std::uint32_t Tag = 0;
    THandler OnMove;
};

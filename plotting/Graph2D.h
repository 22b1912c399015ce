// The plotting control: a panel that shows a two-dimensional value space through
// horizontal and vertical axes, paints its render objects into an off-screen
// 32-bit image that is copied to the screen once per paint, keeps a per-pixel
// hit map for mouse events, pans and zooms by mouse and keys, and can share its
// axis ranges with other graphs (a synchronisation ring). User-interface thread
// only; knows nothing of tabs or of what the functions it draws compute.
#pragma once

#include "multidim.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QTimer;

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

class TGraph2D;

// Drawing state and primitives on a graph's off-screen image. Pen, brush and
// font colours stay set from one user to the next. Every primitive clips to the
// image; nothing is drawn on an empty image.
class TCanvas {
public:
    TCanvas(QImage& image, const QWidget& owner) : Image(image), Owner(owner) {}

    TColor PenColor = 0;
    TColor BrushColor = 0xFFFFFF;
    TColor FontColor = 0;

    // The image pixel for a canvas colour; system colours become the window
    // colour of the owner's palette.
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
    const QWidget& Owner;
};

class TGraph2D : public QWidget {
    Q_OBJECT

public:
    class TAxis;
    class TRenderObj;
    class TBar;
    class TMovePoint;

    // Use NewGraph; the graph belongs to owner (its Qt parent).
    explicit TGraph2D(QWidget* owner = nullptr);
    ~TGraph2D() override;

    // Creates the graph class of the program (a TPaintableGraph) owned by owner.
    static TGraph2D* NewGraph(QWidget* owner);

    // Paints axes and render objects into Bitmap and shows the result.
    void Redraw(TPaintOrigin origin = TPaintOrigin::External);
    // Paints at once (when the graph is visible).
    void Repaint();
    // Paints at the next paint event.
    void Invalidate();

    // Hit map: the render object that owns pixel (x, y) in the last paint.
    TRenderObj* ObjectAt(int x, int y) const;
    void SetObjectAt(int x, int y, TRenderObj* obj);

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
    void SyncWith(TGraph2D* other, TSyncFlags flags);
    // Copies source's ranges into every member from g on around the ring.
    static void SyncFrom(TGraph2D* g, TGraph2D* source);

    // Mouse and keyboard handling in graph pixels; the Qt events end here.
    // Keys are Qt key codes: the arrows pan and zoom on the key timer.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    void MouseWheel(int delta, int px, int py);
    void KeyDown(int key, Qt::KeyboardModifiers shift);
    void KeyUp(int key, Qt::KeyboardModifiers shift);
    void KeyTimerTick();

signals:
    // The user asked for the view of the data: the Home key, or a double-click
    // where no render object is.
    void FitRequested();

public:
    // x rounded to the nearest integer (ties to even), saturated at
    // +-2147483647; NaN gives 2147483647.
    static int SafeRound(Extended x);
    // v with an SI prefix letter, in the general format with `digits`
    // significant digits (255: DefaultDigits) and the system's decimal separator.
    static QString FormatSI(double v, int digits = 255);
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

    // Fields. The graph owns its axes, its render objects (destroyed last
    // added first) and its timer and focus edit (Qt children).
    bool RightHeld = false, LeftHeld = false, UpHeld = false, DownHeld = false;
    Qt::KeyboardModifiers KeyShift;
    QTimer* KeyTimer = nullptr;
    int LastX = 0, LastY = 0;
    bool Dragging = false;
    int DragStartX = 0, DragStartY = 0;
    int PatternCounter = 0;
    std::vector<TRenderObj*> HitMap;
    // The object that gets every mouse event and every pixel of the hit map
    // after a paint (a point being dragged), whatever was painted after it;
    // set by its press and while painting.
    TRenderObj* Capture = nullptr;
    TRenderObj* Hover = nullptr;
    QLineEdit* FocusEdit = nullptr;
    std::vector<std::unique_ptr<TRenderObj>> Objects;
    bool Syncing = false;
    TGraph2D* SyncNext = this;
    TSyncFlags SyncFlags = 0;
    // Format_RGB32: code that writes pixels straight into its rows stores
    // 0xFFRRGGBB (the top byte set).
    QImage Bitmap;
    bool ExternalPaint = false;
    std::vector<TRenderObj*> Listeners;
    // A system colour reference: shown as the palette's window colour.
    TColor Background = 0xFFFFAA00;
    std::vector<std::unique_ptr<TAxis>> XAxes;
    std::vector<std::unique_ptr<TAxis>> YAxes;
    TCanvas BufferCanvas{Bitmap, *this};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The held flag of an arrow key, or nullptr for other keys.
    bool* HeldFlag(int key);
    // Everything of a paint but the copy to the screen.
    void Render(TPaintOrigin origin);

    bool InPaintEvent = false;
    // Bitmap holds a picture painted outside a paint event, not yet shown.
    bool PendingCopy = false;
};

// The class every graph of the program is made as.
class TPaintableGraph : public TGraph2D {
    Q_OBJECT

public:
    using TGraph2D::TGraph2D;
};

// One axis of a graph: the visible range Min < Max and its pixel mapping.
class TGraph2D::TAxis {
public:
    // Orientation 1 is vertical (y), anything else horizontal (x). Does not
    // add itself to the graph; TGraph2D appends its axes.
    TAxis(int orientation, TGraph2D& graph);

    void SetMin(Extended v);
    void SetMax(Extended v);
    int ValueToPixel(Extended v) const;
    Extended PixelToValue(int p) const;
    // Axis line, ticks and labels into the graph's canvas.
    void Draw();

    bool IsVertical() const { return Orientation == 1; }

    TGraph2D* Graph;
    Extended Min = 0, Max = 0;
    // Extremes of the curve values plotted against the axis in this paint.
    Extended DataMin = 1e23L, DataMax = -1e23L;
    Extended DragMin = 0;
    TColor Colour = 0;
    Extended Cross = 0;
    int Orientation;
    QString Caption;

private:
    void SyncRing();
};

// Base of everything a graph draws besides its axes. Made through
// TGraph2D::Add, owned by the graph, given back by TGraph2D::Remove.
class TGraph2D::TRenderObj {
public:
    explicit TRenderObj(TGraph2D* graph);
    virtual ~TRenderObj();
    TRenderObj(const TRenderObj&) = delete;
    TRenderObj& operator=(const TRenderObj&) = delete;

    // Draws into Graph->BufferCanvas and claims hit-map pixels.
    virtual void Paint() = 0;
    // An event over one of the object's hit-map pixels, or gmLeave.
    virtual void MouseEvent(TGraphMouseKind kind, int x, int y);
    // Any mouse event of the graph, while Listening.
    virtual void GlobalMouseEvent(TGraphMouseKind kind, int x, int y);
    void SetListening(bool b);

    bool Listening = false;
    TGraph2D* Graph;
    TAxis* XAxis;
    TAxis* YAxis;
    bool Visible = true;
};

// A line across the whole graph: vertical at x = Position (Orientation 1) or
// horizontal at y = Position. Draws in the pen colour the canvas has.
class TGraph2D::TBar : public TRenderObj {
public:
    TBar(TGraph2D* graph, int orientation);

    void SetPosition(Extended v);
    void Paint() override;
    void GlobalMouseEvent(TGraphMouseKind kind, int x, int y) override;

    bool FollowClick = false;
    Extended Position = 0;
    int Orientation;
    TLineStyle Style = lsSolid;
};

// A filled circle at (X, Y) that the user can drag when Movable; reports each
// changed coordinate through OnMove.
class TGraph2D::TMovePoint : public TRenderObj {
public:
    explicit TMovePoint(TGraph2D* graph);

    virtual void SetX(Extended v);
    virtual void SetY(Extended v);
    void Paint() override;
    void MouseEvent(TGraphMouseKind kind, int x, int y) override;

    Extended X = 0, Y = 0;
    bool Dragging = false;
    bool Hover = false;
    TColor Colour = 0;
    TColor HoverColour = 0xFF0000;
    std::int32_t Hidden = 0;
    std::uint8_t Radius = 4;
    bool Movable = false;
    // Drawn as a ring in the graph's background colour: a point whose value
    // is not used.
    bool Hollow = false;
    std::function<void(TMovePoint*)> OnMove;
};

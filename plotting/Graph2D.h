// The plotting control: the drawing core of a graph (TGraphCore: axes, render
// objects, off-screen image, hit map, synchronisation ring) on a panel that
// copies the image to the screen once per paint, hands mouse events to the
// render objects, and pans and zooms by mouse and keys. User-interface thread
// only; knows nothing of tabs or of what the functions it draws compute.
#pragma once

#include "plotting/graphcore.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QRubberBand;
class QTimer;

class TGraph2D : public QWidget, public TGraphCore {
    Q_OBJECT

public:
    // Use NewGraph; the graph belongs to owner (its Qt parent).
    explicit TGraph2D(QWidget* owner = nullptr);
    ~TGraph2D() override;

    // Creates the graph class of the program (a TPaintableGraph) owned by owner.
    static TGraph2D* NewGraph(QWidget* owner);

    // The widget's size, palette window colour and font; focus of the graph.
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    QRgb WindowColour() const override;
    QFont LabelFont() const override { return font(); }
    bool ShowsFocus() const override;

    // Paints axes and render objects into Bitmap and shows the result.
    void Redraw(TPaintOrigin origin = TPaintOrigin::External) override;
    // Paints at once (when the graph is visible).
    void Repaint() override;
    // Paints at the next paint event.
    void Invalidate() override;

    // Mouse and keyboard handling in graph pixels; the Qt events end here.
    // Keys are Qt key codes: the arrows pan and zoom on the key timer.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    // A wheel step zooms around the pointer: both axes, or (wheel with Shift
    // or Alt) x or y only.
    enum class TZoomAxes { Both, XOnly, YOnly };
    void MouseWheel(int delta, int px, int py, TZoomAxes axes = TZoomAxes::Both);
    // The view becomes the pixel rectangle (a band dragged with the right
    // button, or with Ctrl and the left one from an empty spot); a band
    // narrower than MinZoomBand pixels either way changes nothing.
    static constexpr int MinZoomBand = 4;
    void ZoomToRect(const QRect& pixels);
    void KeyDown(int key, Qt::KeyboardModifiers shift);
    void KeyUp(int key, Qt::KeyboardModifiers shift);
    void KeyTimerTick();

    // What the status bar says of the pointer at graph pixel (x, y):
    // "x = …   y = …" in the units of the first axes, each the shortest
    // decimal within half a pixel, then what PointerValues adds for them.
    // Shown (through a status tip to the window) while the pointer moves
    // over the graph, and cleared when it leaves.
    QString PointerText(int x, int y) const;
    std::function<QString(Extended x, Extended y)> PointerValues;

signals:
    // The user asked for the view of the data: the Home key, or a double-click
    // where no render object is.
    void FitRequested();

public:
    // Fields of the control. It owns its timer and focus edit (Qt children).
    bool RightHeld = false, LeftHeld = false, UpHeld = false, DownHeld = false;
    Qt::KeyboardModifiers KeyShift;
    QTimer* KeyTimer = nullptr;
    bool Dragging = false;
    int DragStartX = 0, DragStartY = 0;
    QLineEdit* FocusEdit = nullptr;
    // The zoom band, shown from ZoomStart while Banding.
    QRubberBand* ZoomBand = nullptr;
    QPoint ZoomStart;
    bool Banding = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The held flag of an arrow key, or nullptr for other keys.
    bool* HeldFlag(int key);
    // Runs a mouse handler, making the paints that the render objects ask
    // for meanwhile (a dragged point and its owner each ask) once, at its end.
    template <class Handler> void HoldingPaints(Handler handle);
    int PaintHold = 0;
    bool HeldRedraw = false, HeldRepaint = false;
    TPaintOrigin HeldOrigin = TPaintOrigin::Graph;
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

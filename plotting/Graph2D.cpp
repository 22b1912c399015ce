#include "plotting/Graph2D.h"

#include "base/numbertext.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRubberBand>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace {

// Arrow keys pan (one key) or zoom (both keys of a pair) by this many pixels
// per tick of the key timer.
constexpr int kKeyTimerIntervalMs = 40;
constexpr int kKeyPanStep = 10;
// The focus edit sits this far left of the graph, out of sight.
constexpr int kFocusEditLeft = -100;
constexpr int kFocusEditSize = 20;
// A wheel delta of 1000 would zoom the whole view away; a notch is 120.
constexpr Extended kWheelDeltaPerView = 1000;
// Offsets of one pair of arrow keys: forward alone pans forward, back alone
// pans back, both zoom in (out with Ctrl) by one step on each side.
std::pair<int, int> KeyOffsets(bool forwardHeld, bool backHeld, bool ctrl) {
    if (forwardHeld && !backHeld) return {kKeyPanStep, kKeyPanStep};
    if (backHeld && !forwardHeld) return {-kKeyPanStep, -kKeyPanStep};
    if (forwardHeld && backHeld)
        return ctrl ? std::pair{-kKeyPanStep, kKeyPanStep} : std::pair{kKeyPanStep, -kKeyPanStep};
    return {0, 0};
}

QPoint EventPixel(const QPointF& position) {
    return QPoint(int(std::floor(position.x())), int(std::floor(position.y())));
}

} // namespace
// ---------------------------------------------------------------- TGraph2D

TGraph2D::TGraph2D(QWidget* owner) : QWidget(owner) {
    Bitmap = QImage(size(), QImage::Format_RGB32);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover needs move events without a pressed button.
    setMouseTracking(true);

    KeyTimer = new QTimer(this);
    KeyTimer->setInterval(kKeyTimerIntervalMs);
    connect(KeyTimer, &QTimer::timeout, this, &TGraph2D::KeyTimerTick);

    FocusEdit = new QLineEdit(this);
    FocusEdit->setReadOnly(true);
    FocusEdit->setGeometry(kFocusEditLeft, 0, kFocusEditSize, kFocusEditSize);
    FocusEdit->installEventFilter(this);
}

TGraph2D::~TGraph2D() {
    FocusEdit->removeEventFilter(this);
    KeyTimer->stop();
    // While the widget still answers the core's size and colour questions.
    LeaveRing();
    while (!Objects.empty())
        Objects.pop_back();
}

QRgb TGraph2D::WindowColour() const {
    return palette().color(QPalette::Window).rgb();
}

bool TGraph2D::ShowsFocus() const {
    return FocusEdit->hasFocus();
}

TGraph2D* TGraph2D::NewGraph(QWidget* owner) {
    return new TPaintableGraph(owner);
}

void TGraph2D::Redraw(TPaintOrigin origin) {
    if (PaintHold > 0) {
        HeldRedraw = true;
        if (origin == TPaintOrigin::External) HeldOrigin = origin;
        return;
    }
    Render(origin);
    if (InPaintEvent) return;
    PendingCopy = true;
    update();
}

void TGraph2D::Repaint() {
    if (PaintHold > 0) {
        HeldRepaint = true;
        return;
    }
    PendingCopy = false;
    repaint();
}

template <class Handler> void TGraph2D::HoldingPaints(Handler handle) {
    ++PaintHold;
    try {
        handle();
    } catch (...) {
        // The held paints happen at the next paint event.
        if (--PaintHold == 0) {
            HeldRedraw = HeldRepaint = false;
            HeldOrigin = TPaintOrigin::Graph;
            Invalidate();
        }
        throw;
    }
    if (--PaintHold > 0) return;
    const bool redraw = std::exchange(HeldRedraw, false);
    const bool repaintNow = std::exchange(HeldRepaint, false);
    const TPaintOrigin origin = std::exchange(HeldOrigin, TPaintOrigin::Graph);
    // An external paint samples everything anew, which covers a paint of the
    // graph's own; shown at once when anyone asked for that.
    if (redraw) {
        Render(origin);
        if (InPaintEvent) return;
        PendingCopy = true;
        if (repaintNow)
            repaint();
        else
            update();
    } else if (repaintNow) {
        Repaint();
    }
}

void TGraph2D::Invalidate() {
    PendingCopy = false;
    update();
}

void TGraph2D::paintEvent(QPaintEvent*) {
    if (!PendingCopy || Bitmap.size() != size()) {
        struct TGuard {
            bool& Flag;
            ~TGuard() { Flag = false; }
        } guard{InPaintEvent};
        InPaintEvent = true;
        Redraw(TPaintOrigin::Graph);
    }
    PendingCopy = false;
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap);
}

// ---------------------------------------------------------------- mouse

void TGraph2D::MouseDown(int x, int y) {
    HoldingPaints([&] {
        if (TRenderObj* o = ObjectAt(x, y)) {
            o->MouseEvent(gmDown, x, y);
        } else {
            FocusEdit->setFocus();
            DragStartX = x;
            DragStartY = y;
            for (auto& axis : XAxes)
                axis->DragMin = axis->Min;
            for (auto& axis : YAxes)
                axis->DragMin = axis->Min;
            Dragging = true;
        }
        for (std::size_t i = 0; i < Listeners.size(); ++i)
            Listeners[i]->GlobalMouseEvent(gmDown, x, y);
    });
}

void TGraph2D::MouseMove(int x, int y) {
    HoldingPaints([&] {
        if (Dragging) {
            // The content follows the pointer: the range keeps its width (in
            // double, as the drag computes it) and starts where the pointer moved it.
            for (auto& axis : XAxes) {
                const double range = double(axis->Max - axis->Min);
                axis->SetMin(axis->DragMin + Extended(DragStartX - x) / width() * range);
                axis->SetMax(range + axis->Min);
            }
            for (auto& axis : YAxes) {
                const double range = double(axis->Max - axis->Min);
                axis->SetMin(axis->DragMin - Extended(DragStartY - y) / height() * range);
                axis->SetMax(range + axis->Min);
            }
            Redraw(TPaintOrigin::Graph);
        } else {
            TRenderObj* o = Capture ? Capture : ObjectAt(x, y);
            if (Hover && Hover != o) Hover->MouseEvent(gmLeave, x, y);
            Hover = o;
            if (o) o->MouseEvent(gmMove, x, y);
        }
        for (std::size_t i = 0; i < Listeners.size(); ++i)
            Listeners[i]->GlobalMouseEvent(gmMove, x, y);
    });
}

void TGraph2D::MouseUp(int x, int y) {
    HoldingPaints([&] {
        if (Dragging) {
            Dragging = false;
        } else if (TRenderObj* o = Capture ? Capture : ObjectAt(x, y)) {
            o->MouseEvent(gmUp, x, y);
        }
        for (std::size_t i = 0; i < Listeners.size(); ++i)
            Listeners[i]->GlobalMouseEvent(gmUp, x, y);
    });
}

void TGraph2D::MouseWheel(int delta, int px, int py, TZoomAxes axes) {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) return;
    // The value under the pointer stays under it: the zoomed-away pixels are
    // split between both sides in the pointer's proportion.
    const int dx = SafeRound(delta / kWheelDeltaPerView * w);
    const int dy = SafeRound(delta / kWheelDeltaPerView * h);
    const Extended fx = Extended(px) / w;
    const Extended fy = Extended(py) / h;
    for (auto& axis : XAxes) {
        if (axes == TZoomAxes::YOnly) break;
        const Extended a = axis->PixelToValue(SafeRound(fx * dx));
        const Extended b = axis->PixelToValue(w - SafeRound((1 - fx) * dx));
        axis->SetMin(a);
        axis->SetMax(b);
    }
    for (auto& axis : YAxes) {
        if (axes == TZoomAxes::XOnly) break;
        const Extended a = axis->PixelToValue(SafeRound(fy * dy));
        const Extended b = axis->PixelToValue(h - SafeRound((1 - fy) * dy));
        axis->SetMin(b);
        axis->SetMax(a);
    }
    Redraw(TPaintOrigin::Graph);
}

void TGraph2D::ZoomToRect(const QRect& pixels) {
    const QRect r = pixels.normalized();
    if (r.width() < MinZoomBand || r.height() < MinZoomBand) return;
    for (auto& axis : XAxes) {
        const Extended left = axis->PixelToValue(r.left());
        const Extended right = axis->PixelToValue(r.right() + 1);
        axis->SetMin(left);
        axis->SetMax(right);
    }
    for (auto& axis : YAxes) {
        const Extended top = axis->PixelToValue(r.top());
        const Extended bottom = axis->PixelToValue(r.bottom() + 1);
        axis->SetMin(bottom);
        axis->SetMax(top);
    }
    Redraw(TPaintOrigin::Graph);
}

void TGraph2D::mousePressEvent(QMouseEvent* event) {
    const QPoint p = EventPixel(event->position());
    const bool band = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier) &&
                       !ObjectAt(p.x(), p.y()));
    if (band) {
        if (!ZoomBand) ZoomBand = new QRubberBand(QRubberBand::Rectangle, this);
        ZoomStart = p;
        Banding = true;
        ZoomBand->setGeometry(QRect(p, QSize()));
        ZoomBand->show();
        return;
    }
    MouseDown(p.x(), p.y());
}

void TGraph2D::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = EventPixel(event->position());
    if (Banding)
        ZoomBand->setGeometry(QRect(ZoomStart, p).normalized());
    else
        MouseMove(p.x(), p.y());
    QStatusTipEvent tip(PointerText(p.x(), p.y()));
    QCoreApplication::sendEvent(this, &tip);
}

void TGraph2D::leaveEvent(QEvent* event) {
    QStatusTipEvent tip{QString()};
    QCoreApplication::sendEvent(this, &tip);
    QWidget::leaveEvent(event);
}

QString TGraph2D::PointerText(int x, int y) const {
    if (XAxes.empty() || YAxes.empty()) return {};
    const auto value = [](const TAxis& axis, int pixel) {
        const Extended v = axis.PixelToValue(pixel);
        const Extended half = std::fabs(axis.PixelToValue(pixel + 1) - v) / 2;
        return QString::fromStdString(NumberText::Shown(NumberText::Within(v, half)));
    };
    QString text = QStringLiteral("x = %1   y = %2").arg(value(*XAxes[0], x), value(*YAxes[0], y));
    if (PointerValues) {
        const QString more = PointerValues(XAxes[0]->PixelToValue(x), YAxes[0]->PixelToValue(y));
        if (!more.isEmpty()) text += QStringLiteral("   ") + more;
    }
    return text;
}

void TGraph2D::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = EventPixel(event->position());
    if (Banding) {
        Banding = false;
        ZoomBand->hide();
        ZoomToRect(QRect(ZoomStart, p));
        return;
    }
    MouseUp(p.x(), p.y());
}

void TGraph2D::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = EventPixel(event->position());
    // Over an object the second click is a click like the first (a point or
    // a grid line gets its press); elsewhere it fits the view.
    if (ObjectAt(p.x(), p.y()))
        MouseDown(p.x(), p.y());
    else
        emit FitRequested();
}

void TGraph2D::wheelEvent(QWheelEvent* event) {
    const QPoint p = EventPixel(event->position());
    // Shift zooms in x only, Alt in y only.
    const Qt::KeyboardModifiers keys = event->modifiers();
    const TZoomAxes axes = keys & Qt::ShiftModifier ? TZoomAxes::XOnly
                           : keys & Qt::AltModifier ? TZoomAxes::YOnly
                                                    : TZoomAxes::Both;
    // Only the vertical wheel zooms; a sideways scroll (delta 0 here) would
    // otherwise nudge the ranges by rounding and repaint for nothing. With a
    // modifier some systems turn the wheel sideways.
    int delta = event->angleDelta().y();
    if (delta == 0 && axes != TZoomAxes::Both) delta = event->angleDelta().x();
    if (delta != 0) MouseWheel(delta, p.x(), p.y(), axes);
    // Handled: a scrolling parent must not scroll while the graph zooms.
    event->accept();
}

// ---------------------------------------------------------------- keyboard

bool* TGraph2D::HeldFlag(int key) {
    switch (key) {
    case Qt::Key_Left:
        return &LeftHeld;
    case Qt::Key_Up:
        return &UpHeld;
    case Qt::Key_Right:
        return &RightHeld;
    case Qt::Key_Down:
        return &DownHeld;
    default:
        return nullptr;
    }
}

void TGraph2D::KeyDown(int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Home) emit FitRequested();
    if (bool* held = HeldFlag(key)) *held = true;
    KeyShift = shift;
    // Enabling a running timer must not restart it: key auto-repeat presses
    // arrive faster than the tick and would postpone it for as long as the
    // key is held.
    if (!KeyTimer->isActive()) KeyTimer->start();
}

void TGraph2D::KeyUp(int key, Qt::KeyboardModifiers shift) {
    if (bool* held = HeldFlag(key)) *held = false;
    KeyShift = shift;
}

void TGraph2D::KeyTimerTick() {
    if (!LeftHeld && !RightHeld && !UpHeld && !DownHeld) {
        KeyTimer->stop();
        return;
    }
    const bool ctrl = KeyShift.testFlag(Qt::ControlModifier);
    const auto [a, c] = KeyOffsets(RightHeld, LeftHeld, ctrl);
    const auto [b, e] = KeyOffsets(DownHeld, UpHeld, ctrl);
    const int w = width();
    const int h = height();
    // Both ends are taken from the range before it changes, so a single
    // arrow pans without changing the range's width.
    for (auto& axis : XAxes) {
        const Extended left = axis->PixelToValue(a);
        const Extended right = axis->PixelToValue(w + c);
        axis->SetMin(left);
        axis->SetMax(right);
    }
    for (auto& axis : YAxes) {
        const Extended top = axis->PixelToValue(b);
        const Extended bottom = axis->PixelToValue(h + e);
        axis->SetMin(bottom);
        axis->SetMax(top);
    }
    Redraw(TPaintOrigin::External);
}

void TGraph2D::keyPressEvent(QKeyEvent* event) {
    KeyDown(event->key(), event->modifiers());
}

void TGraph2D::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat sends release/press pairs while a key is held; the key is
    // still down.
    if (!event->isAutoRepeat()) KeyUp(event->key(), event->modifiers());
}

bool TGraph2D::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FocusEdit) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            KeyDown(key->key(), key->modifiers());
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) KeyUp(key->key(), key->modifiers());
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Redraw(TPaintOrigin::External);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

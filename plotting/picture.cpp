/*
 * Checks the file name's extension and the panels' common bounds before any painting, then hands
 * over to a raster or a vector writer. Both writers shift the panels so that the bounds' top-left
 * corner becomes the origin, and both signal failure with an empty array, which Encode turns into
 * a message.
 */
#include "plotting/picture.h"

#include "plotting/graphcore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSvgGenerator>

namespace Picture {

namespace {

// Offsets may be negative: panels at x = -20 and x = 10 give a left edge of -20, so the writers
// draw them at 0 and 30.
QRect Bounds(const std::vector<TPanel>& panels) {
    QRect bounds;
    for (const TPanel& panel : panels)
        bounds |= QRect(panel.Offset, QSize(panel.Graph->Width(), panel.Graph->Height()));
    return bounds;
}

QByteArray Png(const std::vector<TPanel>& panels, const QRect& bounds) {
    QImage image(bounds.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        for (const TPanel& panel : panels) {
            painter.drawImage(panel.Offset - bounds.topLeft(), panel.Graph->PaintBitmap());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

QByteArray Svg(const std::vector<TPanel>& panels, const QRect& bounds, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(bounds.size());
    generator.setViewBox(QRect(QPoint(0, 0), bounds.size()));
    generator.setTitle(title);
    QPainter painter;
    if (!painter.begin(&generator)) return {};
    for (const TPanel& panel : panels) {
        // Keeps one panel's shift from adding to the next one's.
        painter.save();
        painter.translate(panel.Offset - bounds.topLeft());
        panel.Graph->PaintOn(painter);
        painter.restore();
    }
    // The generator completes the document only when painting ends, so this must precede the
    // return of bytes.
    painter.end();
    return bytes;
}

} // namespace

QString FormatOf(const QString& fileName) {
    // Only the part after the last dot counts: "a.svg.PNG" gives "png".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("png") || suffix == QLatin1String("svg") ? suffix : QString();
}

QString Encode(const QString& fileName, const std::vector<TPanel>& panels, QByteArray& bytes,
               const QString& title) {
    bytes.clear();
    const QString format = FormatOf(fileName);
    if (format.isEmpty()) return QStringLiteral("the file name must end in .png or .svg");
    const QRect bounds = Bounds(panels);
    if (bounds.isEmpty()) return QStringLiteral("there is nothing to draw");
    bytes = format == QLatin1String("png") ? Png(panels, bounds) : Svg(panels, bounds, title);
    if (bytes.isEmpty()) return QStringLiteral("the picture could not be made");
    return {};
}

} // namespace Picture

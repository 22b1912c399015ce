// Pictures of graphs as files: the PNG holds the graphs' own bitmaps, pixel for
// pixel as on screen; the SVG draws their lines, points and labels as vector
// shapes and their colour maps as images. The window's export and the command
// line make pictures with this code. One thread at a time.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <vector>

class TGraphCore;

namespace Picture {

// A graph and where its top-left corner lies in the picture.
struct TPanel {
    TGraphCore* Graph;
    QPoint Offset;
};

// "png" or "svg" for a file name with that extension (any case), else empty.
QString FormatOf(const QString& fileName);

// Paints every panel anew and makes the bytes of the picture that holds them
// all, in the format of the file name's extension (the file itself is not
// touched: the caller writes it whole). Returns the reason when no picture
// can be made, empty on success.
QString Encode(const QString& fileName, const std::vector<TPanel>& panels, QByteArray& bytes,
               const QString& title = {});

} // namespace Picture

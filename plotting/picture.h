// Pictures of graphs as files: the PNG holds the graphs' own bitmaps, pixel for
// pixel as on screen; the SVG draws their lines, points and labels as vector
// shapes and their colour maps as images. The window's export and the command
// line write pictures with this code. One thread at a time.
#pragma once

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

// Paints every panel anew and writes the picture that holds them all; the
// format follows the file name's extension. Written in full or not at all:
// on failure an older file stays as it was and the result is the reason.
// Empty on success.
QString Save(const QString& fileName, const std::vector<TPanel>& panels, const QString& title = {});

} // namespace Picture

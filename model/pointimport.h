// Fixed points from CSV text for a 1D tab: the columns x, y and optionally d
// (a derivative order 0..100), an optional header line, fields separated by
// commas (or semicolons or tabs, whichever the first line uses), numbers with
// a full stop, the user's decimal separator or, in a file whose fields are
// not separated by commas, a comma: so every CSV the program writes reads
// back whatever the locale. Every bad row is reported with its line number
// and nothing is taken then. No widgets; thread-safe.
#pragma once

#include "base/numbertext.h"
#include "model/interpolation1dmodel.h"

#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

struct TPointImport {
    // The points in file order, their texts in the stored form (full stop).
    std::vector<TInterpolation1DimModel::TPointText> Points;
    // One message per bad row ("Line 4: y is not a number: "abc""), or one
    // for a file without points; empty when the file is good.
    QStringList Errors;
};

// The errors of a read for a message: the first 20 lines, then how many
// more there are.
QString BadLinesText(const QStringList& errors);

// A header is a first line whose first field is not a number. With a header,
// x and y are its first two columns and d the column named "d" (any case),
// other columns are ignored, and every row has the header's column count:
// so the samples the program writes ("x,f,f',f''") read back as points
// (x, f). Without a header a row holds x, y or x, y, d. Blank lines are
// skipped; blanks around a field and a pair of double quotes are dropped.
// `userSeparator` is the user's decimal separator (UTF-8).
TPointImport ReadPointsCsv(std::string_view text,
                           std::string_view userSeparator = NumberText::UserSeparator());

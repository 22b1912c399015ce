// File / Export of the main window: the current tab's samples as a CSV file,
// its graphs as a PNG or SVG picture and the coefficients of its pieces as
// CSV or JSON, through the dialog seam, with the writers quovara-cli uses.
#pragma once

class TFormMain;
class QMenu;
class QString;

// Builds the Export submenu and inserts it into the File menu before "close".
QMenu* AddExportMenu(TFormMain& form);

// Asks for a file name and writes the current tab's samples into it. A tab
// without samples, a cancelled dialog or a file that cannot be written
// writes nothing; the user is told why (except after a cancel).
void ExportSamples(TFormMain& form);

// Asks for a file name and writes the current tab's graphs, laid out as on
// screen, as a picture of the format "png" or "svg". A file name without that
// extension gets it. A tab without graphs, a cancelled dialog or a file that
// cannot be written writes nothing; the user is told why (except after a
// cancel).
void ExportPicture(TFormMain& form, const QString& format);

// Asks for a file name and writes the coefficients of the current tab's
// pieces (numeric/coefficientexport.h, 21 digits): JSON for a name ending in
// .json, else CSV (a name without a suffix gets .csv). A tab without pieces,
// a cancelled dialog or a file that cannot be written writes nothing; the
// user is told why (except after a cancel).
void ExportCoefficients(TFormMain& form);

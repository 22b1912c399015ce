// File / Export of the main window: the current tab's samples as a CSV file,
// through the dialog seam, with the writer quovara-cli uses.
#pragma once

class TFormMain;
class QMenu;

// Builds the Export submenu and inserts it into the File menu before "close".
QMenu* AddExportMenu(TFormMain& form);

// Asks for a file name and writes the current tab's samples into it. A tab
// without samples, a cancelled dialog or a file that cannot be written
// writes nothing; the user is told why (except after a cancel).
void ExportSamples(TFormMain& form);

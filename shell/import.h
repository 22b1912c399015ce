// File / "Import points from CSV…" of the main window: fixed points read from
// a CSV file (x, y and optionally d) into the current 1D tab, the file name
// through the dialog seam. A file with a bad row imports nothing and the user
// is told every bad line; a tab that holds points asks whether the new ones
// replace them or come after them.
#pragma once

class TFormMain;
class QAction;

// Adds the item to the File menu, before "close".
QAction* AddImportMenu(TFormMain& form);

// The item's work on the current tab.
void ImportPoints(TFormMain& form);

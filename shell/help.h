// The Help menu of the main window: "About Quovara" (version, the number
// format of every computation, the Qt version) and "Getting started" (the
// README's list of workbench features, built into the program), both shown
// through the dialog seam. User-interface thread only.
#pragma once

#include <QString>

class QMenu;
class TFormMain;

// Builds the Help menu at the end of the menu bar.
QMenu* AddHelpMenu(TFormMain& form);

// The texts the two items show.
QString AboutText();
QString GettingStartedText();

// Workbench features of the main window beyond its File and function menus:
// View / Fit to Data for the current tab, renaming a tab by a double-click on
// its caption (through the dialog seam), and File / Open recent with the last
// collection files used (kept in the user's settings). User-interface thread
// only.
#pragma once

#include <QString>

class QMenu;
class TFormMain;

// Keyboard access to the menus: a mnemonic for every menu and item that has
// none (Alt+F opens File; Undo and Redo keep their changing texts), F10 to
// the menu bar, and the standard keys of close, import and export.
void AddKeyboardAccess(TFormMain& form);

// Builds the View menu (before the function menu) with "Fit to Data" (Home).
QMenu* AddViewMenu(TFormMain& form);
// Fits the current tab's view to its data; nothing without a tab.
void FitCurrentTab(TFormMain& form);

// Makes a double-click on a tab caption rename that tab.
void EnableTabRename(TFormMain& form);
// Asks for a new caption of the tab at index; a new, non-empty caption (blanks
// at the ends dropped) becomes the tab's caption and its element's attribute
// name, a document change. Cancel, an empty text or the same caption change
// nothing.
void RenameTab(TFormMain& form, int index);

// Builds File / Open recent (after "open") and keeps it in step with the
// files the window opens and saves.
QMenu* AddRecentFilesMenu(TFormMain& form);
// Opens a file of the list; a file that no longer exists is taken off the
// list with a message.
void OpenRecent(TFormMain& form, const QString& fileName);

// The main window: one open collection (an XML document, the file it belongs
// to, one function tab per tab element), the File and function menus, the
// questions before unsaved changes are lost, and the collection file's
// envelope. Also the application object that reports uncaught errors.
// User-interface thread only.
#pragma once

#include "model/safefile.h"
#include "model/undo.h"

#include <QApplication>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class FormMain;
}

namespace XML {
class TDocument;
class TElement;
} // namespace XML

class QLabel;
class TGuiTab;
class TDocumentWatch;

// The application object. An exception that leaves an event handler is shown
// in a message box with its text, and the program keeps running.
// It also routes the XML unit's messages to a message box.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

// A tab caption as the tab strip takes it: each "&" doubled, so that it shows
// as itself and makes no mnemonic.
QString TabStripText(const QString& caption);

// Shows the text of an error that no handler caught.
void ShowUncaughtError(const std::exception& error);

// Runs an event handler and shows an error that leaves it, as the application
// object would. Handlers reached through Qt's widget code should be wrapped in
// it: Qt's own frames are not built to unwind, so an exception passing through
// them skips their clean-up. Returns false when the handler failed.
template <class Handler> bool RunGuarded(Handler&& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        ShowUncaughtError(error);
        return false;
    }
}

class TFormMain : public QMainWindow {
    Q_OBJECT

public:
    // The file of the collection; empty while the collection has none. A
    // byte name (SafeFile): bytes that are not UTF-8 are kept as they are.
    QString FileName;
    // The collection; present from creation of the window until its destruction.
    std::unique_ptr<XML::TDocument> Document;
    // The open tabs; the tab at index i has the i-th caption of TabControl1.
    QList<TGuiTab*> Tabs;
    // The undo history of the collection, emptied when another one is opened.
    Undo::TUndoStack History;

    // Creates the window from its layout and runs FormCreate; a non-empty
    // `commandLineFile` (a byte name, SafeFile::FromBytes of the argument) is
    // opened without a dialog.
    explicit TFormMain(const QString& commandLineFile = QString(), QWidget* parent = nullptr);
    ~TFormMain() override;

    // Controls of the layout (MenuItem2 is File / open, MenuItem4 File / save
    // as..., TabControl1 the tab strip, MenuItem7 the "add new function..."
    // submenu, ...).
    // Generated from the layout; the header that declares it stays private
    // to this target.
    std::unique_ptr<Ui::FormMain> ui;
    // Edit menu: "Undo <step>" and "Redo <step>", disabled when there is none.
    QAction* UndoAction = nullptr;
    QAction* RedoAction = nullptr;

    // Event handlers; `sender` is the object that raised the event.
    void FormCreate(const QString& commandLineFile);
    void newClick(QObject* sender);
    void open(QObject* sender);
    void save(QObject* sender);
    void closeClick(QObject* sender);
    // `closeWindow` starts as true (close and destroy the window); set to
    // false it keeps the window open.
    void FormClose(QObject* sender, bool& closeWindow);
    void FormDestroy();
    void addFunction(QObject* sender);
    void deleteFunction(QObject* sender);
    void selectTab(QObject* sender);
    void undoClick(QObject* sender);
    void redoClick(QObject* sender);

    // Whether the collection has unsaved changes.
    bool HasChanges() const;
    // Where an open dialog starts: the folder of the collection's file, else
    // that of the collection used last (Open recent), else "" (the
    // platform's choice).
    QString DialogFolder() const;

    // Opens a named collection as open does (asking to save first), without
    // the file dialog.
    void OpenFile(QObject* sender, const QString& fileName);

signals:
    // A collection file was read whole or written.
    void CollectionFileUsed(const QString& fileName);

public:
    // Discards the tabs (destroyed after the running event handler) and the
    // document; unless `keepNoDocument`, starts a new empty collection.
    void CloseDocument(bool keepNoDocument);
    // Creates the tab for a tab element of the container, or shows a message
    // when no registered type claims the element.
    void CreateTab(XML::TElement* element);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Ends the merging of steps at every mouse press and release and focus
    // change: one drag, or one run of typing into a field, is one step.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TDocumentWatch;
    // Asks to save before the collection is replaced; false when the user
    // aborts or the save asked for does not happen (cancelled or failed).
    bool AskToSave(QObject* sender);
    // The work of save; true when the collection was written.
    bool SaveDocument(QObject* sender);
    // How the collection's file differs from the one read or last written:
    // empty when it is that file, unchanged; else the end of a sentence
    // ("has been changed by another program").
    QString DiskChange() const;
    // Takes the file just read or written as the collection's file.
    void TakeFile(const QString& fileName, const QString& writePath, const SafeFile::TIdentity& identity);
    // Runs a menu handler so that an error it raises is reported like any
    // uncaught error, then refreshes the window title.
    template <class Handler> void RunHandler(Handler&& handler);
    // Connects a menu item to a handler that takes the item as sender.
    void Bind(QAction* item, void (TFormMain::*handler)(QObject*));
    void UpdateTitle();
    // Shown in the tab area while the collection holds no tab: how to start.
    QLabel* emptyHint_ = nullptr;
    void UpdateEmptyHint();
    void AddEditMenu();
    void UpdateEditMenu();
    // Brings the tab strip in line with the document after Undo or Redo (the
    // tabs over elements that stayed follow them by themselves): a tab whose
    // element is gone goes, a tab element without tab gets one, captions
    // follow the names; a tab that came back or whose element changed (one
    // of `touched` lies in it) becomes the selected one.
    void FollowTabs(const std::vector<XML::TNode*>& touched);
    // A new tab over a tab element, or null (reported) when none can be made.
    TGuiTab* MakeTab(XML::TElement* element);

    // Tells the window when the document's change flags change (title mark).
    std::unique_ptr<TDocumentWatch> watch_;
    // Set from reading (or starting) the collection until its first save.
    bool unsavedSinceRead_ = true;
    // Set when the collection's file exists but was not read whole: a save
    // then asks for a new name instead of overwriting it.
    bool readIncomplete_ = false;
    // Where a save of FileName lands: the file itself, or the file a symbolic
    // link standing under FileName led to when it was read. A link that
    // appears later is never followed.
    QString writePath_;
    // The file at writePath_ as read or last written (Exists false: none).
    SafeFile::TIdentity diskIdentity_;
};

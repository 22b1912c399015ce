// Helpers of the main-window tests under Qt Test (offscreen): scripted dialogs
// in place of the real ones, files written and read whole, the window over a
// collection. A helper that cannot write a file fails the running test
// function; none throws.
#pragma once

#include "shell/gui.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;
class QWidget;
class TFormMain;

// The scripted dialogs of one test function: Begin (in init) puts a fresh
// script in place of the real dialogs, End (in cleanup) restores them.
// `dialogs->messages`, `dialogs->answers`, … reach the current script.
class TDialogsScript {
public:
    void Begin();
    void End();
    TScriptedDialogs* operator->() const { return script_; }

private:
    TScriptedDialogs* script_ = nullptr; // owned by the dialog seam
};

// A temporary folder of its own for each test function: Renew (in init)
// replaces the last one, which goes with everything in it.
class TTestFolder {
public:
    // False when no folder could be made.
    bool Renew();
    QString Path() const;
    QString Path(const QString& name) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// The bytes of a file; "<unreadable>" when it cannot be read.
QByteArray ReadFile(const QString& path);
// Writes `bytes` as the whole file.
void WriteFile(const QString& path, const QByteArray& bytes);
// Writes a file of `lines`, each ended by CR LF; returns `path`.
QString WriteLines(const QString& path, const QStringList& lines);
// Writes a collection of the given tab elements on one line ended by CR LF,
// as the program writes a new one; returns `path`.
QString WriteCollection(const QString& path, const QByteArray& tabs);

// Shows a window and waits until it is exposed; false when it never is.
bool ShowExposed(QWidget& window);
// The main window over the collection `file`, shown; null when it never is
// exposed.
std::unique_ptr<TFormMain> OpenShown(const QString& file);

// Runs the deferred deletions, as the event loop does after a handler.
void FinishHandler();

// The one seam through which the program asks the user something or tells
// something in a modal box. The Qt implementation shows real dialogs; tests
// install a scripted one so that no GUI test ever blocks on a modal box.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

class QWidget;

class IDialogs {
public:
    enum class Answer { Yes, No, Abort };
    enum class Buttons { YesNoAbort, YesNo };
    // What to do with a file that changed on disk since it was read.
    enum class Conflict { Overwrite, SaveAs, Cancel };

    virtual ~IDialogs() = default;
    // Message box with an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // Question box with a confirmation icon; returns the button pressed.
    virtual Answer Question(const QString& title, const QString& text, Buttons buttons) = 0;
    // Question box with a warning icon and the buttons "Overwrite", "Save
    // As..." and "Cancel" (also Escape).
    virtual Conflict ConflictQuestion(const QString& title, const QString& text) = 0;
    // File dialogs; nullopt when the user cancels. `filter` is in Qt's form,
    // for example "Quovara files (*.xml)"; an open dialog starts in `folder`
    // (empty: the platform's choice).
    virtual std::optional<QString> OpenFileName(const QString& filter, const QString& folder) = 0;
    virtual std::optional<QString> SaveFileName(const QString& filter) = 0;
    // Input box; returns `defaultText` when cancelled.
    virtual QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) = 0;
};

// The dialogs in use (the Qt ones unless replaced).
IDialogs& Dialogs();
// Replaces the dialogs in use; passing nullptr restores the Qt ones.
void SetDialogs(std::unique_ptr<IDialogs> dialogs);

// Real modal Qt dialogs, parented to the active window.
class TQtDialogs : public IDialogs {
public:
    void ShowMessage(const QString& text) override;
    Answer Question(const QString& title, const QString& text, Buttons buttons) override;
    Conflict ConflictQuestion(const QString& title, const QString& text) override;
    std::optional<QString> OpenFileName(const QString& filter, const QString& folder) override;
    std::optional<QString> SaveFileName(const QString& filter) override;
    QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;
};

// Scripted answers for tests: every call is recorded, answers are taken from
// the queues in order. An unexpected question (empty queue) answers Abort (a
// conflict question Cancel), an unexpected file dialog is cancelled, an
// unexpected input box keeps the default.
class TScriptedDialogs : public IDialogs {
public:
    std::deque<Answer> answers;
    std::deque<Conflict> conflicts;
    std::deque<std::optional<QString>> fileNames;
    std::deque<QString> inputs;

    QStringList messages;                // texts of ShowMessage, in order
    QStringList questions;               // "title|text" of each question, in order
                                         // (conflict questions included)
    std::deque<Buttons> questionButtons; // the buttons of each question, in order
    int fileDialogs = 0;                 // open and save dialogs together
    int openDialogs = 0;
    int saveDialogs = 0;
    QStringList fileFilters; // the filter of each file dialog, in order
    QStringList openFolders; // the folder each open dialog starts in, in order
    QStringList inputBoxes;  // "caption|prompt|default" of each input box, in order

    void ShowMessage(const QString& text) override;
    Answer Question(const QString& title, const QString& text, Buttons buttons) override;
    Conflict ConflictQuestion(const QString& title, const QString& text) override;
    std::optional<QString> OpenFileName(const QString& filter, const QString& folder) override;
    std::optional<QString> SaveFileName(const QString& filter) override;
    QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;

private:
    std::optional<QString> NextFileName(const QString& filter);
};

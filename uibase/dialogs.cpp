/*
 * Routes the program's modal prompts through one replaceable object that a function-local static
 * owns. Callers reach it through Dialogs(), and SetDialogs() swaps it. The Qt class blocks in a
 * real box and turns its outcome into the interface's answers, while the scripted class logs the
 * call and takes the next queued reply without showing anything.
 */
#include "uibase/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Returns the owning pointer by reference so that SetDialogs can reassign it. It is never left
// null, which lets Dialogs() dereference it unchecked.
std::unique_ptr<IDialogs>& CurrentDialogs() {
    static std::unique_ptr<IDialogs> dialogs = std::make_unique<TQtDialogs>();
    return dialogs;
}

// Null when no window of the application is active; the box then simply has no parent.
QWidget* DialogParent() {
    return QApplication::activeWindow();
}

} // namespace

IDialogs& Dialogs() {
    return *CurrentDialogs();
}

// The previous object is destroyed here, so a reference obtained earlier from Dialogs() must not
// be used afterwards.
void SetDialogs(std::unique_ptr<IDialogs> dialogs) {
    CurrentDialogs() = dialogs ? std::move(dialogs) : std::make_unique<TQtDialogs>();
}

void TQtDialogs::ShowMessage(const QString& text) {
    QMessageBox::information(DialogParent(), QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

IDialogs::Answer TQtDialogs::Question(const QString& title, const QString& text, Buttons buttons) {
    QMessageBox::StandardButtons shown = QMessageBox::Yes | QMessageBox::No;
    if (buttons == Buttons::YesNoAbort) shown |= QMessageBox::Abort;
    QMessageBox box(QMessageBox::Question, title, text, shown, DialogParent());
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // The Abort button lands here too.
    default:
        // Closing the box with Escape or the window button means "do nothing".
        return buttons == Buttons::YesNoAbort ? Answer::Abort : Answer::No;
    }
}

IDialogs::Conflict TQtDialogs::ConflictQuestion(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, DialogParent());
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("Save As..."), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    box.exec();
    // Buttons added with custom text have no standard button value, so the choice is told by
    // pointer rather than by the result of exec().
    if (box.clickedButton() == overwrite) return Conflict::Overwrite;
    if (box.clickedButton() == saveAs) return Conflict::SaveAs;
    return Conflict::Cancel;
}

std::optional<QString> TQtDialogs::OpenFileName(const QString& filter, const QString& folder) {
    const QString name = QFileDialog::getOpenFileName(DialogParent(), QString(), folder, filter);
    // Qt reports a cancelled file dialog as an empty string.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> TQtDialogs::SaveFileName(const QString& filter) {
    const QString name = QFileDialog::getSaveFileName(DialogParent(), QString(), QString(), filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

QString TQtDialogs::InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
    bool accepted = false;
    const QString text =
        QInputDialog::getText(DialogParent(), caption, prompt, QLineEdit::Normal, defaultText, &accepted);
    // An accepted empty text is returned as empty; only cancelling yields the default.
    return accepted ? text : defaultText;
}

void TScriptedDialogs::ShowMessage(const QString& text) {
    messages << text;
}

IDialogs::Answer TScriptedDialogs::Question(const QString& title, const QString& text, Buttons buttons) {
    questions << title + "|" + text;
    questionButtons.push_back(buttons);
    // The question is logged before this check, so an unexpected one still shows up in the record.
    if (answers.empty()) return Answer::Abort;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

IDialogs::Conflict TScriptedDialogs::ConflictQuestion(const QString& title, const QString& text) {
    // No entry goes into questionButtons: a conflict question followed by a plain one leaves two
    // questions but one buttons entry, so their indexes differ.
    questions << title + "|" + text;
    if (conflicts.empty()) return Conflict::Cancel;
    const Conflict answer = conflicts.front();
    conflicts.pop_front();
    return answer;
}

// Open and save dialogs draw from the same queue. With "a.xml" and nullopt queued, the first
// dialog gets "a.xml", the second is cancelled by script and the third because the queue is empty.
std::optional<QString> TScriptedDialogs::NextFileName(const QString& filter) {
    ++fileDialogs;
    fileFilters << filter;
    std::optional<QString> name;
    if (!fileNames.empty()) {
        name.swap(fileNames.front());
        fileNames.pop_front();
    }
    return name;
}

std::optional<QString> TScriptedDialogs::OpenFileName(const QString& filter, const QString& folder) {
    ++openDialogs;
    openFolders << folder;
    return NextFileName(filter);
}

std::optional<QString> TScriptedDialogs::SaveFileName(const QString& filter) {
    ++saveDialogs;
    return NextFileName(filter);
}

QString TScriptedDialogs::InputBox(const QString& caption, const QString& prompt,
                                   const QString& defaultText) {
    inputBoxes << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + defaultText;
    // Unlike a queued empty string, which is returned as typed text.
    if (inputs.empty()) return defaultText;
    const QString text = inputs.front();
    inputs.pop_front();
    return text;
}

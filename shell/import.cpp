/*
 * Adds the import item to the File menu and carries out its work. A run passes a row of checks:
 * the kind of tab, the chosen name, opening the file, the parsed rows and the answer about
 * existing points. Each of them can end the run, and the tab is changed only after the last.
 */
#include "shell/import.h"

#include "model/pointimport.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"

#include <QFile>
#include <QMenu>

namespace {

const QString CsvFilter = QStringLiteral("CSV files (*.csv *.txt);;All files (*)");

QString ErrorMessage(const QString& fileName, const QStringList& errors) {
    return QStringLiteral("Nothing was imported from %1:\n").arg(fileName) + BadLinesText(errors);
}

} // namespace

QAction* AddImportMenu(TFormMain& form) {
    auto* item = new QAction(QStringLiteral("Import points from CSV…"), &form);
    // AddKeyboardAccess finds the item by this name to give it Ctrl+I, so the item must exist by
    // then.
    item->setObjectName(QStringLiteral("ImportPoints"));
    QObject::connect(item, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { ImportPoints(form); }); });
    form.ui->MenuItem1->insertAction(form.ui->MenuItem5, item);
    return item;
}

void ImportPoints(TFormMain& form) {
    const int index = form.ui->TabControl1->currentIndex();
    // Null both when no tab is selected (index -1) and when the current tab is of another type;
    // one message serves both.
    auto* tab = index >= 0 && index < form.Tabs.size() ? qobject_cast<TInterpolation1Dim*>(form.Tabs[index])
                                                       : nullptr;
    if (!tab) {
        Dialogs().ShowMessage(QStringLiteral("Points can be imported into a 1D interpolation tab only."));
        return;
    }
    const std::optional<QString> fileName = Dialogs().OpenFileName(CsvFilter, form.DialogFolder());
    if (!fileName) return;
    QFile file(*fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Both markers are filled in one call, so a "%2" inside the file name stays as it is.
        Dialogs().ShowMessage(QStringLiteral("Could not read %1: %2").arg(*fileName, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // The view borrows the buffer of `bytes`, which therefore has to outlive the call.
    const TPointImport read = ReadPointsCsv(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!read.Errors.isEmpty()) {
        Dialogs().ShowMessage(ErrorMessage(*fileName, read.Errors));
        return;
    }
    // An empty tab raises no question and keeps false, as there is nothing to replace.
    bool replace = false;
    if (const int existing = tab->Points->rowCount(); existing > 0) {
        const IDialogs::Answer answer = Dialogs().Question(
            QStringLiteral("Import points"),
            QStringLiteral("The tab holds %1 points. Replace them by the %2 points of the file?\n"
                           "Yes replaces them, No adds the new points after them.")
                .arg(existing)
                .arg(read.Points.size()),
            IDialogs::Buttons::YesNoAbort);
        if (answer == IDialogs::Answer::Abort) return;
        replace = answer == IDialogs::Answer::Yes;
    }
    tab->ImportPoints(read.Points, replace);
}

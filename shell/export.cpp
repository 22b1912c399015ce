#include "export.h"

#include "dialogs.h"
#include "gui.h"
#include "guitabbase.h"

#include <QMenu>
#include <QSaveFile>

#include <sstream>

namespace {

const QString CsvFilter = QStringLiteral("CSV files (*.csv)");

} // namespace

QMenu* AddExportMenu(TFormMain& form) {
    auto* menu = new QMenu(QStringLiteral("Export"), &form);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    QAction* samples = menu->addAction(QStringLiteral("Samples as CSV…"));
    samples->setObjectName(QStringLiteral("ExportSamples"));
    QObject::connect(samples, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { ExportSamples(form); }); });
    form.ui.MenuItem1->insertMenu(form.ui.MenuItem5, menu);
    return menu;
}

void ExportSamples(TFormMain& form) {
    const int index = form.ui.TabControl1->currentIndex();
    const TGuiTab* tab = index >= 0 && index < form.Tabs.size() ? form.Tabs[index] : nullptr;
    // The table is made before the dialog so that a tab without samples asks nothing.
    std::ostringstream table;
    if (!tab || !tab->WriteSamples(table)) {
        Dialogs().ShowMessage(QStringLiteral("The current tab has no samples to export."));
        return;
    }
    const std::optional<QString> fileName = Dialogs().SaveFileName(CsvFilter);
    if (!fileName) return;
    const std::string text = table.str();
    // Written in full or not at all: a failed export leaves an old file as it was.
    QSaveFile file(*fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        Dialogs().ShowMessage(QStringLiteral("Could not write %1: %2").arg(*fileName, file.errorString()));
}

/*
 * Adds the export entries to the window's menu and carries them out on the tab that is current
 * when an entry is clicked. Both exports keep the same order: collect what the tab offers, stop
 * with a message if that is nothing, ask for a file name, then write. A cancelled dialog ends the
 * export silently, while a failed write is reported with its cause.
 */
#include "export.h"

#include "Graph2D.h"
#include "dialogs.h"
#include "gui.h"
#include "guitabbase.h"
#include "picture.h"

#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

#include <sstream>
#include <tuple>
#include <vector>

namespace {

const QString CsvFilter = QStringLiteral("CSV files (*.csv)");

// Null when no tab is selected (index -1) or the index lies beyond the list, so callers must test
// the result.
TGuiTab* CurrentTab(TFormMain& form) {
    const int index = form.ui.TabControl1->currentIndex();
    return index >= 0 && index < form.Tabs.size() ? form.Tabs[index] : nullptr;
}

// The tab's visible graphs where they lie in the tab.
std::vector<Picture::TPanel> Panels(TGuiTab* tab) {
    std::vector<Picture::TPanel> panels;
    if (!tab) return panels;
    // The search covers nested children too, so mapTo adds up the offsets: a graph at (10, 20)
    // inside a panel at (5, 0) lands at (15, 20).
    for (TGraph2D* graph : tab->findChildren<TGraph2D*>())
        if (graph->isVisibleTo(tab) && graph->width() > 0 && graph->height() > 0)
            panels.push_back({graph, graph->mapTo(tab, QPoint(0, 0))});
    return panels;
}

} // namespace

QMenu* AddExportMenu(TFormMain& form) {
    auto* menu = new QMenu(QStringLiteral("Export"), &form);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    QAction* samples = menu->addAction(QStringLiteral("Samples as CSV…"));
    samples->setObjectName(QStringLiteral("ExportSamples"));
    QObject::connect(samples, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { ExportSamples(form); }); });
    for (const auto& [text, name, format] :
         {std::tuple{"Picture as PNG…", "ExportPng", "png"}, {"Picture as SVG…", "ExportSvg", "svg"}}) {
        QAction* picture = menu->addAction(QString::fromUtf8(text));
        picture->setObjectName(QString::fromLatin1(name));
        // Copied into the handler below, which outlives this loop.
        const QString pictureFormat = QString::fromLatin1(format);
        QObject::connect(picture, &QAction::triggered, &form, [&form, pictureFormat] {
            RunGuarded([&form, &pictureFormat] { ExportPicture(form, pictureFormat); });
        });
    }
    form.ui.MenuItem1->insertMenu(form.ui.MenuItem5, menu);
    return menu;
}

void ExportSamples(TFormMain& form) {
    const TGuiTab* tab = CurrentTab(form);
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
    // The order of the tests matters: commit, which replaces the target, is reached only after
    // every byte was accepted. On an earlier failure the destructor drops the temporary data.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        Dialogs().ShowMessage(QStringLiteral("Could not write %1: %2").arg(*fileName, file.errorString()));
}

void ExportPicture(TFormMain& form, const QString& format) {
    const std::vector<Picture::TPanel> panels = Panels(CurrentTab(form));
    if (panels.empty()) {
        Dialogs().ShowMessage(QStringLiteral("The current tab has no picture to export."));
        return;
    }
    const QString filter = format == QLatin1String("svg") ? QStringLiteral("SVG images (*.svg)")
                                                          : QStringLiteral("PNG images (*.png)");
    std::optional<QString> fileName = Dialogs().SaveFileName(filter);
    if (!fileName) return;
    // Only the suffix is lowered, so format must be lower case. With "png", "a.PNG" stays as it is
    // and "a.svg" becomes "a.svg.png".
    if (QFileInfo(*fileName).suffix().toLower() != format) *fileName += QLatin1Char('.') + format;
    const QString failure = Picture::Save(*fileName, panels);
    // An empty text from Save means success.
    if (!failure.isEmpty())
        Dialogs().ShowMessage(QStringLiteral("Could not write %1: %2").arg(*fileName, failure));
}

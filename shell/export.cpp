#include "shell/export.h"

#include "model/safefile.h"
#include "plotting/Graph2D.h"
#include "plotting/picture.h"
#include "shell/gui.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"
#include "uibase/guitabbase.h"

#include <QFileInfo>
#include <QMenu>

#include <sstream>
#include <tuple>
#include <vector>

namespace {

const QString CsvFilter = QStringLiteral("CSV files (*.csv)");

TGuiTab* CurrentTab(TFormMain& form) {
    const int index = form.ui->TabControl1->currentIndex();
    return index >= 0 && index < form.Tabs.size() ? form.Tabs[index] : nullptr;
}

// The tab's visible graphs where they lie in the tab.
std::vector<Picture::TPanel> Panels(TGuiTab* tab) {
    std::vector<Picture::TPanel> panels;
    if (!tab) return panels;
    for (TGraph2D* graph : tab->findChildren<TGraph2D*>())
        if (graph->isVisibleTo(tab) && graph->width() > 0 && graph->height() > 0)
            panels.push_back({graph, graph->mapTo(tab, QPoint(0, 0))});
    return panels;
}

// Writes an export whole (a failed one leaves an old file as it was); never
// over the open collection, whatever name leads to it. Reports a failure.
void WriteExport(const TFormMain& form, const QString& fileName, std::string_view bytes) {
    const QString shown = SafeFile::Shown(fileName);
    if (!form.FileName.isEmpty() &&
        SafeFile::SameFile(SafeFile::IdentityOf(fileName), SafeFile::IdentityOf(form.FileName))) {
        Dialogs().ShowMessage(
            QStringLiteral("Could not write %1: it is the open collection's file.").arg(shown));
        return;
    }
    try {
        SafeFile::WriteWhole(SafeFile::Resolved(fileName), bytes);
    } catch (const std::exception& error) {
        Dialogs().ShowMessage(QString::fromStdString(error.what()));
    }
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
        const QString pictureFormat = QString::fromLatin1(format);
        QObject::connect(picture, &QAction::triggered, &form, [&form, pictureFormat] {
            RunGuarded([&form, &pictureFormat] { ExportPicture(form, pictureFormat); });
        });
    }
    form.ui->MenuItem1->insertMenu(form.ui->MenuItem5, menu);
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
    WriteExport(form, *fileName, table.str());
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
    if (QFileInfo(*fileName).suffix().toLower() != format) *fileName += QLatin1Char('.') + format;
    QByteArray bytes;
    if (const QString failure = Picture::Encode(*fileName, panels, bytes); !failure.isEmpty()) {
        Dialogs().ShowMessage(
            QStringLiteral("Could not write %1: %2").arg(SafeFile::Shown(*fileName), failure));
        return;
    }
    WriteExport(form, *fileName, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

/*
 * Builds the Export submenu and runs its three exports on the tab selected in the form. Each
 * export first makes sure that the tab has something to give, then asks for a file name, and
 * passes finished bytes to WriteExport, the one place that touches the disk. Content that cannot
 * be made therefore leaves the chosen file alone.
 */
#include "shell/export.h"

#include "base/exception.h"
#include "model/safefile.h"
#include "numeric/coefficientexport.h"
#include "plotting/Graph2D.h"
#include "plotting/picture.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"
#include "uibase/guitabbase.h"

#include <QFileInfo>
#include <QMenu>

#include <optional>
#include <string>

#include <sstream>
#include <tuple>
#include <vector>

namespace {

const QString CsvFilter = QStringLiteral("CSV files (*.csv)");

// The index is -1 for an empty tab strip. The upper bound matters too: deleteFunction takes a tab
// out of Tabs before it shortens the strip, so with the last of three tabs the index is 2 while
// Tabs holds two.
TGuiTab* CurrentTab(TFormMain& form) {
    const int index = form.ui->TabControl1->currentIndex();
    return index >= 0 && index < form.Tabs.size() ? form.Tabs[index] : nullptr;
}

// The tab's visible graphs where they lie in the tab.
std::vector<Picture::TPanel> Panels(TGuiTab* tab) {
    std::vector<Picture::TPanel> panels;
    if (!tab) return panels;
    // findChildren searches at every depth, so graphs inside nested panels count. Visibility is
    // asked relative to the tab, and mapTo turns a nested graph's corner into tab coordinates,
    // which keeps the panels' layout.
    for (TGraph2D* graph : tab->findChildren<TGraph2D*>())
        if (graph->isVisibleTo(tab) && graph->width() > 0 && graph->height() > 0)
            panels.push_back({graph, graph->mapTo(tab, QPoint(0, 0))});
    return panels;
}

// Writes an export whole (a failed one leaves an old file as it was); never
// over the open collection, whatever name leads to it. Reports a failure.
void WriteExport(const TFormMain& form, const QString& fileName, std::string_view bytes) {
    const QString shown = SafeFile::Shown(fileName);
    // An unnamed collection has no file to protect. The identities are compared because two
    // different names can lead to one file.
    if (!form.FileName.isEmpty() &&
        SafeFile::SameFile(SafeFile::IdentityOf(fileName), SafeFile::IdentityOf(form.FileName))) {
        Dialogs().ShowMessage(
            QStringLiteral("Could not write %1: it is the open collection's file.").arg(shown));
        return;
    }
    try {
        // The name is resolved first so that the write goes through a symbolic link to its target.
        SafeFile::WriteWhole(SafeFile::Resolved(fileName), bytes);
    } catch (const std::exception& error) {
        Dialogs().ShowMessage(QString::fromStdString(error.what()));
    }
}

// The coefficients of a tab's pieces as CSV or JSON; none for a tab without
// pieces (no curve, a method that is no piecewise polynomial, no grid).
std::optional<std::string> CoefficientsText(TGuiTab* tab, bool json) {
    constexpr Analysis::TNumberForm form = Analysis::TNumberForm::Digits21;
    if (auto* oneDim = dynamic_cast<TInterpolation1Dim*>(tab)) {
        oneDim->Model->WaitForResult();
        // Waiting alone is not enough: after a failed build the model may still hold an
        // interpolant of other points, so pieces count only while the result is current.
        const Analysis::TPieces* pieces = oneDim->Model->Current() ? oneDim->Model->Pieces() : nullptr;
        if (!pieces) return std::nullopt;
        return json ? Analysis::coefficientsJson(*pieces, form) : Analysis::coefficientsCsv(*pieces, form);
    }
    if (auto* twoDim = dynamic_cast<TInterpolation2Dim*>(tab)) {
        twoDim->Model->WaitForResult();
        const auto* derivation = twoDim->Model->Derivation();
        // Before the first spline build there is no derivation to read from, and an empty first
        // axis means there is no grid.
        if (!derivation || twoDim->Model->Buffer().getGrid().axis[0].empty()) return std::nullopt;
        try {
            const Analysis::TPatchTable table(*derivation->spline);
            return json ? Analysis::coefficientsJson(table, form) : Analysis::coefficientsCsv(table, form);
        } catch (const Exception&) {
            return std::nullopt; // a spline not built for its grid
        }
    }
    return std::nullopt;
}

} // namespace

QMenu* AddExportMenu(TFormMain& form) {
    // The form as parent owns the menu and deletes it.
    auto* menu = new QMenu(QStringLiteral("Export"), &form);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    QAction* samples = menu->addAction(QStringLiteral("Samples as CSV…"));
    samples->setObjectName(QStringLiteral("ExportSamples"));
    QObject::connect(samples, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { ExportSamples(form); }); });
    // The first entry names the tuple type, which lets the second be plain braces.
    for (const auto& [text, name, format] :
         {std::tuple{"Picture as PNG…", "ExportPng", "png"}, {"Picture as SVG…", "ExportSvg", "svg"}}) {
        QAction* picture = menu->addAction(QString::fromUtf8(text));
        picture->setObjectName(QString::fromLatin1(name));
        // Copied into the lambda, as the loop's variables are gone by the time the action is
        // triggered.
        const QString pictureFormat = QString::fromLatin1(format);
        QObject::connect(picture, &QAction::triggered, &form, [&form, pictureFormat] {
            RunGuarded([&form, &pictureFormat] { ExportPicture(form, pictureFormat); });
        });
    }
    QAction* coefficients = menu->addAction(QStringLiteral("Coefficients…"));
    coefficients->setObjectName(QStringLiteral("ExportCoefficients"));
    QObject::connect(coefficients, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { ExportCoefficients(form); }); });
    form.ui->MenuItem1->insertMenu(form.ui->MenuItem5, menu);
    return menu;
}

void ExportSamples(TFormMain& form) {
    const TGuiTab* tab = CurrentTab(form);
    // The table is made before the dialog so that a tab without samples asks nothing.
    std::ostringstream table;
    // The text made here is also what gets written after the dialog.
    if (!tab || !tab->WriteSamples(table)) {
        Dialogs().ShowMessage(QStringLiteral("The current tab has no samples to export."));
        return;
    }
    const std::optional<QString> fileName = Dialogs().SaveFileName(CsvFilter);
    if (!fileName) return;
    WriteExport(form, *fileName, table.str());
}

void ExportPicture(TFormMain& form, const QString& format) {
    // Without a current tab the list is empty as well, so one test covers both cases.
    const std::vector<Picture::TPanel> panels = Panels(CurrentTab(form));
    if (panels.empty()) {
        Dialogs().ShowMessage(QStringLiteral("The current tab has no picture to export."));
        return;
    }
    const QString filter = format == QLatin1String("svg") ? QStringLiteral("SVG images (*.svg)")
                                                          : QStringLiteral("PNG images (*.png)");
    std::optional<QString> fileName = Dialogs().SaveFileName(filter);
    if (!fileName) return;
    // The suffix is compared in lower case, so `format` must be lower case too. For "png",
    // "plot.PNG" stays as it is, "plot" becomes "plot.png" and "plot.jpg" becomes "plot.jpg.png".
    if (QFileInfo(*fileName).suffix().toLower() != format) *fileName += QLatin1Char('.') + format;
    QByteArray bytes;
    // Encode is given the name but not `format`, so the extension has to be in place before this
    // call.
    if (const QString failure = Picture::Encode(*fileName, panels, bytes); !failure.isEmpty()) {
        Dialogs().ShowMessage(
            QStringLiteral("Could not write %1: %2").arg(SafeFile::Shown(*fileName), failure));
        return;
    }
    // The explicit size keeps zero bytes inside a PNG from ending the data early.
    WriteExport(form, *fileName, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void ExportCoefficients(TFormMain& form) {
    TGuiTab* tab = CurrentTab(form);
    // Asked before the dialog, so that a tab without pieces asks nothing.
    if (!tab || !CoefficientsText(tab, false)) {
        Dialogs().ShowMessage(QStringLiteral("The current tab has no coefficients to export."));
        return;
    }
    std::optional<QString> fileName =
        Dialogs().SaveFileName(QStringLiteral("CSV files (*.csv);;JSON files (*.json)"));
    if (!fileName) return;
    // Taken before ".csv" is added and not refreshed: an empty suffix is not "json", so it leads
    // to CSV. "a" gives CSV in "a.csv", "a.JSON" gives JSON, and "a.txt" keeps its name and holds
    // CSV.
    const QString suffix = QFileInfo(*fileName).suffix().toLower();
    if (suffix.isEmpty()) *fileName += QStringLiteral(".csv");
    // Made anew because the format is known only once the name is chosen.
    const std::optional<std::string> text = CoefficientsText(tab, suffix == QLatin1String("json"));
    if (text) WriteExport(form, *fileName, *text);
}

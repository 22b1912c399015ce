/*
 * Puts the Help menu on the menu bar and makes the texts its items show. Each text is composed
 * when its item is chosen. One is filled from compile-time constants; the other is cut out of a
 * built-in Markdown file by its headings, and a missing file or heading gives a fallback sentence
 * instead of an error.
 */
#include "shell/help.h"

#include "shell/gui.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <limits>

namespace {

// The README as built into the program, and the section shown.
const QString Readme = QStringLiteral(":/quovara/README.md");
// Has to match the heading in the file to the letter: the search is case-sensitive and takes the
// first place found.
const QString FeaturesHeading = QStringLiteral("## Workbench features");

} // namespace

QString AboutText() {
    using Limits = std::numeric_limits<long double>;
    // Each arg fills the lowest marker left, so the calls keep the order of the markers. The
    // 80-bit x87 format gives 64, 18 and 4932.
    return QStringLiteral("Quovara %1\n\n"
                          "A workbench for numerical interpolation: 1D and 2D interpolation tabs kept "
                          "together in one collection file.\n\n"
                          "Every number is computed in 80-bit extended precision (long double): a %2-bit "
                          "significand, %3 significant decimal digits, exponents up to ±%4.\n\n"
                          "Built with Qt %5.")
        .arg(QStringLiteral(QUOVARA_VERSION))
        .arg(Limits::digits)
        .arg(Limits::digits10)
        .arg(Limits::max_exponent10)
        .arg(QStringLiteral(QT_VERSION_STR));
}

QString GettingStartedText() {
    QFile file(Readme);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("The feature list is not available.");
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(FeaturesHeading);
    if (start < 0) return QStringLiteral("The feature list is not available.");
    const qsizetype body = start + FeaturesHeading.size();
    // The section ends before the next second-level heading; a "###" heading does not match, so
    // subsections stay in. With the body at 121 and that heading at 500, 379 characters are taken;
    // without a later heading, -1 takes the rest.
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), body);
    QString features = text.mid(body, end < 0 ? -1 : end - body).trimmed();
    // Plain text in a message box: no emphasis marks.
    features.remove(QStringLiteral("**"));
    return QStringLiteral("To start, choose function → add new function… and a tab type, or open a "
                          "collection (File → open; examples/ holds samples).\n\n") +
           features;
}

QMenu* AddHelpMenu(TFormMain& form) {
    // addMenu appends, so a menu appended later would stand after Help.
    auto* menu = form.ui->MainMenu1->addMenu(QStringLiteral("Help"));
    menu->setObjectName(QStringLiteral("HelpMenu"));
    QAction* about = menu->addAction(QStringLiteral("About Quovara"));
    about->setObjectName(QStringLiteral("AboutAction"));
    QObject::connect(about, &QAction::triggered, &form,
                     [] { RunGuarded([] { Dialogs().ShowMessage(AboutText()); }); });
    QAction* start = menu->addAction(QStringLiteral("Getting started"));
    start->setObjectName(QStringLiteral("GettingStartedAction"));
    start->setShortcut(QKeySequence::HelpContents);
    QObject::connect(start, &QAction::triggered, &form,
                     [] { RunGuarded([] { Dialogs().ShowMessage(GettingStartedText()); }); });
    return menu;
}

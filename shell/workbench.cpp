/*
 * Equips an existing main window with the recent files menu, the View menu, tab renaming and
 * keyboard access. The Add and Enable functions connect actions and signals to the functions that
 * do the work. The recent list is kept in QSettings: a change is written there first and the menu
 * is then refilled from it. Menus and items are found by object name, so a renamed object is
 * silently passed over. AddKeyboardAccess sees only the items present when it runs, so it belongs
 * after the menus are built.
 */
#include "shell/workbench.h"

#include "model/collection.h"
#include "model/recentfiles.h"
#include "model/safefile.h"
#include "shell/gui.h"
#include "ui_FormMain.h"
#include "uibase/dialogs.h"
#include "uibase/guitabbase.h"
#include "xml/xmlUtil.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>

namespace {

const QString RenameCaption = QStringLiteral("Rename tab");
const QString RenamePrompt = QStringLiteral("caption of the tab");

// Tabs and the tab strip run in parallel by index; null when no tab is selected or the index has
// no entry in Tabs.
TGuiTab* CurrentTab(TFormMain& form) {
    const int index = form.ui->TabControl1->currentIndex();
    return index >= 0 && index < form.Tabs.size() ? form.Tabs[index] : nullptr;
}

QMenu* RecentMenu(TFormMain& form) {
    return form.findChild<QMenu*>(QStringLiteral("RecentMenu"));
}

// One entry per file, numbered for the keyboard; the menu is disabled while
// the list is empty.
void FillRecentMenu(TFormMain& form) {
    QMenu* menu = RecentMenu(form);
    if (!menu) return;
    // The entry being triggered may be one of these: it goes after the handler.
    for (QAction* entry : menu->actions()) {
        // Removed at once, because the deferred deletion alone would leave the old entries beside
        // the new ones for a while. actions() returns a copy, so the loop is not disturbed.
        menu->removeAction(entry);
        entry->deleteLater();
    }
    QSettings settings;
    const QStringList files = RecentFiles::Load(settings);
    for (int i = 0; i < files.size(); ++i) {
        QString shown = QDir::toNativeSeparators(SafeFile::Shown(files[i]));
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The path is filled in last, so a "%1" or "%2" within it is not taken for a marker.
        QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        entry->setData(files[i]);
        const QString file = files[i];
        QObject::connect(entry, &QAction::triggered, &form,
                         [&form, file] { RunGuarded([&] { OpenRecent(form, file); }); });
    }
    menu->setEnabled(!files.isEmpty());
}

// The letter after a single "&" of a text, or a null character.
QChar Mnemonic(const QString& text) {
    // For "Cut && &Paste" the pair is skipped and the result is "p". Lower case lets letters be
    // compared whatever their case; an "&" at the very end counts for nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
        ++i; // "&&" is the character itself
    }
    return {};
}

// Each item without a mnemonic gets the first letter of one of its words
// that no other item of its menu uses, else any such letter; submenus alike.
void AssignMnemonics(const QList<QAction*>& items, const QList<const QAction*>& kept) {
    // Letters already set are gathered from the whole menu first, so that an early item cannot
    // take the letter of a later one. Each submenu gets a list of its own through the recursion.
    QList<QChar> taken;
    for (const QAction* item : items)
        if (const QChar letter = Mnemonic(item->text()); !letter.isNull()) taken << letter;
    for (QAction* item : items) {
        // Done before the skip below, so the submenu of an item that keeps its own text is still
        // handled.
        if (item->menu()) AssignMnemonics(item->menu()->actions(), kept);
        const QString text = item->text();
        if (item->isSeparator() || kept.contains(item) || text.contains(QLatin1Char('&'))) continue;
        const auto free = [&](qsizetype i) {
            return text[i].isLetter() && !taken.contains(text[i].toLower());
        };
        // With "s" taken, "Save as" becomes "Save &as" in the first pass, which looks at word
        // starts only. With "a" taken too, the second pass gives "Sa&ve as". An item with no free
        // letter keeps its text.
        qsizetype at = -1;
        for (qsizetype i = 0; i < text.size() && at < 0; ++i)
            if (free(i) && (i == 0 || text[i - 1] == QLatin1Char(' '))) at = i;
        for (qsizetype i = 0; i < text.size() && at < 0; ++i)
            if (free(i)) at = i;
        if (at < 0) continue;
        taken << text[at].toLower();
        item->setText(text.left(at) + QLatin1Char('&') + text.mid(at));
    }
}

} // namespace

void AddKeyboardAccess(TFormMain& form) {
    for (const auto& [name, key] : {std::pair{"ImportPoints", QKeySequence(QStringLiteral("Ctrl+I"))},
                                    {"ExportSamples", QKeySequence(QStringLiteral("Ctrl+E"))},
                                    {"ExportPng", QKeySequence(QStringLiteral("Ctrl+Shift+E"))}})
        if (auto* item = form.findChild<QAction*>(QString::fromLatin1(name))) item->setShortcut(key);
    form.ui->MenuItem5->setShortcuts(QKeySequence::Close);
    // Undo and Redo are left out because their texts name the current step and change as the
    // program runs.
    AssignMnemonics(form.ui->MainMenu1->actions(), {form.UndoAction, form.RedoAction});
    // F10 goes to the menu bar, as on the other desktops.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), &form);
    QObject::connect(menuKey, &QShortcut::activated, &form, [&form] {
        QMenuBar* bar = form.ui->MainMenu1;
        if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().front());
    });
}

QMenu* AddViewMenu(TFormMain& form) {
    auto* menu = new QMenu(QStringLiteral("View"), &form);
    menu->setObjectName(QStringLiteral("ViewMenu"));
    QAction* fit = menu->addAction(QStringLiteral("Fit to Data"));
    fit->setObjectName(QStringLiteral("FitToData"));
    // No shortcut: Home belongs to edit fields and the table; a graph with
    // the focus fits itself on Home.
    QObject::connect(fit, &QAction::triggered, &form,
                     [&form] { RunGuarded([&form] { FitCurrentTab(form); }); });
    // insertMenu does not take ownership, hence the window as the menu's parent.
    form.ui->MainMenu1->insertMenu(form.ui->MenuItem6->menuAction(), menu);
    return menu;
}

void FitCurrentTab(TFormMain& form) {
    if (TGuiTab* tab = CurrentTab(form)) tab->FitToData();
}

void EnableTabRename(TFormMain& form) {
    QObject::connect(form.ui->TabControl1, &QTabBar::tabBarDoubleClicked, &form,
                     [&form](int index) { RunGuarded([&] { RenameTab(form, index); }); });
}

void RenameTab(TFormMain& form, int index) {
    // A double click beside the tabs arrives as index -1 and ends here.
    if (index < 0 || index >= form.Tabs.size() || index >= form.ui->TabControl1->count()) return;
    XML::TElement* element = form.Tabs[index]->Element;
    // The element holds the caption as typed, the strip holds it with each "&" doubled; the
    // fallback turns "R&&D" back into "R&D".
    const QString old = element ? QString::fromStdString(Collection::Caption(*element))
                                : form.ui->TabControl1->tabText(index).replace(QStringLiteral("&&"), "&");
    const QString caption = Dialogs().InputBox(RenameCaption, RenamePrompt, old).trimmed();
    // Leaves before the undo step is made, so an empty or unchanged caption adds nothing to the
    // history.
    if (caption.isEmpty() || caption == old) return;
    if (element) {
        // The step has to exist before the attribute is set and lives until the block ends, so the
        // change falls within it.
        const Undo::TStep step(element, "Rename Function");
        element->SetAttribute(Collection::CaptionAttribute, caption.toStdString());
    }
    form.ui->TabControl1->setTabText(index, TabStripText(caption));
}

QMenu* AddRecentFilesMenu(TFormMain& form) {
    auto* menu = new QMenu(QStringLiteral("Open recent"), &form);
    menu->setObjectName(QStringLiteral("RecentMenu"));
    form.ui->MenuItem1->insertMenu(form.ui->MenuItem3, menu);
    // Both reading and writing a collection raise this signal, so a file saved under a new name
    // enters the list too.
    QObject::connect(&form, &TFormMain::CollectionFileUsed, &form, [&form](const QString& fileName) {
        QSettings settings;
        RecentFiles::Add(settings, fileName);
        FillRecentMenu(form);
    });
    // Shows the stored list at start-up. The menu's name and parent must be set by now, since the
    // filling looks the menu up through the window.
    FillRecentMenu(form);
    return menu;
}

void OpenRecent(TFormMain& form, const QString& fileName) {
    // Checked before OpenFile, which would otherwise ask about unsaved changes for a file that is
    // gone.
    if (!SafeFile::IdentityOf(fileName).Exists) {
        {
            QSettings settings;
            RecentFiles::Remove(settings, fileName);
        }
        FillRecentMenu(form);
        Dialogs().ShowMessage(QStringLiteral("The file \"") + SafeFile::Shown(fileName) +
                              QStringLiteral("\" no longer exists; it is taken off the recent files."));
        return;
    }
    // A successful read raises CollectionFileUsed, which refills the menu while the chosen entry's
    // handler is still running. `fileName` may refer to that handler's own copy, so the entry must
    // not be deleted before the handler returns.
    form.OpenFile(RecentMenu(form), fileName);
}

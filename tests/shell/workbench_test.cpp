// The main window's workbench features with scripted dialogs: renaming a tab
// by a double-click on its caption, File / Open recent (order, limit, missing
// files, the question before unsaved changes are lost) and the View menu. The
// recent files live in settings of a temporary folder.
#include "model/recentfiles.h"
#include "shell/gui.h"
#include "shell/workbench.h"
#include "tests/support/windowtest.h"
#include "tests/uibase/testtabs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The menu is found by its object name anywhere below the form, so this name has to stay in step
// with the one the form gives it.
QMenu* RecentMenu(TFormMain& form) {
    return form.findChild<QMenu*>(QStringLiteral("RecentMenu"));
}

// The files of the recent menu, in menu order.
QStringList RecentEntries(TFormMain& form) {
    QStringList files;
    // Each action carries the file path as its data, while its visible text adds a number and uses
    // native separators, so the paths are compared through the data.
    for (QAction* entry : RecentMenu(form)->actions())
        files << entry->data().toString();
    return files;
}

} // namespace

class TestWorkbench : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    // Unlike dir, which init renews, this folder lasts for the whole run, because the settings
    // path is set only once.
    QTemporaryDir settingsDir;
    TTestFolder dir;

    QString Collection(const QString& name, const char* caption = "Test A") const {
        return WriteCollection(dir.Path(name),
                               QByteArray("<TTESTTABA name=\"") + caption + "\"></TTESTTABA>");
    }
    // Double-clicks the caption of tab index with the mouse.
    static void DoubleClickCaption(TFormMain& form, int index) {
        QTabBar* bar = form.ui->TabControl1;
        QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

private slots:
    void initTestCase() {
        QVERIFY(settingsDir.isValid());
        // A QSettings made without arguments takes its organization from the application, so the
        // name and the path must be in place before init or a window first uses the settings.
        QCoreApplication::setOrganizationName(QStringLiteral("QuovaraWorkbenchTest"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        TGuiTab::RegisterGuiType("Test A", "First test type.", GuiTabClass<TTestTabA>());
    }

    void init() {
        dialogs.Begin();
        QVERIFY(dir.Renew());
        // The settings outlast a single test function, so without this the list would still name
        // files from the folder of an earlier one.
        QSettings().remove(RecentFiles::SettingsKey);
    }

    void cleanup() {
        // Objects waiting for deferred deletion go while the scripted dialogs are still installed;
        // End then puts the real ones back.
        FinishHandler();
        dialogs.End();
    }

    // ---- rename

    void doubleClickRenamesTabAndElement() {
        const QString file = Collection("rename.xml", "first");
        {
            TFormMain form(file);
            QVERIFY(ShowExposed(form));
            QVERIFY(!form.HasChanges());
            dialogs->inputs.push_back(QStringLiteral("  Measured data  "));
            DoubleClickCaption(form, 0);
            QCOMPARE(dialogs->inputBoxes, QStringList("Rename tab|caption of the tab|first"));
            QCOMPARE(form.ui->TabControl1->tabText(0), QString("Measured data"));
            QCOMPARE(form.Tabs[0]->Element->GetAttribute("name"), std::string("Measured data"));
            QVERIFY(form.HasChanges());
            form.ui->MenuItem3->trigger();
            QVERIFY(!form.HasChanges());
        }
        // Only the caption changed.
        QVERIFY(ReadFile(file).startsWith(
            "<GUITABS><TTESTTABA name=\"Measured data\"></TTESTTABA></GUITABS>\r\n"));
        TFormMain form(file);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("Measured data"));
    }

    void renameThatChangesNothing_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("input");
        QTest::newRow("cancelled") << false << QString();
        QTest::newRow("empty") << true << QString();
        QTest::newRow("blanks") << true << QStringLiteral("   ");
        QTest::newRow("same caption") << true << QStringLiteral("first");
    }

    void renameThatChangesNothing() {
        QFETCH(bool, answer);
        QFETCH(QString, input);
        const QString file = Collection("keep.xml", "first");
        TFormMain form(file);
        QVERIFY(ShowExposed(form));
        if (answer) dialogs->inputs.push_back(input); // else the box keeps its default
        DoubleClickCaption(form, 0);
        QCOMPARE(dialogs->inputBoxes.size(), 1);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("first"));
        QCOMPARE(form.Tabs[0]->Element->GetAttribute("name"), std::string("first"));
        QVERIFY(!form.HasChanges());
    }

    void renameStoresTextsThatNeedEscaping() {
        TFormMain form;
        form.ui->MenuItem7->actions().value(0)->trigger();
        dialogs->inputs.push_back(QStringLiteral("a<b & \"c\" — ü"));
        RenameTab(form, 0);
        dialogs->fileNames.push_back(dir.Path("escaped.xml"));
        form.ui->MenuItem3->trigger();
        TFormMain reopened(dir.Path("escaped.xml"));
        // The strip doubles the ampersand: it shows as itself, no mnemonic.
        QCOMPARE(reopened.ui->TabControl1->tabText(0), QStringLiteral("a<b && \"c\" — ü"));
        QCOMPARE(reopened.Tabs[0]->Element->GetAttribute("name"), std::string("a<b & \"c\" — ü"));
        // Renamed again, the box offers the caption itself.
        dialogs->inputs.push_back(QStringLiteral("R&D"));
        RenameTab(reopened, 0);
        QCOMPARE(dialogs->inputBoxes.value(1).section('|', 2), QStringLiteral("a<b & \"c\" — ü"));
        QCOMPARE(reopened.ui->TabControl1->tabText(0), QStringLiteral("R&&D"));
        // Indexes outside the tabs ask nothing.
        RenameTab(form, 1);
        RenameTab(form, -1);
        QCOMPARE(dialogs->inputBoxes.size(), 2);
    }

    // ---- keyboard

    // Every menu of the bar and every item of a menu (Undo and Redo aside,
    // whose texts change) has a mnemonic that no other entry of its menu
    // has; Alt+F opens File, F10 goes to the menu bar; the standard keys.
    void menusHaveMnemonicsAndStandardKeys() {
        TFormMain form;
        QVERIFY(ShowExposed(form));
        QStringList missing;
        const std::function<void(const QList<QAction*>&)> verify = [&](const QList<QAction*>& items) {
            QStringList letters;
            for (QAction* item : items) {
                if (item->menu()) verify(item->menu()->actions());
                if (item->isSeparator() || item == form.UndoAction || item == form.RedoAction) continue;
                const qsizetype at = QString(item->text()).replace("&&", "  ").indexOf('&');
                const QString letter = at < 0 ? QString() : item->text().mid(at + 1, 1).toLower();
                if (letter.isEmpty() || letters.contains(letter)) missing << item->text();
                letters << letter;
            }
        };
        verify(form.ui->MainMenu1->actions());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(" / ")));
        QCOMPARE(form.ui->MenuItem1->title(), QString("&File"));
        QCOMPARE(form.findChild<QAction*>("ImportPoints")->shortcut(), QKeySequence("Ctrl+I"));
        QCOMPARE(form.findChild<QAction*>("ExportSamples")->shortcut(), QKeySequence("Ctrl+E"));
        QCOMPARE(form.findChild<QAction*>("ExportPng")->shortcut(), QKeySequence("Ctrl+Shift+E"));
        QVERIFY(form.ui->MenuItem5->shortcuts().contains(QKeySequence("Ctrl+W")));
        QTest::keyClick(&form, Qt::Key_F10);
        QCOMPARE(form.ui->MainMenu1->activeAction(), form.ui->MainMenu1->actions().front());
        QTest::keyClick(form.ui->MainMenu1, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(form.ui->MenuItem1->isVisible());
        form.ui->MenuItem1->close();
    }

    // ---- empty window

    // A window without tabs says how to start; the hint goes with the first
    // tab and comes back when the last goes.
    void emptyWindowSaysHowToStart() {
        TFormMain form;
        QVERIFY(ShowExposed(form));
        auto* hint = form.findChild<QLabel*>(QStringLiteral("EmptyHint"));
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QVERIFY2(hint->text().contains("function → add new function…"), qPrintable(hint->text()));
        form.ui->MenuItem7->actions().value(0)->trigger();
        QCOMPARE(form.Tabs.size(), 1);
        QVERIFY(!hint->isVisible());
        form.UndoAction->trigger();
        QCOMPARE(form.Tabs.size(), 0);
        QVERIFY(hint->isVisible());
    }

    // ---- help

    // Help, last in the menu bar: "About Quovara" gives the version and the
    // number format, "Getting started" how to begin and the feature list.
    void helpMenuTellsWhatTheProgramIsAndHowToStart() {
        TFormMain form;
        const QList<QAction*> menus = form.ui->MainMenu1->actions();
        QCOMPARE(menus.back()->text().remove('&'), QString("Help"));
        const QList<QAction*> items = menus.back()->menu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text().remove('&'), QString("About Quovara"));
        QCOMPARE(items[1]->text().remove('&'), QString("Getting started"));
        items[0]->trigger();
        items[1]->trigger();
        QCOMPARE(dialogs->messages.size(), 2);
        const QString about = dialogs->messages[0];
        QVERIFY2(about.startsWith("Quovara 0.") && about.contains("80-bit extended precision") &&
                     about.contains("64-bit significand") && about.contains("18 significant decimal digits"),
                 qPrintable(about));
        const QString start = dialogs->messages[1];
        QVERIFY2(start.contains("function → add new function…") && start.contains("Fit to data") &&
                     start.contains("Open recent") && !start.contains("**") && !start.contains("## "),
                 qPrintable(start));
        dialogs->messages.clear();
    }

    // ---- recent files

    void recentFilesMostRecentFirstAtMostEight() {
        TFormMain form;
        QVERIFY(!RecentMenu(form)->isEnabled());
        QStringList files;
        for (int i = 1; i <= 10; ++i) {
            files << Collection(QStringLiteral("c%1.xml").arg(i));
            dialogs->fileNames.push_back(files.back());
            form.ui->MenuItem2->trigger();
            QCOMPARE(form.FileName, files.back());
        }
        // Saving under a new name counts as using that file.
        dialogs->fileNames.push_back(dir.Path("saved.xml"));
        form.ui->MenuItem4->trigger();
        QStringList expected{dir.Path("saved.xml")};
        for (int i = 10; i >= 4; --i)
            expected << files[i - 1];
        QCOMPARE(RecentEntries(form), expected);
        QVERIFY(RecentMenu(form)->isEnabled());
        QCOMPARE(RecentMenu(form)->actions().front()->text(),
                 "&1 " + QDir::toNativeSeparators(dir.Path("saved.xml")));

        // Choosing an entry opens it without a dialog and moves it to the front.
        const int dialogsBefore = dialogs->fileDialogs;
        RecentMenu(form)->actions().at(3)->trigger();
        QCOMPARE(dialogs->fileDialogs, dialogsBefore);
        QCOMPARE(form.FileName, files[7]);
        QCOMPARE(RecentEntries(form).front(), files[7]);
        QCOMPARE(RecentEntries(form).size(), RecentFiles::MaxCount);
        // A new window finds the list in the settings.
        TFormMain other;
        QCOMPARE(RecentEntries(other), RecentEntries(form));
    }

    // File / open starts in the folder of the open collection, else in that
    // of the collection used last, else where the platform chooses.
    void openDialogStartsInTheCollectionsFolder() {
        QTemporaryDir other;
        const QString folder = QFileInfo(other.path()).absoluteFilePath();
        const QString file = WriteCollection(folder + "/a.xml", "<TTESTTABA name=\"a\"></TTESTTABA>");
        TFormMain form;
        form.ui->MenuItem2->trigger(); // cancelled
        dialogs->fileNames.push_back(file);
        form.ui->MenuItem2->trigger();
        QCOMPARE(form.FileName, file);
        form.ui->MenuItem2->trigger(); // cancelled: an empty collection
        TFormMain second;
        second.ui->MenuItem2->trigger();
        QCOMPARE(dialogs->openFolders, QStringList({QString(), QString(), folder, folder}));
    }

    void missingRecentFileIsRemovedWithMessage() {
        const QString kept = Collection("kept.xml");
        const QString gone = Collection("gone.xml");
        TFormMain form;
        for (const QString& file : {kept, gone}) {
            dialogs->fileNames.push_back(file);
            form.ui->MenuItem2->trigger();
        }
        QVERIFY(QFile::remove(gone));
        RecentMenu(form)->actions().front()->trigger();
        QCOMPARE(dialogs->messages, QStringList("The file \"" + gone +
                                                "\" no longer exists; it is taken off the recent files."));
        QCOMPARE(RecentEntries(form), QStringList{kept});
        // The open collection stays as it was.
        QCOMPARE(form.FileName, gone);
        QCOMPARE(form.Tabs.size(), 1);
    }

    void recentFileAsksBeforeUnsavedChangesAreLost() {
        const QString first = Collection("first.xml", "one");
        const QString second = Collection("second.xml", "two");
        TFormMain form(first);
        dialogs->fileNames.push_back(second);
        form.ui->MenuItem2->trigger();
        static_cast<TTestTabA*>(form.Tabs[0])->Edit->setText("edited");
        QVERIFY(form.HasChanges());
        QAction* firstEntry = RecentMenu(form)->actions().at(1);
        QCOMPARE(firstEntry->data().toString(), first);

        dialogs->answers.push_back(IDialogs::Answer::Abort);
        firstEntry->trigger();
        QCOMPARE(dialogs->questions, QStringList("Changes|Do you wish to save changes on current file?"));
        QCOMPARE(form.FileName, second);
        QVERIFY(form.HasChanges());

        dialogs->answers.push_back(IDialogs::Answer::No);
        RecentMenu(form)->actions().at(1)->trigger();
        QCOMPARE(form.FileName, first);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("one"));
        QVERIFY(!form.HasChanges());
        QCOMPARE(dialogs->fileDialogs, 1);
        QVERIFY(!ReadFile(second).contains("edited"));
    }

    // ---- View menu

    void viewMenuStandsBeforeTheFunctionMenu() {
        TFormMain form;
        QStringList menus;
        for (QAction* menu : form.ui->MainMenu1->actions())
            menus << menu->text().remove('&');
        QCOMPARE(menus.indexOf("View") + 1, menus.indexOf("function"));
        QMenu* view = form.findChild<QMenu*>(QStringLiteral("ViewMenu"));
        QVERIFY(view);
        QCOMPARE(view->actions().size(), 1);
        QCOMPARE(view->actions().front()->text().remove('&'), QString("Fit to Data"));
        // Without a tab there is nothing to fit, and nothing fails.
        view->actions().front()->trigger();
        QVERIFY(dialogs->messages.isEmpty());
    }
};

QTEST_MAIN(TestWorkbench)
#include "workbench_test.moc"

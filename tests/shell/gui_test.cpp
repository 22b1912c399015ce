// The main window with scripted dialogs: start-up, tabs, the collection file
// envelope, the questions before changes are lost, the file dialog rules,
// failed reads and saves, and the uncaught-error dialog.
#include "model/collection.h"
#include "shell/gui.h"
#include "tests/support/windowtest.h"
#include "tests/uibase/testtabs.h"

#include <QDir>
#include <QPointer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The line break at the end of a file that was read is kept as layout of the
// last element, so the file is written back with an empty last line.
const QByteArray ReadLineEnd = "\r\n";

const QByteArray OneTabA = "<GUITABS><TTESTTABA name=\"Test A\"></TTESTTABA></GUITABS>\r\n";

// Lowers the file size limit of the process for one scope, so that writing a
// larger file fails part-way as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Raises an error from its event handler.
class TThrowingObject : public QObject {
public:
    int events = 0;
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        ++events;
        throw Exception("Handler failed!");
    }
};

} // namespace

class TestGui : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    TTestFolder dir;

    // A copy of a fixture file in the temporary folder; the program may write it.
    QString Fixture(const QString& name) const {
        const QString copy = dir.Path(name);
        QFile::copy(QStringLiteral(QUOVARA_SHELL_FIXTURES "/") + name, copy);
        return copy;
    }
    QAction* AddItem(TFormMain& form, int type) const { return form.ui->MenuItem7->actions().value(type); }
    // Starts what may lose unsaved changes: 0 new, 1 open, 2 closing the
    // window (which must not close).
    static void StartReplacingAction(TFormMain& form, int operation) {
        switch (operation) {
        case 0:
            form.ui->MenuItem9->trigger();
            break;
        case 1:
            form.ui->MenuItem2->trigger();
            break;
        default:
            QVERIFY(!form.close());
        }
    }

private slots:
    void initTestCase() {
        TGuiTab::RegisterGuiType("Test A", "First test type.", GuiTabClass<TTestTabA>());
        TGuiTab::RegisterGuiType("Test B", "Second test type.", GuiTabClass<TTestTabB>());
        TGuiTab::RegisterGuiType("Failing", "Cannot be created.", GuiTabClass<TFailingTab>());
    }

    void init() {
        dialogs.Begin();
        QVERIFY(dir.Renew());
    }

    void cleanup() {
        FinishHandler();
        QCOMPARE(TTestTabA::Alive, 0);
        dialogs.End();
    }

    void layoutAndMenus() {
        TFormMain form;
        QCOMPARE(form.windowTitle(), QString("Quovara"));
        QVERIFY(!form.isWindowModified());
        QStringList file;
        for (QAction* item : form.ui->MenuItem1->actions())
            file << item->text().remove('&') + "|" + item->shortcut().toString();
        QCOMPARE(file, QStringList({"new|Ctrl+N", "open|Ctrl+O", "Open recent|", "save|Ctrl+S",
                                    "save as...|Ctrl+Shift+S", "Export|", "Import points from CSV…|Ctrl+I",
                                    "close|" + QKeySequence(QKeySequence::Close).toString()}));
        QCOMPARE(form.ui->MenuItem6->title().remove('&'), QString("function"));
        QCOMPARE(form.ui->MenuItem7->title().remove('&'), QString("add new function..."));
        QCOMPARE(form.ui->MenuItem8->text().remove('&'), QString("delete current function"));
        QStringList added;
        for (QAction* item : form.ui->MenuItem7->actions())
            added << item->text().remove('&') + "|" + item->toolTip();
        QCOMPARE(added, QStringList({"Test A|First test type.", "Test B|Second test type.",
                                     "Failing|Cannot be created."}));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.centralWidget()->size(), QSize(842, 570));
        QCOMPARE(form.ui->TabControl1->count(), 0);
    }

    void startWithoutArgument() {
        TFormMain form;
        QVERIFY(form.Document);
        QVERIFY(form.FileName.isEmpty());
        QVERIFY(form.Tabs.isEmpty());
        QVERIFY(!form.HasChanges());
        QVERIFY(form.close());
        QVERIFY(dialogs->questions.isEmpty());
        QCOMPARE(dialogs->fileDialogs, 0);
    }

    // A new collection with one tab is written as one line, and reads back
    // to one tab that asks nothing on close.
    void saveWritesSingleLineEnvelope() {
        {
            TFormMain form;
            AddItem(form, 0)->trigger();
            QVERIFY(form.HasChanges());
            QVERIFY(form.isWindowModified());
            QCOMPARE(form.windowTitle(), QString("Quovara[*]"));
            dialogs->fileNames.push_back(dir.Path("one.xml"));
            form.ui->MenuItem3->trigger();
            QCOMPARE(dialogs->fileFilters, QStringList("Quovara files (*.xml)"));
            QCOMPARE(ReadFile(dir.Path("one.xml")), OneTabA);
            QVERIFY(!form.HasChanges());
            QCOMPARE(form.windowTitle(), QString("one.xml - Quovara"));
            QVERIFY(!form.isWindowModified());
        }
        TFormMain form(dir.Path("one.xml"));
        QCOMPARE(dialogs->openDialogs, 0);
        QCOMPARE(form.Tabs.size(), 1);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("Test A"));
        QCOMPARE(form.FileName, dir.Path("one.xml"));
        QVERIFY(form.close());
        QVERIFY(dialogs->questions.isEmpty());
    }

    void addSelectAndDeleteTabs() {
        TFormMain form;
        AddItem(form, 0)->trigger();
        AddItem(form, 1)->trigger();
        AddItem(form, 0)->trigger();
        QCOMPARE(form.Tabs.size(), 3);
        QCOMPARE(form.ui->TabControl1->currentIndex(), 2);
        auto visible = [&] {
            QString shown;
            for (TGuiTab* tab : form.Tabs)
                shown += tab->isVisibleTo(form.ui->TabArea) ? '1' : '0';
            return shown;
        };
        QCOMPARE(visible(), QString("001"));
        QCOMPARE(form.Tabs[0]->objectName().left(8), QString("TestTabA"));
        QVERIFY(form.Tabs[0]->objectName() != form.Tabs[2]->objectName());
        form.ui->TabControl1->setCurrentIndex(1); // the user picks the middle tab
        QCOMPARE(visible(), QString("010"));

        const XML::TElement* container = form.Document->FindElement("GUITABS", 0);
        QCOMPARE(container->ChildCount(), std::size_t(3));
        form.ui->MenuItem8->trigger();
        QCOMPARE(form.Tabs.size(), 2);
        QCOMPARE(form.ui->TabControl1->count(), 2);
        QCOMPARE(container->ChildCount(), std::size_t(2));
        QCOMPARE(container->Child(1)->AsElement()->Name(), std::string("TTESTTABA"));
        QCOMPARE(TTestTabA::Alive, 2);
        QCOMPARE(visible().count('1'), 1);
        QCOMPARE(visible().indexOf('1'), form.ui->TabControl1->currentIndex());

        form.ui->MenuItem8->trigger();
        form.ui->MenuItem8->trigger();
        form.ui->MenuItem8->trigger(); // nothing left to delete
        QVERIFY(form.Tabs.isEmpty());
        QCOMPARE(container->ChildCount(), std::size_t(0));
        QCOMPARE(TTestTabA::Alive, 0);
        form.Document->ResetChanges();
    }

    // Deleting a tab read from the file marks the collection changed, and the
    // saved file no longer holds it.
    void deleteTabFromFile() {
        WriteFile(dir.Path("two.xml"), "<GUITABS><TTESTTABA name=\"first\"></TTESTTABA>"
                                       "<TTESTTABB name=\"second\"></TTESTTABB></GUITABS>\r\n");
        TFormMain form(dir.Path("two.xml"));
        QCOMPARE(form.Tabs.size(), 2);
        QVERIFY(!form.HasChanges());
        form.ui->TabControl1->setCurrentIndex(0);
        form.ui->MenuItem8->trigger();
        QVERIFY(dialogs->questions.isEmpty());
        QVERIFY(form.HasChanges());
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->fileDialogs, 0);
        QCOMPARE(ReadFile(dir.Path("two.xml")),
                 QByteArray("<GUITABS><TTESTTABB name=\"second\"></TTESTTABB></GUITABS>\r\n" + ReadLineEnd));
    }

    // An edit inside a tab goes straight into the document.
    void tabEditMarksCollectionChanged() {
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(dir.Path("a.xml"));
        QVERIFY(!form.isWindowModified());
        auto* tab = qobject_cast<TTestTabA*>(form.Tabs.value(0));
        QVERIFY(tab);
        tab->Edit->setText("edited");
        QVERIFY(form.HasChanges());
        QVERIFY(form.isWindowModified());
        form.ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(dir.Path("a.xml")),
                 QByteArray("<GUITABS><TTESTTABA name=\"Test A\" text=\"edited\"></TTESTTABA></GUITABS>\r\n" +
                            ReadLineEnd));
        QVERIFY(!form.isWindowModified());
    }

    // Replaced tabs are hidden at once and destroyed after the handler; the
    // old document outlives them.
    void discardedTabsAreDestroyedLater() {
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(dir.Path("a.xml"));
        QPointer<TGuiTab> tab = form.Tabs.value(0);
        form.ui->MenuItem9->trigger();
        QVERIFY(dialogs->questions.isEmpty()); // nothing was changed
        QVERIFY(form.Tabs.isEmpty());
        QVERIFY(form.FileName.isEmpty());
        QCOMPARE(form.ui->TabControl1->count(), 0);
        QVERIFY(tab);
        QVERIFY(!tab->isVisibleTo(&form));
        QCOMPARE(tab->Element->Name(), std::string("TTESTTABA")); // still readable
        FinishHandler();
        QVERIFY(!tab);
    }

    void lineSeparatorsWhenReading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList({"a", "b"});
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList({"a", "b"});
        QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList({"a", "b"});
        QTest::newRow("mixed, empty lines")
            << QByteArray("a\r\rb\n\r\nc") << QStringList({"a", "", "b", "", "c"});
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList({"a", "", "b"});
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("only a break") << QByteArray("\r\n") << QStringList({""});
    }
    void lineSeparatorsWhenReading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        WriteFile(dir.Path("lines.txt"), bytes);
        QStringList read;
        for (const std::string& line : Collection::LoadLines(dir.Path("lines.txt")))
            read << QString::fromStdString(line);
        QCOMPARE(read, lines);
    }

    // A file written with lone LF or CR opens like one written with CR LF and
    // is written back with CR LF.
    void foreignLineBreaksOpenAndSaveWithCrLf() {
        WriteFile(dir.Path("lf.xml"), "<GUITABS>\n <TTESTTABA name=\"a\"></TTESTTABA>\r</GUITABS>\n");
        TFormMain form(dir.Path("lf.xml"));
        QCOMPARE(form.Tabs.size(), 1);
        form.ui->MenuItem3->trigger();
        QCOMPARE(
            ReadFile(dir.Path("lf.xml")),
            QByteArray("<GUITABS>\r\n <TTESTTABA name=\"a\"></TTESTTABA>\r\n</GUITABS>\r\n" + ReadLineEnd));
    }

    // Everything the window does not understand is kept and written back.
    void unknownContentIsKept() {
        const QByteArray original = "<!-- made by hand -->\r\n"
                                    "<GUITABS>\r\n"
                                    " <X a=\"1\">keep me</X>\r\n"
                                    " <TTESTTABB></TTESTTABB>\r\n"
                                    " loose text\r\n"
                                    "</GUITABS>\r\n"
                                    "<GUITABS><TTESTTABA></TTESTTABA></GUITABS>\r\n";
        WriteFile(dir.Path("x.xml"), original);
        TFormMain form(dir.Path("x.xml"));
        QCOMPARE(dialogs->messages, QStringList("Gui Tab Class \"X\" not found!"));
        QCOMPARE(form.Tabs.size(), 1); // the second GUITABS is not used
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("TTESTTABB"));
        QVERIFY(!form.HasChanges());
        form.ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(dir.Path("x.xml")), original + ReadLineEnd);
        // From then on the file comes back byte for byte.
        TFormMain again(dir.Path("x.xml"));
        again.ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(dir.Path("x.xml")), original + ReadLineEnd);
    }

    void fileWithoutContainer() {
        WriteFile(dir.Path("other.xml"), "<OTHER>x</OTHER>\r\n");
        TFormMain form(dir.Path("other.xml"));
        QVERIFY(form.Tabs.isEmpty());
        QVERIFY(dialogs->messages.isEmpty());
        QVERIFY(!form.HasChanges());
        AddItem(form, 0)->trigger();
        form.ui->MenuItem3->trigger();
        QCOMPARE(
            ReadFile(dir.Path("other.xml")),
            QByteArray("<OTHER>x</OTHER>\r\n<GUITABS><TTESTTABA name=\"Test A\"></TTESTTABA></GUITABS>\r\n"));
    }

    // A missing file: the message, an empty collection that keeps the name,
    // and a save that writes there without asking.
    void startWithMissingFile() {
        const QString missing = dir.Path("missing.xml");
        TFormMain form(missing);
        QCOMPARE(dialogs->messages, QStringList("Cannot read file \"" + missing + "\"!\nCannot open " +
                                                missing + ": " + std::strerror(ENOENT)));
        QVERIFY(form.Tabs.isEmpty());
        QCOMPARE(form.FileName, missing);
        QVERIFY(!form.HasChanges());
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->fileDialogs, 0);
        QCOMPARE(ReadFile(missing), QByteArray("<GUITABS></GUITABS>\r\n"));
    }

    // Reading stops at a surplus end tag; what was read before is shown, and
    // the reader's message and the failure come in one box naming the file.
    void readFailureKeepsWhatWasRead() {
        const QString bad = Fixture("surplus-end-tag.xml");
        TFormMain form(bad);
        QCOMPARE(dialogs->messages.size(), 1);
        const QStringList lines = dialogs->messages[0].split('\n');
        QCOMPARE(lines.value(0), "Messages while reading \"" + bad + "\":");
        QVERIFY2(lines.value(1).startsWith("Line 1: End-Tag \"</>\" erwartet, aber \"</EXTRA>\" gefunden"),
                 qPrintable(lines.value(1)));
        QCOMPARE(lines.mid(2), QStringList({"", "Cannot read file \"" + bad + "\"!",
                                            "More elements where closed than created!"}));
        QCOMPARE(form.Tabs.size(), 1);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("ok"));
        QCOMPARE(form.FileName, bad);
    }

    // The messages of one file come in one box, each with its line.
    void readerMessagesInOneBox() {
        const QString file = Fixture("reader-messages.xml");
        TFormMain form(file);
        QCOMPARE(dialogs->messages.size(), 1);
        const QStringList lines = dialogs->messages[0].split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "Messages while reading \"" + file + "\":");
        QVERIFY2(lines[1].startsWith("Line 2: End-Tag \"</TTESTTABA>\" erwartet, aber \"</TTESTTABB>\""),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith("Line 3: End-Tag \"</TTESTTABB>\" erwartet, aber \"</X>\""),
                 qPrintable(lines[2]));
        QCOMPARE(form.Tabs.size(), 2);
    }

    // After an incomplete read, save does not overwrite the file: it says why
    // and asks for a new name; cancelling writes nothing.
    void saveAfterIncompleteReadAsksForName() {
        const QString bad = Fixture("surplus-end-tag.xml");
        const QByteArray original = ReadFile(bad);
        TFormMain form(bad);
        dialogs->messages.clear();
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].contains("\"" + bad + "\" was not read completely"),
                 qPrintable(dialogs->messages[0]));
        QCOMPARE(ReadFile(bad), original);
        QCOMPARE(form.FileName, bad);

        dialogs->fileNames.push_back(dir.Path("rescued.xml"));
        form.ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(bad), original);
        QVERIFY(ReadFile(dir.Path("rescued.xml")).contains("name=\"ok\""));
        QCOMPARE(form.FileName, dir.Path("rescued.xml"));
        // The new file was written whole: save no longer asks.
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 2);
    }

    // A tab that cannot be made is reported; the others open, its element is
    // kept as read, and the collection is not changed by the failure.
    void badTabAmongGoodOnes() {
        const QString file = Fixture("bad-tab-among-good.xml");
        const QByteArray original = ReadFile(file);
        TFormMain form;
        dialogs->fileNames.push_back(file);
        form.ui->MenuItem2->trigger();
        QCOMPARE(dialogs->messages, QStringList("Broken tab!"));
        QCOMPARE(form.Tabs.size(), 2);
        QCOMPARE(form.ui->TabControl1->tabText(0), QString("first"));
        QCOMPARE(form.ui->TabControl1->tabText(1), QString("last"));
        QVERIFY(!form.HasChanges());
        QVERIFY(!form.isWindowModified());
        dialogs->fileNames.push_back(dir.Path("copy.xml"));
        form.ui->MenuItem4->trigger();
        QCOMPARE(ReadFile(dir.Path("copy.xml")), original + ReadLineEnd);
        // Adding a failing type leaves its element in the document, as before.
        AddItem(form, 2)->trigger();
        QCOMPARE(dialogs->messages.size(), 2);
        QCOMPARE(form.Tabs.size(), 2);
        QCOMPARE(form.Document->FindElement("GUITABS", 0)->ChildCount(), std::size_t(4));
        dialogs->answers.push_back(IDialogs::Answer::No);
        QVERIFY(form.close());
    }

    // A FIFO is refused at once with its reason, instead of blocking.
    void fifoIsRefused() {
        const QString fifo = dir.Path("pipe.xml");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        TFormMain form(fifo);
        QCOMPARE(dialogs->messages, QStringList("Cannot read file \"" + fifo + "\"!\nCannot open " + fifo +
                                                ": not a regular file"));
        QVERIFY(form.Tabs.isEmpty());
        // Saving would write into the pipe: a new name is asked for.
        AddItem(form, 0)->trigger();
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        dialogs->answers.push_back(IDialogs::Answer::No);
        QVERIFY(form.close());
    }

    // Cancelling a file dialog inside new, open or closing the window
    // cancels the whole action: document, name and file stay as they were.
    void cancelNeverLosesWork_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("answer");
        QTest::newRow("new, Yes, cancel save") << 0 << false << int(IDialogs::Answer::Yes);
        QTest::newRow("open, Yes, cancel save") << 1 << false << int(IDialogs::Answer::Yes);
        QTest::newRow("open, No, cancel open") << 1 << true << int(IDialogs::Answer::No);
        QTest::newRow("close, Yes, cancel save") << 2 << false << int(IDialogs::Answer::Yes);
    }
    void cancelNeverLosesWork() {
        QFETCH(int, operation);
        QFETCH(bool, named);
        QFETCH(int, answer);
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(named ? dir.Path("a.xml") : QString());
        AddItem(form, 1)->trigger();
        const XML::TDocument* document = form.Document.get();
        const QList<TGuiTab*> tabs = form.Tabs;
        const QString fileName = form.FileName;
        dialogs->answers.push_back(IDialogs::Answer(answer));
        dialogs->fileNames.push_back(std::nullopt);
        StartReplacingAction(form, operation);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(dialogs->fileDialogs, 1);
        QCOMPARE(form.Document.get(), document);
        QCOMPARE(form.Tabs, tabs);
        QCOMPARE(form.ui->TabControl1->count(), tabs.size());
        QCOMPARE(form.FileName, fileName);
        QVERIFY(form.HasChanges());
        QVERIFY(form.isWindowModified());
        QCOMPARE(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList("a.xml"));
        QCOMPARE(ReadFile(dir.Path("a.xml")), OneTabA);
        dialogs->answers.push_back(IDialogs::Answer::No);
        QVERIFY(form.close());
    }

    // Abort to the question cancels new, open and closing the window.
    void abortCancels_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("question");
        QTest::newRow("new") << 0 << "Changes|Do you wish to save changes on current file?";
        QTest::newRow("open") << 1 << "Changes|Do you wish to save changes on current file?";
        QTest::newRow("close") << 2 << "Changes|Do you wish to save changes?";
    }
    void abortCancels() {
        QFETCH(int, operation);
        QFETCH(QString, question);
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(dir.Path("a.xml"));
        AddItem(form, 1)->trigger();
        dialogs->answers.push_back(IDialogs::Answer::Abort);
        StartReplacingAction(form, operation);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(dialogs->questions, QStringList(question));
        QCOMPARE(dialogs->questionButtons.front(), IDialogs::Buttons::YesNoAbort);
        QCOMPARE(dialogs->fileDialogs, 0);
        QCOMPARE(form.Tabs.size(), 2);
        QCOMPARE(form.FileName, dir.Path("a.xml"));
        QVERIFY(form.HasChanges());
        QCOMPARE(ReadFile(dir.Path("a.xml")), OneTabA);
        dialogs->answers.push_back(IDialogs::Answer::No);
        QVERIFY(form.close());
    }

    // Yes saves first (a named collection without a dialog), No discards.
    void answersYesAndNo() {
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(dir.Path("a.xml"));
        AddItem(form, 1)->trigger();
        dialogs->answers.push_back(IDialogs::Answer::Yes);
        dialogs->fileNames.push_back(dir.Path("b.xml"));
        form.ui->MenuItem2->trigger(); // saves a.xml, then asks for the file to open
        QCOMPARE(dialogs->saveDialogs, 0);
        QCOMPARE(dialogs->openDialogs, 1);
        QVERIFY(ReadFile(dir.Path("a.xml")).contains("TTESTTABB"));
        QCOMPARE(dialogs->messages,
                 QStringList("Cannot read file \"" + dir.Path("b.xml") + "\"!\nCannot open " +
                             dir.Path("b.xml") + ": " + std::strerror(ENOENT)));
        QCOMPARE(form.FileName, dir.Path("b.xml"));

        AddItem(form, 0)->trigger();
        dialogs->answers.push_back(IDialogs::Answer::No);
        form.ui->MenuItem9->trigger();
        QVERIFY(form.Tabs.isEmpty());
        QVERIFY(form.FileName.isEmpty());
        QVERIFY(!QFile::exists(dir.Path("b.xml")));

        // Yes on close of an unnamed collection saves through the dialog.
        AddItem(form, 0)->trigger();
        dialogs->answers.push_back(IDialogs::Answer::Yes);
        dialogs->fileNames.push_back(dir.Path("c.xml"));
        QVERIFY(form.close());
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(ReadFile(dir.Path("c.xml")), OneTabA);
    }

    // File / open always asks for the file; cancelling keeps the collection.
    void openDialogRules() {
        WriteFile(dir.Path("a.xml"), OneTabA);
        TFormMain form(dir.Path("a.xml"));
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem2->trigger();
        QCOMPARE(dialogs->openDialogs, 1);
        QCOMPARE(dialogs->fileFilters, QStringList("Quovara files (*.xml)"));
        QCOMPARE(form.Tabs.size(), 1);
        QCOMPARE(form.FileName, dir.Path("a.xml"));
        QVERIFY(!form.HasChanges());
        QCOMPARE(form.windowTitle(), QString("a.xml - Quovara"));
    }

    // save asks only for an unnamed collection, save as... always; a
    // cancelled dialog saves nothing.
    void saveDialogRules() {
        TFormMain form;
        AddItem(form, 0)->trigger();
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QVERIFY(form.HasChanges());
        QVERIFY(form.FileName.isEmpty());

        dialogs->fileNames.push_back(dir.Path("first.xml"));
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 2);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 2);

        AddItem(form, 1)->trigger();
        dialogs->fileNames.push_back(dir.Path("second")); // a name without extension gets .xml
        form.ui->MenuItem4->trigger();
        QCOMPARE(dialogs->saveDialogs, 3);
        QCOMPARE(form.FileName, dir.Path("second.xml"));
        QCOMPARE(ReadFile(dir.Path("first.xml")), OneTabA);
        QVERIFY(ReadFile(dir.Path("second.xml")).contains("TTESTTABB"));
        QVERIFY(!QFile::exists(dir.Path("second")));

        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem4->trigger();
        QCOMPARE(dialogs->saveDialogs, 4);
        QCOMPARE(form.FileName, dir.Path("second.xml"));

        dialogs->fileNames.push_back(dir.Path("third.dat")); // an extension given is kept
        form.ui->MenuItem4->trigger();
        QCOMPARE(form.FileName, dir.Path("third.dat"));
        QVERIFY(QFile::exists(dir.Path("third.dat")));
    }

    // A save that fails part-way leaves the old file whole, shows the
    // message and keeps the unsaved changes.
    void failedSaveKeepsOldFile() {
        WriteFile(dir.Path("keep.xml"), OneTabA);
        TFormMain form(dir.Path("keep.xml"));
        auto* tab = qobject_cast<TTestTabA*>(form.Tabs.value(0));
        QVERIFY(tab);
        tab->Edit->setText(QString(20000, 'x'));
        {
            TFileSizeLimit limit(4096);
            form.ui->MenuItem3->trigger();
        }
        // The message says why: the step that failed and the system's reason.
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("Cannot store file \"" + dir.Path("keep.xml") +
                                                 "\"!\nCannot write " + dir.Path("keep.xml") +
                                                 ": writing failed: "),
                 qPrintable(dialogs->messages[0]));
        QCOMPARE(ReadFile(dir.Path("keep.xml")), OneTabA);
        // No new file left (they are hidden while being written).
        QCOMPARE(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList("keep.xml"));
        QVERIFY(form.HasChanges());
        QVERIFY(form.isWindowModified());

        // A file that cannot be created at all fails the same way.
        dialogs->fileNames.push_back(dir.Path("no/such/dir.xml"));
        form.ui->MenuItem4->trigger();
        QVERIFY2(dialogs->messages.value(1).startsWith("Cannot store file \"" + dir.Path("no/such/dir.xml") +
                                                       "\"!\nCannot write "),
                 qPrintable(dialogs->messages.value(1)));
        QVERIFY(form.HasChanges());
        // The failed save as keeps the old name, and save goes there again.
        QCOMPARE(form.FileName, dir.Path("keep.xml"));
        QCOMPARE(form.windowTitle(), QString("keep.xml[*] - Quovara"));
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->messages.size(), 2);
        QVERIFY(ReadFile(dir.Path("keep.xml")).contains(QByteArray(20000, 'x')));
        QVERIFY(!form.HasChanges());
        dialogs->answers.push_back(IDialogs::Answer::No);
        QVERIFY(form.close());
    }

    // An error that leaves an event handler is shown and the program goes on.
    void uncaughtErrorIsShown() {
        TThrowingObject object;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
        QCoreApplication::sendEvent(&object, &event);
        QCOMPARE(object.events, 2);
        QCOMPARE(dialogs->messages, QStringList({"Handler failed!", "Handler failed!"}));
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    TestGui test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_test.moc"

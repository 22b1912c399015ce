// The main window and its collection file: a save that fails at any step
// (a full disk) keeps the file and the unsaved changes and says why; a file
// changed, replaced, deleted or turned into a symbolic link since it was
// opened is not overwritten without a question; a file cut off asks for a new
// name; a name that is not UTF-8 opens and saves the very file.
#include "model/safefile.h"
#include "shell/gui.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/windowtest.h"
#include "tests/uibase/testtabs.h"

#include <QtTest>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray OneTabA = "<GUITABS><TTESTTABA name=\"Test A\"></TTESTTABA></GUITABS>\r\n";

// Every entry of a folder, hidden ones included, as byte names (Qt's own
// listing leaves out names that are not UTF-8).
QStringList Entries(const QString& folder) {
    QStringList names;
    if (DIR* listing = ::opendir(SafeFile::ToBytes(folder).constData())) {
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << SafeFile::FromBytes(entry->d_name);
        ::closedir(listing);
    }
    names.sort();
    return names;
}

// The first test tab of the window, whose edit field writes into its element.
TTestTabA* TabA(TFormMain& form) {
    return qobject_cast<TTestTabA*>(form.Tabs.value(0));
}

// How the file changes behind the window's back.
enum class TChange { Modified, Replaced, Deleted, Link };

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    TTestFolder dir;

    // The window over a one-tab collection in `file` whose tab was edited to
    // "mine", beside a file `unrelated` that is no collection.
    std::unique_ptr<TFormMain> OpenEdited(const QString& file, const QString& unrelated) const {
        WriteFile(file, OneTabA);
        WriteFile(unrelated, "not a collection");
        auto form = std::make_unique<TFormMain>(file);
        if (!TabA(*form)) return nullptr;
        TabA(*form)->Edit->setText("mine");
        return form;
    }

private slots:
    void initTestCase() { TGuiTab::RegisterGuiType("Test A", "First test type.", GuiTabClass<TTestTabA>()); }

    void init() {
        dialogs.Begin();
        QVERIFY(dir.Renew());
    }

    void cleanup() {
        FinishHandler();
        dialogs.End();
    }

    // A disk that fills up part-way: the message names the step and the
    // reason, the file keeps every byte, the window keeps its changes and
    // its mark; with room again the same save goes through.
    void fullDiskKeepsFileAndChanges() {
        const QString file = dir.Path("keep.xml");
        WriteFile(file, OneTabA);
        TFormMain form(file);
        QVERIFY(TabA(form));
        TabA(form)->Edit->setText(QString(12400, 'x'));
        {
            FaultyFiles::TFaultyFileSystem full(FaultyFiles::TStep::Write, ENOSPC, 4096);
            const FaultyFiles::TFileSystemInUse use(full);
            form.ui->MenuItem3->trigger();
        }
        QCOMPARE(dialogs->messages,
                 QStringList("Cannot store file \"" + file + "\"!\nCannot write " + file +
                             ": writing failed: " + QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(ReadFile(file), OneTabA);
        QCOMPARE(Entries(dir.Path()), QStringList("keep.xml"));
        QVERIFY(form.HasChanges());
        QCOMPARE(form.windowTitle(), QString("keep.xml[*] - Quovara"));
        QVERIFY(form.isWindowModified());

        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(ReadFile(file).contains(QByteArray(12400, 'x')));
        QVERIFY(!form.HasChanges());
        QCOMPARE(dialogs->questions, QStringList()); // the file is still the one read
    }

    void changedOnDiskAsks_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("modified") << int(TChange::Modified) << "has been changed by another program";
        QTest::newRow("replaced") << int(TChange::Replaced) << "has been replaced by another file";
        QTest::newRow("deleted") << int(TChange::Deleted) << "has been deleted";
        QTest::newRow("symbolic link") << int(TChange::Link) << "has been replaced by a symbolic link";
    }

    // Cancel writes nothing; Save As asks for a name; Overwrite writes the
    // file itself, never through a link that took its place.
    void changedOnDiskAsks() {
        QFETCH(int, change);
        QFETCH(QString, says);
        const QString file = dir.Path("shared.xml"), unrelated = dir.Path("unrelated.txt");
        const std::unique_ptr<TFormMain> opened = OpenEdited(file, unrelated);
        QVERIFY(opened);
        TFormMain& form = *opened;

        const QByteArray theirs = "<GUITABS><TTESTTABA name=\"theirs\"></TTESTTABA></GUITABS>\r\n";
        const QByteArray path = SafeFile::ToBytes(file);
        switch (TChange(change)) {
        case TChange::Modified: {
            WriteFile(file, theirs);
            // Even within the same clock tick: another time than the one read.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
            break;
        }
        case TChange::Replaced:
            WriteFile(dir.Path("new.xml"), theirs);
            QCOMPARE(::rename(SafeFile::ToBytes(dir.Path("new.xml")).constData(), path.constData()), 0);
            break;
        case TChange::Deleted:
            QCOMPARE(::unlink(path.constData()), 0);
            break;
        case TChange::Link:
            QCOMPARE(::unlink(path.constData()), 0);
            QCOMPARE(::symlink("unrelated.txt", path.constData()), 0);
            break;
        }
        const QByteArray before =
            TChange(change) == TChange::Deleted ? QByteArray("<unreadable>") : ReadFile(file);
        const QString question =
            "File changed|The file \"" + file + "\" " + says +
            " since it was opened or last saved. Overwrite it, save the collection under "
            "another name, or cancel?";

        dialogs->conflicts.push_back(IDialogs::Conflict::Cancel);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->questions, QStringList(question));
        QCOMPARE(ReadFile(file), before);
        QVERIFY(form.HasChanges());

        dialogs->conflicts.push_back(IDialogs::Conflict::SaveAs);
        dialogs->fileNames.push_back(dir.Path("mine.xml"));
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(ReadFile(file), before);
        QVERIFY(ReadFile(dir.Path("mine.xml")).contains("text=\"mine\""));
        QCOMPARE(form.FileName, dir.Path("mine.xml"));
        QVERIFY(!form.HasChanges());

        QCOMPARE(ReadFile(unrelated), QByteArray("not a collection"));
    }

    // Overwrite, asked for a file that a symbolic link replaced, writes the
    // collection in the link's place; the file the link led to keeps its bytes.
    void overwriteReplacesTheLinkNotItsTarget() {
        const QString file = dir.Path("shared.xml"), unrelated = dir.Path("unrelated.txt");
        const std::unique_ptr<TFormMain> opened = OpenEdited(file, unrelated);
        QVERIFY(opened);
        TFormMain& form = *opened;
        const QByteArray path = SafeFile::ToBytes(file);
        QCOMPARE(::unlink(path.constData()), 0);
        QCOMPARE(::symlink("unrelated.txt", path.constData()), 0);

        dialogs->conflicts.push_back(IDialogs::Conflict::Overwrite);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->questions.size(), 1);
        QCOMPARE(ReadFile(unrelated), QByteArray("not a collection"));
        QVERIFY(!SafeFile::IdentityOf(file).Link);
        QVERIFY(ReadFile(file).contains("text=\"mine\""));
        QVERIFY(!form.HasChanges());
        // Written, it is the window's file again: the next save asks nothing.
        TabA(form)->Edit->setText("again");
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->questions.size(), 1);
        QVERIFY(ReadFile(file).contains("text=\"again\""));
    }

    // Overwrite of a file changed by another program writes the window's
    // collection; a file deleted meanwhile is written anew.
    void overwriteWritesTheCollection_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("changed") << false;
        QTest::newRow("deleted") << true;
    }

    void overwriteWritesTheCollection() {
        QFETCH(bool, deleted);
        const QString file = dir.Path("shared.xml");
        WriteFile(file, OneTabA);
        TFormMain form(file);
        TabA(form)->Edit->setText("mine");
        if (deleted) {
            QCOMPARE(::unlink(SafeFile::ToBytes(file).constData()), 0);
        } else {
            WriteFile(file, "theirs, longer than the file read");
        }
        dialogs->conflicts.push_back(IDialogs::Conflict::Overwrite);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->questions.size(), 1);
        QVERIFY(ReadFile(file).contains("text=\"mine\""));
        QVERIFY(!form.HasChanges());
    }

    // A symbolic link that was there when the file was opened is followed:
    // the file it leads to is saved, and the link stays a link.
    void linkOpenedIsFollowed() {
        const QString real = dir.Path("real.xml"), link = dir.Path("link.xml");
        WriteFile(real, OneTabA);
        QCOMPARE(::symlink("real.xml", SafeFile::ToBytes(link).constData()), 0);
        TFormMain form(link);
        QVERIFY(TabA(form));
        TabA(form)->Edit->setText("through");
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->questions, QStringList());
        QVERIFY(SafeFile::IdentityOf(link).Link);
        QVERIFY(ReadFile(real).contains("text=\"through\""));
        QCOMPARE(Entries(dir.Path()), QStringList({"link.xml", "real.xml"}));
    }

    // A file that ends inside an open element was cut off: the message says
    // it is incomplete, and Save asks for a new name instead of overwriting.
    void cutOffFileAsksForNewName() {
        const QString file = dir.Path("cut.xml");
        const QByteArray cut = "<GUITABS><TTESTTABA name=\"a\" text=\"kept\">";
        WriteFile(file, cut);
        TFormMain form(file);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("The file \"" + file +
                                                 "\" is incomplete:\n"
                                                 "the input ends before the end tag of TTESTTABA\n"),
                 qPrintable(dialogs->messages[0]));
        QVERIFY(TabA(form));
        QCOMPARE(TabA(form)->Edit->text(), QString("kept"));
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QVERIFY(dialogs->messages.value(1).contains("\"" + file + "\" was not read completely"));
        QCOMPARE(ReadFile(file), cut);
    }

    // A name that is not UTF-8 (Latin-1 here) goes to the system as its
    // bytes: the file opens, saves go to it, and no look-alike appears.
    void latin1NameOpensAndSavesTheVeryFile() {
        const std::string folder = dir.Path().toStdString();
        const QString file = SafeFile::FromBytes(folder + "/lat\xe9.xml");
        const QByteArray path = SafeFile::ToBytes(file);
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(descriptor >= 0);
        const QByteArray bytes =
            "<GUITABS><TTESTTABA name=\"Test A\" text=\"caf\xc3\xa9\"></TTESTTABA></GUITABS>\r\n";
        QCOMPARE(::write(descriptor, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(descriptor);

        TFormMain form(file);
        QCOMPARE(dialogs->messages, QStringList());
        QVERIFY(TabA(form));
        QCOMPARE(TabA(form)->Edit->text(), QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("lat\xef\xbf\xbd.xml - Quovara"));
        TabA(form)->Edit->setText("saved");
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        QCOMPARE(dialogs->saveDialogs, 0);
        QCOMPARE(Entries(dir.Path()), QStringList(SafeFile::FromBytes("lat\xe9.xml")));
        const int reread = ::open(path.constData(), O_RDONLY);
        QVERIFY(reread >= 0);
        char buffer[256] = {};
        const ssize_t got = ::read(reread, buffer, sizeof buffer - 1);
        ::close(reread);
        QVERIFY(got > 0);
        QVERIFY(QByteArray(buffer, got).contains("text=\"saved\""));
        // Qt's own clean-up does not see names that are not UTF-8.
        ::unlink(path.constData());
    }
};

QTEST_MAIN(TestFiles)
#include "files_test.moc"

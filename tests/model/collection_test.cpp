// The collection file without widgets: bytes in and out, the envelope, and the
// reader's messages handed back with file name and line.
#include "model/collection.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class CollectionTest : public testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    XML::TDocument document;
};

class ExampleRoundTrip : public CollectionTest, public testing::WithParamInterface<const char*> {};

TEST_P(ExampleRoundTrip, IsByteForByte) {
    const QString example = QStringLiteral(QUOVARA_EXAMPLES_DIR "/") + QString::fromUtf8(GetParam());
    const QByteArray original = Bytes(example);
    ASSERT_FALSE(original.isEmpty());
    const Collection::TReadResult read = Collection::Read(example, document);
    ASSERT_FALSE(read.Failed) << read.Error;
    EXPECT_TRUE(read.Messages.empty());
    Collection::Write(Path("copy.xml"), document);
    EXPECT_EQ(Bytes(Path("copy.xml")), original);
}

INSTANTIATE_TEST_SUITE_P(Samples, ExampleRoundTrip,
                         testing::Values("natural-spline.xml", "hermite-birkhoff.xml",
                                         "periodic-and-linear.xml"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

// A blank last line stays one, so a written file reads and writes back as it is.
TEST_F(CollectionTest, ForeignLineBreaksAndUnknownContentAreWrittenBackWithCrLf) {
    WriteBytes(
        Path("in.xml"),
        "<!-- kept -->\n<GUITABS>\r <UNKNOWN a=\"1\">text</UNKNOWN>\r\n</GUITABS>\n<OTHER></OTHER>\r\r");
    ASSERT_FALSE(Collection::Read(Path("in.xml"), document).Failed);
    Collection::Write(Path("out.xml"), document);
    EXPECT_EQ(Bytes(Path("out.xml")).toStdString(),
              "<!-- kept -->\r\n<GUITABS>\r\n <UNKNOWN "
              "a=\"1\">text</UNKNOWN>\r\n</GUITABS>\r\n<OTHER></OTHER>\r\n\r\n");
}

// The messages come back with the file and the 1-based line the reader had
// reached; none of them reaches the program's sink, which is put back.
TEST_F(CollectionTest, ADamagedFilesMessagesComeBackWithFileNameAndLine) {
    std::vector<std::string> sunk;
    XML::TMessageSink previous =
        XML::SetMessageSink([&sunk](const std::string& message) { sunk.push_back(message); });
    WriteBytes(Path("damaged.xml"),
               "<GUITABS>\r\n <A>\r\n  <B></B>\r\n </C>\r\n <E>\r\n\r\n </F>\r\n</GUITABS>\r\n");
    const Collection::TReadResult read = Collection::Read(Path("damaged.xml"), document);
    XML::ShowMessage("after");
    XML::SetMessageSink(std::move(previous));

    EXPECT_FALSE(read.Failed);
    ASSERT_EQ(read.Messages.size(), 2u);
    EXPECT_EQ(read.Messages[0].FileName, Path("damaged.xml"));
    EXPECT_EQ(read.Messages[0].Line, 4);
    EXPECT_EQ(read.Messages[0].Text,
              "End-Tag \"</A>\" erwartet, aber \"</C>\" gefunden (Zeile 3, Spalte 6)!");
    EXPECT_EQ(read.Messages[1].FileName, Path("damaged.xml"));
    EXPECT_EQ(read.Messages[1].Line, 7);
    EXPECT_EQ(read.Messages[1].Text,
              "End-Tag \"</E>\" erwartet, aber \"</F>\" gefunden (Zeile 6, Spalte 6)!");
    EXPECT_EQ(sunk, std::vector<std::string>({"after"}));
    // What was read stays.
    EXPECT_NE(document.FindElement("B", 0), nullptr);
}

TEST_F(CollectionTest, AFailureKeepsWhatWasReadAndSaysWhy) {
    const Collection::TReadResult missing = Collection::Read(Path("missing.xml"), document);
    EXPECT_TRUE(missing.Failed);
    EXPECT_NE(missing.Error.find("missing.xml"), std::string::npos) << missing.Error;

    WriteBytes(Path("closed.xml"), "<GUITABS><T1></T1></GUITABS></GUITABS><T2></T2>\r\n");
    const Collection::TReadResult closed = Collection::Read(Path("closed.xml"), document);
    EXPECT_TRUE(closed.Failed);
    EXPECT_EQ(closed.Error, "More elements where closed than created!");
    EXPECT_NE(document.FindElement("T1", 0), nullptr);
}

// A file cut off, or a 2D table with fewer cells than its headers promise,
// is read as far as it goes and said to be incomplete.
TEST_F(CollectionTest, AnIncompleteFileIsReadAndSaidToBeIncomplete) {
    struct TCase {
        const char* Fixture;
        std::vector<std::string> Missing;
    };
    const std::vector<TCase> cases = {
        {"cut-in-table.xml",
         {"the input ends before the end tag of TINTERPOLATION2DIM",
          "tab 1 \"cut\": the table is cut short: the row headed \"-1\" holds 1 of 3 values"}},
        {"short-table-row.xml",
         {"tab 1 \"short\": the table is cut short: the row headed \"-1\" holds 1 of 3 values"}},
        {"unsorted-headers.xml", {}},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Fixture);
        const QString file = QStringLiteral(QUOVARA_FIXTURES_DIR "/") + QString::fromUtf8(row.Fixture);
        const Collection::TReadResult read = Collection::Read(file, document);
        EXPECT_FALSE(read.Failed) << read.Error;
        EXPECT_EQ(read.Incomplete, !row.Missing.empty());
        EXPECT_EQ(read.Missing, row.Missing);
        EXPECT_TRUE(read.Identity.Exists);
        EXPECT_EQ(read.Identity, SafeFile::IdentityOf(file));
        EXPECT_EQ(Collection::TabElements(document).size(), 1u) << "what was read stays";
    }
}

TEST_F(CollectionTest, AFailedSaveLeavesTheOldFile) {
    WriteBytes(Path("old.xml"), "old\r\n");
    document.ReadLines({"<GUITABS></GUITABS>"});
    ASSERT_TRUE(QDir(dir.path()).mkdir("blocked.xml"));
    EXPECT_THROW(Collection::Write(Path("blocked.xml"), document), std::exception);
    EXPECT_THROW(Collection::Write(Path("no/such/dir.xml"), document), std::exception);
    // No new file left behind (hidden while it is written).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.xml"}));
    EXPECT_EQ(Bytes(Path("old.xml")), QByteArray("old\r\n"));
    Collection::Write(Path("old.xml"), document);
    EXPECT_EQ(Bytes(Path("old.xml")), Collection::JoinLines(document.WriteLines()));
}

// Only regular files are read: a FIFO without writer would block the open
// forever and /dev/zero would be read until memory runs out.
TEST_F(CollectionTest, SpecialFilesAreRefusedAtOnce) {
    const QString fifo = Path("pipe.xml");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xml"));
    for (const QString& special : {fifo, QStringLiteral("/dev/zero"), Path("folder.xml")}) {
        const Collection::TReadResult read = Collection::Read(special, document);
        EXPECT_TRUE(read.Failed) << special.toStdString();
        EXPECT_EQ(read.Error, "Cannot open " + special.toStdString() + ": not a regular file");
    }
}

// Above the file-size limit a write fails with an error instead of ending the
// process by SIGXFSZ. Run in a child process, whose death would show the fault.
TEST_F(CollectionTest, AWriteAboveTheFileSizeLimitFailsWithAnError) {
    document.ReadLines({"<GUITABS>" + std::string(100000, 'x') + "</GUITABS>"});
    const QString target = Path("big.xml");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Collection::IgnoreFileSizeSignal();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        try {
            Collection::Write(target, document);
        } catch (const std::exception&) {
            _exit(0); // reported like any failed save
        }
        _exit(2); // the write claimed success
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()); // nothing half-written
}

TEST_F(CollectionTest, TheEnvelope) {
    // A collection built from scratch: one line, the caption in "name".
    XML::TElement* tab = Collection::AddTab(document, "TInterpolation1Dim", "1D interpolation");
    EXPECT_EQ(
        document.WriteLines(),
        std::vector<std::string>(
            {R"(<GUITABS><TINTERPOLATION1DIM name="1D interpolation"></TINTERPOLATION1DIM></GUITABS>)"}));
    EXPECT_EQ(Collection::Caption(*tab), "1D interpolation");

    // The first GUITABS wherever it stands; element children only; a missing
    // caption is the element's name.
    XML::TDocument nested;
    nested.ReadLines(
        {"<X><GUITABS>text<A></A><!-- c --><B name=\"b\"></B></GUITABS></X><GUITABS><C></C></GUITABS>"});
    const std::vector<XML::TElement*> tabs = Collection::TabElements(nested);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(Collection::Caption(*tabs[0]), "A");
    EXPECT_EQ(Collection::Caption(*tabs[1]), "b");
}

TEST(CollectionLines, BreaksWhenReading) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(Collection::SplitLines("a\r\rb\n\r\nc"), Lines({"a", "", "b", "", "c"}));
    EXPECT_EQ(Collection::SplitLines("a\n\rb"), Lines({"a", "", "b"}));
    EXPECT_EQ(Collection::SplitLines(""), Lines());
    EXPECT_EQ(Collection::SplitLines("\r\n"), Lines({""}));
    EXPECT_EQ(Collection::JoinLines({"a", ""}), QByteArray("a\r\n\r\n"));
}

} // namespace

// Files replaced whole or not at all: every step of a write made to fail by a
// fault-injecting file system (and, when CI provides one, by a real file
// system that is full), names that are not UTF-8 kept as their bytes, and the
// identity that tells a file read earlier from one changed since.
#include "base/exception.h"
#include "model/collection.h"
#include "model/safefile.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/folderentries.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FaultyFiles::TFaultyFileSystem;
using FaultyFiles::TFileSystemInUse;
using FaultyFiles::TStep;

std::string ReadBytes(const QString& name) {
    const int descriptor = ::open(SafeFile::ToBytes(name).constData(), O_RDONLY);
    if (descriptor < 0) return "<unreadable>";
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(got));
    ::close(descriptor);
    return bytes;
}

void WriteBytes(const QString& name, const std::string& bytes) {
    const int descriptor = ::open(SafeFile::ToBytes(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(descriptor);
}

struct TFaultCase {
    const char* Name;
    TStep Step;
    int Error;
    std::size_t Capacity;
    const char* Says; // the step as the message names it
};

class SaveFault : public testing::TestWithParam<TFaultCase> {
protected:
    QTemporaryDir dir;
};

// A save that fails at any step leaves the old file byte for byte, leaves no
// other file behind, and says which step failed and why.
TEST_P(SaveFault, LeavesTheOldFileAndSaysWhy) {
    const TFaultCase& fault = GetParam();
    const QString target = dir.filePath("collection.xml");
    const std::string old = "<GUITABS></GUITABS>\r\n";
    WriteBytes(target, old);
    ASSERT_EQ(::chmod(SafeFile::ToBytes(target).constData(), 0640), 0);
    XML::TDocument document;
    document.ReadLines({"<GUITABS><T name=\"" + std::string(12400, 'x') + "\"></T></GUITABS>"});

    TFaultyFileSystem faulty(fault.Step, fault.Error, fault.Capacity);
    {
        const TFileSystemInUse use(faulty);
        try {
            Collection::Write(target, document);
            FAIL() << "the save claimed success";
        } catch (const Exception& error) {
            // A new file that cannot be made is named by its folder.
            const std::string where = fault.Step == TStep::Open ? " " + dir.path().toStdString() : "";
            const std::string expected = "Cannot write " + target.toStdString() + ": " + fault.Says + where +
                                         ": " + std::strerror(fault.Error);
            EXPECT_EQ(error.message(), expected);
        }
    }
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"collection.xml"});

    // The same save without the fault replaces the file and keeps its mode.
    const SafeFile::TIdentity written = Collection::Write(target, document);
    EXPECT_EQ(ReadBytes(target), Collection::JoinLines(document.WriteLines()).toStdString());
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"collection.xml"});
    struct stat status {};
    ASSERT_EQ(::stat(SafeFile::ToBytes(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(written, SafeFile::IdentityOf(target));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SaveFault,
    testing::Values(TFaultCase{"NoNewFile", TStep::Open, EACCES, 0, "cannot create a new file in"},
                    TFaultCase{"FullAtOnce", TStep::Write, ENOSPC, 0, "writing failed"},
                    // 4096 bytes reach the disk, then it is full.
                    TFaultCase{"FullPartWay", TStep::Write, ENOSPC, 4096, "writing failed"},
                    TFaultCase{"Permissions", TStep::ChangeMode, EPERM, 0,
                               "cannot give the new file the permissions of the old one"},
                    // Delayed allocation: the full disk shows only when the data go out.
                    TFaultCase{"Sync", TStep::Sync, ENOSPC, 0, "writing to the disk failed"},
                    TFaultCase{"Status", TStep::Status, EIO, 0, "cannot read back the new file"},
                    TFaultCase{"Close", TStep::Close, EDQUOT, 0, "closing the new file failed"},
                    TFaultCase{"Rename", TStep::Rename, EXDEV, 0,
                               "cannot put the new file in place of the old one"}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

// A real file system that is full, when CI mounts one (a 64 KiB tmpfs, as
// root) and names it in QUOVARA_SMALL_FILE_SYSTEM.
TEST(SmallFileSystem, AFullDiskLeavesTheOldFileAndSaysSo) {
    const char* mount = std::getenv("QUOVARA_SMALL_FILE_SYSTEM");
    if (!mount || !*mount) GTEST_SKIP() << "QUOVARA_SMALL_FILE_SYSTEM names no small file system";
    const QString folder = QString::fromUtf8(mount);
    const QString small = folder + "/small.xml", large = folder + "/large.xml", filler = folder + "/filler";
    XML::TDocument smallDocument, largeDocument;
    smallDocument.ReadLines({"<GUITABS><T name=\"" + std::string(272, 's') + "\"></T></GUITABS>"});
    largeDocument.ReadLines({"<GUITABS><T name=\"" + std::string(12400, 'l') + "\"></T></GUITABS>"});
    Collection::Write(small, smallDocument);
    Collection::Write(large, smallDocument);
    const std::string smallBytes = ReadBytes(small), largeBytes = ReadBytes(large);
    ASSERT_EQ(smallBytes.size(), 310u);

    // Fill what is left.
    const int descriptor = ::open(filler.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    const std::string block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    while (::write(descriptor, block.data(), 1) > 0) {
    }
    ::close(descriptor);

    for (const auto& [target, document, before] :
         {std::tuple{small, &smallDocument, smallBytes}, std::tuple{large, &largeDocument, largeBytes}}) {
        SCOPED_TRACE(target.toStdString());
        try {
            Collection::Write(target, *document);
            FAIL() << "the save claimed success on a full disk";
        } catch (const Exception& error) {
            EXPECT_NE(error.message().find(std::strerror(ENOSPC)), std::string::npos) << error.message();
        }
        EXPECT_EQ(ReadBytes(target), before);
    }
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"filler", "large.xml", "small.xml"}));

    // With room again the save goes through.
    ASSERT_EQ(::unlink(filler.toUtf8().constData()), 0);
    Collection::Write(large, largeDocument);
    EXPECT_EQ(ReadBytes(large), Collection::JoinLines(largeDocument.WriteLines()).toStdString());
    ::unlink(small.toUtf8().constData());
    ::unlink(large.toUtf8().constData());
}

// ---------------------------------------------------------------------------
// Names

struct TNameCase {
    const char* Name;
    std::string Bytes;
    bool Utf8; // shown as it is (else with U+FFFD for the kept bytes)
};

class ByteName : public testing::TestWithParam<TNameCase> {};

TEST_P(ByteName, GoesToTheSystemUnchanged) {
    const std::string& bytes = GetParam().Bytes;
    const QString name = SafeFile::FromBytes(bytes);
    EXPECT_EQ(SafeFile::ToStdBytes(name), bytes);
    EXPECT_EQ(SafeFile::Shown(name) == name, GetParam().Utf8);
    if (GetParam().Utf8) {
        EXPECT_EQ(name, QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ByteName,
                         testing::Values(TNameCase{"Ascii", "plain/name.xml", true},
                                         TNameCase{"Utf8", "caf\xc3\xa9 \xe2\x82\xac.xml", true},
                                         TNameCase{"Astral", "\xf0\x9f\x98\x80.xml", true},
                                         TNameCase{"Latin1", "lat\xe9.xml", false},
                                         TNameCase{"Overlong", "a\xc0\xaf", false},
                                         TNameCase{"EncodedSurrogate", "\xed\xa0\x80x", false},
                                         TNameCase{"Truncated", "euro\xe2\x82", false},
                                         TNameCase{"BeyondUnicode", "\xf4\x90\x80\x80", false},
                                         TNameCase{"LoneContinuation", "\x80\xbf", false}),
                         [](const testing::TestParamInfo<TNameCase>& info) {
                             return std::string(info.param.Name);
                         });

// A Latin-1 name read and written through the collection: the very file, no
// look-alike beside it.
TEST(ByteNameFile, IsReadAndReplacedUnderItsOwnName) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QString name = SafeFile::FromBytes(folder + "/lat\xe9.xml");
    WriteBytes(name, "<GUITABS><A></A></GUITABS>\r\n");
    XML::TDocument document;
    const Collection::TReadResult read = Collection::Read(name, document);
    ASSERT_FALSE(read.Failed) << read.Error;
    ASSERT_NE(document.FindElement("A", 0), nullptr);
    document.FindElement("A", 0)->SetAttribute("b", "c");
    Collection::Write(name, document);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"lat\xe9.xml"});
    EXPECT_EQ(ReadBytes(name), Collection::JoinLines(document.WriteLines()).toStdString());
    EXPECT_NE(ReadBytes(name).find("<A b=\"c\">"), std::string::npos);
    // Qt's own clean-up does not see names that are not UTF-8.
    ::unlink(SafeFile::ToBytes(name).constData());
}

// ---------------------------------------------------------------------------
// Identity

TEST(Identity, TellsTheFileFromAChangedOneALinkAndAnother) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.xml"), other = dir.filePath("b.xml"), link = dir.filePath("l.xml");
    WriteBytes(file, "one");
    WriteBytes(other, "two");
    const SafeFile::TIdentity first = SafeFile::IdentityOf(file);
    EXPECT_TRUE(first.Exists);
    EXPECT_FALSE(first.Link);
    EXPECT_EQ(first, SafeFile::IdentityOf(file));
    EXPECT_FALSE(SafeFile::SameFile(first, SafeFile::IdentityOf(other)));

    ASSERT_EQ(::symlink("a.xml", SafeFile::ToBytes(link).constData()), 0);
    const SafeFile::TIdentity linked = SafeFile::IdentityOf(link);
    EXPECT_TRUE(linked.Link);
    EXPECT_TRUE(SafeFile::SameFile(linked, first));
    EXPECT_EQ(SafeFile::Resolved(link), file);
    EXPECT_EQ(SafeFile::Resolved(file), file);

    const QString hard = dir.filePath("h.xml");
    ASSERT_EQ(::link(SafeFile::ToBytes(file).constData(), SafeFile::ToBytes(hard).constData()), 0);
    EXPECT_TRUE(SafeFile::SameFile(SafeFile::IdentityOf(hard), first));

    // Another write of the same length changes the modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, SafeFile::ToBytes(file).constData(), times, 0), 0);
    EXPECT_NE(SafeFile::IdentityOf(file), first);

    EXPECT_FALSE(SafeFile::IdentityOf(dir.filePath("missing.xml")).Exists);
    EXPECT_FALSE(SafeFile::SameFile(SafeFile::IdentityOf(dir.filePath("missing.xml")),
                                    SafeFile::IdentityOf(dir.filePath("missing.xml"))));
}

// A write replaces what stands under the name: a symbolic link there is
// replaced itself, and the file it led to keeps its bytes.
TEST(WriteWhole, ReplacesALinkItselfAndWritesThroughResolved) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt"), link = dir.filePath("link.xml");
    WriteBytes(target, "unrelated");
    ASSERT_EQ(::symlink("target.txt", SafeFile::ToBytes(link).constData()), 0);
    SafeFile::WriteWhole(link, "new");
    EXPECT_EQ(ReadBytes(target), "unrelated");
    EXPECT_FALSE(SafeFile::IdentityOf(link).Link);
    EXPECT_EQ(ReadBytes(link), "new");

    const QString second = dir.filePath("second.xml");
    ASSERT_EQ(::symlink("target.txt", SafeFile::ToBytes(second).constData()), 0);
    SafeFile::WriteWhole(SafeFile::Resolved(second), "through");
    EXPECT_TRUE(SafeFile::IdentityOf(second).Link);
    EXPECT_EQ(ReadBytes(target), "through");
}

// Output too large to hold goes out in pieces; a failure of any piece is
// raised by Commit, and nothing replaces the old file.
TEST(NewFileStream, WritesInPiecesAndReportsAFailureAtCommit) {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.csv");
    WriteBytes(target, "old");
    {
        SafeFile::TNewFileStream out(target);
        for (int i = 0; i < 100000; ++i)
            out << i << '\n';
        out.Commit();
    }
    std::string expected;
    for (int i = 0; i < 100000; ++i)
        expected += std::to_string(i) + '\n';
    EXPECT_EQ(ReadBytes(target), expected);

    TFaultyFileSystem faulty(TStep::Write, ENOSPC, 70000);
    const TFileSystemInUse use(faulty);
    SafeFile::TNewFileStream out(target);
    for (int i = 0; i < 100000; ++i)
        out << i << '\n';
    EXPECT_THROW(out.Commit(), Exception);
    EXPECT_EQ(ReadBytes(target), expected);
}

} // namespace

// Files as the program reads and replaces them: a file name kept as the very
// bytes the system knows it by (names that are not UTF-8 included), a file's
// identity (device, inode, modification time) to tell whether it is the file
// read earlier, and a whole-file write that replaces a file only when every
// step succeeded. POSIX; no widgets. The system calls of a write go through a
// replaceable TFileSystem, so that tests can make any step fail. The file
// system in use is process-wide: replace it before threads write files.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include <sys/types.h>

struct stat;

namespace SafeFile {

// ---------------------------------------------------------------------------
// Names as bytes

// A file name as the program holds it: the bytes decoded as UTF-8, each byte
// that is not part of well-formed UTF-8 kept as the lone surrogate U+DC00 +
// byte, so that ToBytes gives the bytes back unchanged. (Qt's own conversion
// turns such a byte into U+FFFD, which names another file.)
QString FromBytes(std::string_view bytes);
// The bytes of a name made by FromBytes or typed by the user (UTF-8).
QByteArray ToBytes(const QString& name);
std::string ToStdBytes(const QString& name);
// The name for showing: each kept byte shown as U+FFFD.
QString Shown(const QString& name);
// The last component of the name (what follows the last '/').
QString BaseName(const QString& name);

// ---------------------------------------------------------------------------
// Identity

struct TIdentity {
    // The name reaches a file (through a symbolic link, if it is one).
    bool Exists = false;
    // The name itself is a symbolic link.
    bool Link = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    // Modification time in nanoseconds since the epoch, and size in bytes.
    std::int64_t Modified = 0;
    std::int64_t Size = 0;
    bool operator==(const TIdentity&) const = default;
};

// The identity of what the name reaches now.
TIdentity IdentityOf(const QString& name);
// The identity of an open file (Link is false).
TIdentity IdentityOf(const struct stat& status);
// Whether both name one existing file (same device and inode): a hard or
// symbolic link to a file is that file.
bool SameFile(const TIdentity& first, const TIdentity& second);
// Whether a file, or anything else, stands under the name (a dangling link too).
bool Exists(const QString& name);
// Where a write of the name lands so that a symbolic link standing there now
// stays a link: the file it leads to; the name itself when it is no link or
// its target cannot be resolved.
QString Resolved(const QString& name);

// ---------------------------------------------------------------------------
// Writing whole files

// The system calls of WriteWhole. Each returns what its POSIX call returns
// and sets errno the same way.
class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Write(int descriptor, const char* data, std::size_t size);
    virtual int ChangeMode(int descriptor, mode_t mode);
    virtual int Sync(int descriptor);
    virtual int Status(int descriptor, struct stat& status);
    virtual int Close(int descriptor);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
};

// The file system in use (the real one unless replaced).
TFileSystem& FileSystem();
// Replaces the file system in use (not owned); null restores the real one.
void SetFileSystem(TFileSystem* fileSystem);

// A new file that takes the place of `target` when it is complete. It is
// made beside target (hidden, so that the rename stays on one file system)
// and written in pieces; Commit syncs it to the disk, closes it and renames it
// to target, which it replaces (a symbolic link there is replaced itself, not
// followed: give Resolved(target) to write through it). A file that was there
// keeps its permissions. Every step is checked; a failure raises Exception
// saying which step failed and why ("Cannot write a.xml: writing failed: No
// space left on device"), and whatever stood under target stays as it was.
// A new file that is not committed is removed.
class TNewFile {
public:
    explicit TNewFile(const QString& target);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    void Write(std::string_view bytes);
    // Returns the identity of the file now under target.
    TIdentity Commit();

private:
    // `step` is a view, so that passing errno beside it allocates nothing
    // that could change errno first.
    [[noreturn]] void Fail(std::string_view step, int error) const;

    TFileSystem& system_;
    QString target_;
    QByteArray path_;
    QByteArray directory_;
    int descriptor_ = -1;
    QByteArray temporary_;
};

// The bytes as the whole new content of target (TNewFile).
TIdentity WriteWhole(const QString& target, std::string_view bytes);

// An output stream into a TNewFile, for output too large to be held: it
// writes in pieces and Commit flushes, then commits; the first failure of a
// write is raised there (the stream itself only turns bad).
class TNewFileStream : public std::ostream {
public:
    explicit TNewFileStream(const QString& target);
    ~TNewFileStream() override;
    TIdentity Commit();

private:
    class TBuffer : public std::streambuf {
    public:
        explicit TBuffer(TNewFile& file);
        // Writes what is buffered; false (and the failure kept) when it fails.
        bool Drain();
        std::exception_ptr Failure;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        TNewFile& file_;
        std::string space_;
    };
    TNewFile file_;
    TBuffer buffer_;
};

} // namespace SafeFile

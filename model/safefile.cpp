/*
 * Converts file names between bytes and QString, identifies files, and replaces a file by writing
 * a new one beside it and renaming that over the target. Bytes that are not UTF-8 are kept as lone
 * surrogates, so that ToBytes can restore them. A TNewFile is created, written and then committed;
 * destroyed without a successful commit, it removes its temporary file and leaves the target as it
 * was. TNewFileStream puts a buffered std::ostream in front of it and holds back write errors
 * until its Commit. The steps on the new file go through TFileSystem, which SetFileSystem can
 * replace.
 */
#include "model/safefile.h"

#include "base/exception.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

// A kept byte b (0x80..0xFF) is the lone surrogate KeptBase + b.
constexpr char16_t KeptBase = 0xDC00;

bool IsContinuation(unsigned char byte) {
    // True for 0x80 to 0xBF, the bytes whose top two bits are 10.
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 when
// there is none (overlong forms, encoded surrogates and values above U+10FFFF
// are not well-formed).
std::size_t SequenceLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Needs at least one byte; FromBytes calls this only while some are left.
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte rules out whole groups: E0 80 would be overlong, ED A0 would
        // begin an encoded surrogate, and further down F0 80 is overlong and F4 90 lies above
        // U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so that at(1) and the loop below stay inside the text.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(at(i))) return 0;
    return length;
}

// Splits the code into groups of six bits behind a lead byte: U+20AC becomes E2 82 AC. Surrogates
// are not checked for here; ToBytes deals with them before the call.
void AppendUtf8(QByteArray& bytes, char32_t code) {
    if (code < 0x80) {
        bytes += char(code);
    } else if (code < 0x800) {
        bytes += char(0xC0 | (code >> 6));
        bytes += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += char(0xE0 | (code >> 12));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    } else {
        bytes += char(0xF0 | (code >> 18));
        bytes += char(0x80 | ((code >> 12) & 0x3F));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    }
}

std::int64_t Nanoseconds(const struct timespec& time) {
    // Widened before the multiplication, so the product is formed in 64 bits: 1.5 s gives
    // 1500000000.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

TFileSystem& RealFileSystem() {
    // Built on first use, so it is ready even for code that runs during static initialization.
    static TFileSystem real;
    return real;
}

std::atomic<TFileSystem*>& CurrentFileSystem() {
    static std::atomic<TFileSystem*> current{&RealFileSystem()};
    return current;
}

// The directory part of a name ("." for a bare name) and the last component.
std::pair<QByteArray, QByteArray> Split(const QByteArray& path) {
    // "a/b.csv" gives "a" and "b.csv", "/b.csv" gives "/" and "b.csv", and "b.csv" gives "." and
    // "b.csv".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// A name for the new file that no other save uses at the same time: hidden,
// beside the target, short enough for any file system.
QByteArray TemporaryName(const QByteArray& directory, const QByteArray& base, int attempt) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const QByteArray unique =
        QByteArray::number(qulonglong(::getpid()), 36) + '-' +
        QByteArray::number(qulonglong(ticks ^ (counter++ * 0x9E3779B97F4A7C15ULL)), 36) + '-' +
        QByteArray::number(attempt);
    // For "/data/a.csv" this is "/data/.a.csv.", the unique part and ".tmp". The base name is cut
    // to 200 bytes to leave room for the rest, and the root directory gets no second slash.
    return directory + (directory.endsWith('/') ? "" : "/") + '.' + base.left(200) + '.' + unique + ".tmp";
}

// The rename is made lasting as well; a directory that cannot be synced
// (some file systems refuse) still holds the new file.
void SyncDirectory(const QByteArray& directory) {
    const int descriptor = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

// ---------------------------------------------------------------------------
// Names

QString FromBytes(std::string_view bytes) {
    QString name;
    name.reserve(qsizetype(bytes.size()));
    while (!bytes.empty()) {
        const std::size_t length = SequenceLength(bytes);
        if (length == 0) {
            // Byte 0xE9 on its own becomes U+DCE9. Well-formed UTF-8 never decodes to a lone
            // surrogate, so the mark cannot be confused with real text. Only one byte is consumed,
            // and decoding resumes at the next.
            name += QChar(char16_t(KeptBase + static_cast<unsigned char>(bytes.front())));
            bytes.remove_prefix(1);
        } else {
            name += QString::fromUtf8(bytes.data(), qsizetype(length));
            bytes.remove_prefix(length);
        }
    }
    return name;
}

QByteArray ToBytes(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Real pairs must be tested first, because their second half can lie in the range of the
        // kept bytes: U+1F480 is D83D DC80, and DC80 alone would mean byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[++i].unicode()));
        } else if (unit >= KeptBase + 0x80 && unit <= KeptBase + 0xFF) {
            bytes += char(unit - KeptBase);
        } else if (QChar::isSurrogate(unit)) {
            // Any other lone surrogate stands for no byte and has no UTF-8 form, so it becomes the
            // replacement character.
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::string ToStdBytes(const QString& name) {
    return ToBytes(name).toStdString();
}

QString Shown(const QString& name) {
    QString shown = name;
    for (QChar& c : shown)
        if (c.unicode() >= KeptBase + 0x80 && c.unicode() <= KeptBase + 0xFF) c = QChar(0xFFFD);
    return shown;
}

QString BaseName(const QString& name) {
    // Without a slash lastIndexOf gives -1, so the whole name is returned; a name that ends in a
    // slash gives an empty one.
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// ---------------------------------------------------------------------------
// Identity

TIdentity IdentityOf(const struct stat& status) {
    TIdentity identity;
    identity.Exists = true;
    identity.Device = status.st_dev;
    identity.Inode = status.st_ino;
    identity.Modified = Nanoseconds(status.st_mtim);
    identity.Size = std::int64_t(status.st_size);
    return identity;
}

TIdentity IdentityOf(const QString& name) {
    const QByteArray path = ToBytes(name);
    struct stat entry {};
    // lstat looks at the entry itself, which is how a link is noticed; the identity then comes
    // from the link's target. A link whose target cannot be reached yields a default identity with
    // only Link set.
    if (::lstat(path.constData(), &entry) != 0) return {};
    struct stat status = entry;
    const bool link = S_ISLNK(entry.st_mode);
    TIdentity identity;
    if (!link || ::stat(path.constData(), &status) == 0) identity = IdentityOf(status);
    identity.Link = link;
    return identity;
}

bool SameFile(const TIdentity& first, const TIdentity& second) {
    // Device and inode decide, so two hard links to one file are the same, whatever its size or
    // time. A missing file equals nothing, not even another missing one.
    return first.Exists && second.Exists && first.Device == second.Device && first.Inode == second.Inode;
}

bool Exists(const QString& name) {
    struct stat entry {};
    // A link counts as existing even when its target is gone.
    return ::lstat(ToBytes(name).constData(), &entry) == 0;
}

// Useful before a save: rename replaces a link itself and not the file it points to, and TNewFile
// does not follow links in the target's name. If the last component is no link, or cannot be
// resolved, the name comes back unchanged.
QString Resolved(const QString& name) {
    const QByteArray path = ToBytes(name);
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return name;
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) return name;
    const QString target = FromBytes(resolved);
    std::free(resolved);
    return target;
}

// ---------------------------------------------------------------------------
// Writing

int TFileSystem::Open(const char* path, int flags, mode_t mode) {
    // TNewFile reads errno after a failed call, so a replacement for these methods must report
    // failure as the system does, by a negative result (non-zero where that is tested) and errno.
    return ::open(path, flags, mode);
}

ssize_t TFileSystem::Write(int descriptor, const char* data, std::size_t size) {
    return ::write(descriptor, data, size);
}

int TFileSystem::ChangeMode(int descriptor, mode_t mode) {
    return ::fchmod(descriptor, mode);
}

int TFileSystem::Sync(int descriptor) {
    return ::fsync(descriptor);
}

int TFileSystem::Status(int descriptor, struct stat& status) {
    return ::fstat(descriptor, &status);
}

int TFileSystem::Close(int descriptor) {
    return ::close(descriptor);
}

int TFileSystem::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int TFileSystem::Unlink(const char* path) {
    return ::unlink(path);
}

TFileSystem& FileSystem() {
    return *CurrentFileSystem().load();
}

void SetFileSystem(TFileSystem* fileSystem) {
    // Only the pointer is stored, so the object must outlive its use; null brings the real file
    // system back.
    CurrentFileSystem().store(fileSystem ? fileSystem : &RealFileSystem());
}

TNewFile::TNewFile(const QString& target) : system_(FileSystem()), target_(target), path_(ToBytes(target)) {
    if (path_.isEmpty()) Fail("the name is empty", 0);
    QByteArray base;
    std::tie(directory_, base) = Split(path_);
    // An existing file keeps its permissions; a new one gets the usual ones,
    // less the umask (which open applies).
    struct stat old {};
    // Only a regular file passes on its permissions; stat follows a link to find it.
    const bool replacing = ::stat(path_.constData(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        const QByteArray name = TemporaryName(directory_, base, attempt);
        // O_EXCL makes open fail with EEXIST instead of opening a file that is already there. Only
        // that error leads to another name, and the 101st such failure ends the attempts.
        descriptor_ = system_.Open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0)
            temporary_ = name;
        else if (const int error = errno; error != EEXIST || attempt >= 100)
            Fail("cannot create a new file in " + Shown(FromBytes(directory_.toStdString())).toStdString(),
                 error);
    }
    // The mask drops the file type: mode 0100640 gives 0640. This is a separate step because open
    // would take the umask off the mode.
    if (replacing && system_.ChangeMode(descriptor_, old.st_mode & 07777) != 0) {
        // No destructor runs for an object whose constructor raises.
        const int error = errno;
        // errno was copied beforehand, since closing and unlinking may overwrite it.
        system_.Close(std::exchange(descriptor_, -1));
        system_.Unlink(temporary_.constData());
        Fail("cannot give the new file the permissions of the old one", error);
    }
}

TNewFile::~TNewFile() {
    // After a successful Commit the descriptor is -1 and the temporary name empty, so nothing
    // happens here.
    if (descriptor_ >= 0) system_.Close(descriptor_);
    if (!temporary_.isEmpty()) system_.Unlink(temporary_.constData());
}

// Always throws. An error of 0 means that the system has no reason to add.
void TNewFile::Fail(std::string_view step, int error) const {
    std::string text = "Cannot write " + Shown(target_).toStdString() + ": ";
    text += step;
    if (error != 0) text += std::string(": ") + std::strerror(error);
    throw Exception(text);
}

void TNewFile::Write(std::string_view bytes) {
    if (descriptor_ < 0) Fail("the new file is closed", 0);
    // Nothing is buffered here: every byte is handed to the system, and a
    // short write (a full disk) is taken up again until it fails.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = system_.Write(descriptor_, bytes.data() + done, bytes.size() - done);
        const int error = errno;
        // A signal interrupted the call before anything was written, so the same piece is tried
        // again.
        if (written < 0 && error == EINTR) continue;
        if (written < 0) Fail("writing failed", error);
        // Treated as a full disk, as a write that makes no progress would keep this loop running
        // forever.
        if (written == 0) Fail("writing failed", ENOSPC);
        done += std::size_t(written);
    }
}

TIdentity TNewFile::Commit() {
    if (descriptor_ < 0) Fail("the new file is closed", 0);
    // Some file systems report a full disk only when the data reach it.
    if (system_.Sync(descriptor_) != 0) Fail("writing to the disk failed", errno);
    struct stat written {};
    // Must come before Close, which gives up the descriptor. The identity still fits after the
    // rename, which keeps the inode, size and modification time.
    if (system_.Status(descriptor_, written) != 0) Fail("cannot read back the new file", errno);
    // The member becomes -1 before the result is known, so the destructor cannot close the same
    // number again after a failure.
    if (system_.Close(std::exchange(descriptor_, -1)) != 0) Fail("closing the new file failed", errno);
    // Both names lie in one directory, so the rename replaces the target in one step, and a reader
    // finds either the old file or the new.
    if (system_.Rename(temporary_.constData(), path_.constData()) != 0)
        Fail("cannot put the new file in place of the old one", errno);
    // Cleared only once the rename has succeeded; until then the destructor still has to delete
    // the file.
    temporary_.clear();
    SyncDirectory(directory_);
    return IdentityOf(written);
}

TIdentity WriteWhole(const QString& target, std::string_view bytes) {
    TNewFile file(target);
    file.Write(bytes);
    return file.Commit();
}

// ---------------------------------------------------------------------------
// Streams

namespace {
constexpr std::size_t StreamPiece = std::size_t(1) << 16;
}

TNewFileStream::TBuffer::TBuffer(TNewFile& file) : file_(file), space_(StreamPiece, '\0') {
    setp(space_.data(), space_.data() + space_.size());
}

bool TNewFileStream::TBuffer::Drain() {
    // After one failure nothing more is written, since later bytes would follow a gap.
    if (Failure) return false;
    try {
        file_.Write(std::string_view(pbase(), std::size_t(pptr() - pbase())));
    } catch (...) {
        // std::ostream would swallow the exception and merely set badbit, so it is kept for Commit
        // to raise with its full message.
        Failure = std::current_exception();
        return false;
    }
    setp(space_.data(), space_.data() + space_.size());
    return true;
}

TNewFileStream::TBuffer::int_type TNewFileStream::TBuffer::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    // End of file as the argument asks only for emptying the buffer; not_eof turns it into a value
    // that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int TNewFileStream::TBuffer::sync() {
    // A flush hands the bytes to the system but does not force them to the disk; that is left to
    // Commit.
    return Drain() ? 0 : -1;
}

TNewFileStream::TNewFileStream(const QString& target) : std::ostream(nullptr), file_(target), buffer_(file_) {
    // The base class is constructed before buffer_ exists, so it starts with a null buffer.
    // Setting the real one here also clears the error state that null caused.
    rdbuf(&buffer_);
}

TNewFileStream::~TNewFileStream() {
    // buffer_ is destroyed before the base class, which must not keep a pointer to it.
    rdbuf(nullptr);
}

TIdentity TNewFileStream::Commit() {
    // Hands over the last partly filled piece. Its result can be ignored, as Failure also covers
    // errors from earlier writes.
    buffer_.Drain();
    if (buffer_.Failure) std::rethrow_exception(buffer_.Failure);
    return file_.Commit();
}

} // namespace SafeFile

// A file system for tests whose one step of a write fails with a chosen
// error, a failing write first taking a number of bytes (a disk that fills
// up part-way), and the scope that puts it in place. Header only; used by the
// model and the window tests.
#pragma once

#include "model/safefile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <sys/stat.h>

namespace FaultyFiles {

// The steps of a write a fault can be put into.
enum class TStep { Open, ChangeMode, Write, Sync, Status, Close, Rename };

// A file system whose one step fails with `error`; a failing write first
// takes `capacity` bytes (a disk that fills up part-way).
class TFaultyFileSystem : public SafeFile::TFileSystem {
public:
    TFaultyFileSystem(TStep step, int error, std::size_t capacity = 0)
        : step_(step), error_(error), capacity_(capacity) {}

    int Open(const char* path, int flags, mode_t mode) override {
        return Failing(TStep::Open) ? Fail() : SafeFile::TFileSystem::Open(path, flags, mode);
    }
    ssize_t Write(int descriptor, const char* data, std::size_t size) override {
        if (!Failing(TStep::Write)) return SafeFile::TFileSystem::Write(descriptor, data, size);
        if (taken_ >= capacity_) return Fail();
        // Short writes, as a file system close to full gives them.
        const std::size_t piece = std::min({size, capacity_ - taken_, std::size_t(1000)});
        taken_ += piece;
        return SafeFile::TFileSystem::Write(descriptor, data, piece);
    }
    int ChangeMode(int descriptor, mode_t mode) override {
        return Failing(TStep::ChangeMode) ? Fail() : SafeFile::TFileSystem::ChangeMode(descriptor, mode);
    }
    int Sync(int descriptor) override {
        return Failing(TStep::Sync) ? Fail() : SafeFile::TFileSystem::Sync(descriptor);
    }
    int Status(int descriptor, struct stat& status) override {
        return Failing(TStep::Status) ? Fail() : SafeFile::TFileSystem::Status(descriptor, status);
    }
    int Close(int descriptor) override {
        // The descriptor is closed all the same, as close(2) does.
        const int result = SafeFile::TFileSystem::Close(descriptor);
        return Failing(TStep::Close) ? Fail() : result;
    }
    int Rename(const char* from, const char* to) override {
        return Failing(TStep::Rename) ? Fail() : SafeFile::TFileSystem::Rename(from, to);
    }

private:
    bool Failing(TStep step) const { return step == step_; }
    int Fail() const {
        errno = error_;
        return -1;
    }
    TStep step_;
    int error_;
    std::size_t capacity_;
    std::size_t taken_ = 0;
};

// Puts a file system in place for one test and the real one back after it.
class TFileSystemInUse {
public:
    explicit TFileSystemInUse(SafeFile::TFileSystem& fileSystem) { SafeFile::SetFileSystem(&fileSystem); }
    ~TFileSystemInUse() { SafeFile::SetFileSystem(nullptr); }
    TFileSystemInUse(const TFileSystemInUse&) = delete;
    TFileSystemInUse& operator=(const TFileSystemInUse&) = delete;
};

} // namespace FaultyFiles

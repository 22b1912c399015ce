// quovara-cli started as a child process for the tests, with its standard
// input fed and its standard output and error collected. The child is spawned
// with posix_spawn rather than QProcess: Qt starts children with a
// clone(CLONE_VM | CLONE_VFORK) that ThreadSanitizer's clone interceptor books
// as a fork on the parent's own memory, after which the parent's later
// hand-overs between threads look unsynchronised.
#pragma once

#include "base/extended.h"

#include <QByteArray>
#include <QStringList>

#include <string>
#include <vector>

namespace CliTest {

struct TRun {
    // The exit code; -1 when the program could not be started, was killed by
    // a signal or ran past the time limit.
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs quovara-cli with `arguments` (byte names, SafeFile: a name that is not
// UTF-8 reaches the program as its bytes), `input` on its standard input
// (then closed), and waits at most timeoutMs for it to finish.
TRun Cli(const QStringList& arguments, const QByteArray& input = {}, int timeoutMs = 60000);
// The same with LC_ALL (and LANG) set to `locale` for the child alone; the
// other locale variables of the test's environment are left out.
TRun CliUnder(const char* locale, const QStringList& arguments, const QByteArray& input = {},
              int timeoutMs = 60000);
// Whether the C library of this machine has the locale (a child asked for a
// missing one would fall back to "C" without a word).
bool LocaleInstalled(const char* locale);

// The lines of an output, each without its line feed.
std::vector<std::string> Lines(const std::string& text);
// A value the command line wrote (a full stop, or the hexadecimal form); NaN
// when it is neither.
Extended Number(const std::string& text);
// The 80 bits of a value (the x87 format's padding bytes excluded).
std::string Bits(Extended value);
// A file's bytes (empty when it cannot be read), and a file made of bytes
// (false when it cannot be written).
QByteArray Bytes(const QString& fileName);
bool WriteBytes(const QString& fileName, const QByteArray& bytes);

} // namespace CliTest

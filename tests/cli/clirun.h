// quovara-cli started as a child process for the tests, with its standard
// input fed and its standard output and error collected. The child is spawned
// with posix_spawn rather than QProcess: Qt starts children with a
// clone(CLONE_VM | CLONE_VFORK) that ThreadSanitizer's clone interceptor books
// as a fork on the parent's own memory, after which the parent's later
// hand-overs between threads look unsynchronised.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <string>

namespace CliTest {

struct TRun {
    // The exit code; -1 when the program could not be started, was killed by
    // a signal or ran past the time limit.
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs quovara-cli with `arguments`, `input` on its standard input (then
// closed), and waits at most timeoutMs for it to finish.
TRun Cli(const QStringList& arguments, const QByteArray& input = {}, int timeoutMs = 60000);

} // namespace CliTest

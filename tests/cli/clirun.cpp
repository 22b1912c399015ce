/*
 * Runs the command-line program as a child process and collects its exit status and both output
 * streams, with small helpers to read and compare what it wrote. Cli passes on the test's own
 * environment and CliUnder one with another locale; both end in Spawn. Spawn connects three pipes,
 * starts the child, then feeds its input and drains its outputs in a single poll loop until both
 * outputs close or the time is up. Only then is the child reaped for its status, -1 standing for a
 * run without an exit code.
 */
#include "tests/cli/clirun.h"

#include "base/numbertext.h"
#include "model/safefile.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <locale.h>

extern char** environ;

namespace CliTest {

namespace {

// A pipe whose ends are closed on exec (the child gets dup2'ed copies).
struct TPipe {
    // -1 marks an end that is closed or was never opened. poll skips negative descriptors, so
    // closed ends can stay in its list.
    int Read = -1;
    int Write = -1;
    TPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            Read = ends[0];
            Write = ends[1];
        }
    }
    ~TPipe() {
        CloseRead();
        CloseWrite();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    bool Valid() const { return Read >= 0 && Write >= 0; }
    void CloseRead() {
        if (Read >= 0) close(Read);
        Read = -1;
    }
    void CloseWrite() {
        if (Write >= 0) close(Write);
        Write = -1;
    }
};

// Reads what is available from fd into text; false at the end of the stream.
bool Drain(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN means there is nothing to read yet, so the stream goes on; end of file and other
        // errors end it.
        return got < 0 && errno == EAGAIN;
    }
}

TRun Spawn(const QStringList& arguments, const QByteArray& input, int timeoutMs, char** environment);

// An exit code lies in 0 to 255, so -1 is free to mean that a signal ended the child or the wait
// failed.
int Reap(pid_t pid, int options) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (done != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TRun Cli(const QStringList& arguments, const QByteArray& input, int timeoutMs) {
    return Spawn(arguments, input, timeoutMs, environ);
}

TRun CliUnder(const char* locale, const QStringList& arguments, const QByteArray& input, int timeoutMs) {
    std::vector<std::string> variables;
    for (char** at = environ; *at; ++at) {
        const std::string variable = *at;
        // The old settings are left out so that no name appears twice in the environment and no
        // single LC_ or LANGUAGE value competes with the locale asked for.
        if (variable.rfind("LC_", 0) == 0 || variable.rfind("LANG=", 0) == 0 ||
            variable.rfind("LANGUAGE=", 0) == 0)
            continue;
        variables.push_back(variable);
    }
    variables.push_back(std::string("LC_ALL=") + locale);
    variables.push_back(std::string("LANG=") + locale);
    // These pointers lead into the strings of variables, which must neither change nor go away
    // before Spawn returns.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    return Spawn(arguments, input, timeoutMs, environment.data());
}

bool LocaleInstalled(const char* locale) {
    const locale_t probe = newlocale(LC_ALL_MASK, locale, locale_t(0));
    if (probe) freelocale(probe);
    return probe != locale_t(0);
}

namespace {

TRun Spawn(const QStringList& arguments, const QByteArray& input, int timeoutMs, char** environment) {
    // A child that stops reading must not kill the test with SIGPIPE; the
    // child itself gets the default disposition back below.
    static const bool ignorePipe = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)ignorePipe;

    TRun run;
    TPipe in, out, err;
    if (!in.Valid() || !out.Valid() || !err.Valid()) {
        run.Err = "cannot make pipes";
        return run;
    }
    std::vector<QByteArray> words{QByteArrayLiteral(QUOVARA_CLI)};
    // Byte names (SafeFile) go to the program as their bytes.
    for (const QString& argument : arguments)
        words.push_back(SafeFile::ToBytes(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.Write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.Write, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child would inherit SIG_IGN. The set
    // counts only together with the flag given below.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        run.Err = "cannot start " + words.front().toStdString();
        return run;
    }
    // The parent must drop its copies of the child's ends: while it held a write end itself,
    // reading would never reach end of file.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    // A blocking write of a large input could wait for a child that is itself waiting for its full
    // output pipe to be read.
    fcntl(in.Write, F_SETFL, O_NONBLOCK);
    fcntl(out.Read, F_SETFL, O_NONBLOCK);
    fcntl(err.Read, F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype written = 0;
    if (input.isEmpty()) in.CloseWrite();
    while (out.Read >= 0 || err.Read >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The killed child is still reaped, so that no zombie stays behind, and the caller gets
        // the output read so far.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            Reap(pid, 0);
            return {-1, run.Out, run.Err};
        }
        // revents starts at 0, so when a signal interrupts poll nothing is handled and the next
        // round works out the time left anew.
        pollfd watched[3] = {{in.Write, POLLOUT, 0}, {out.Read, POLLIN, 0}, {err.Read, POLLIN, 0}};
        if (poll(watched, 3, int(left.count())) < 0 && errno != EINTR) break;
        if (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t sent =
                write(in.Write, input.constData() + written, std::size_t(input.size() - written));
            if (sent > 0) written += sent;
            // All of it sent, or the child closed its end: no more input.
            if (written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) in.CloseWrite();
        }
        // A hang-up leads to a read as well, since output written before the child ended may still
        // be in the pipe.
        if (watched[1].revents && !Drain(out.Read, run.Out)) out.CloseRead();
        if (watched[2].revents && !Drain(err.Read, run.Err)) err.CloseRead();
    }
    in.CloseWrite();
    run.Status = Reap(pid, 0);
    return run;
}

} // namespace

// Text after the last newline is not returned: of two lines where the second lacks its newline,
// only the first comes back.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

Extended Number(const std::string& text) {
    // A text that Parse refuses leaves this NaN, which equals nothing, so a comparison with it
    // fails. The last argument admits hexadecimal besides decimal.
    Extended value = std::numeric_limits<Extended>::quiet_NaN();
    NumberText::Parse(text, value, {"."}, true);
    return value;
}

std::string Bits(Extended value) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    return std::string(reinterpret_cast<char*>(bytes), 10);
}

QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing replaces what the file held; a partial write counts as a failure.
bool WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace CliTest

// The README's command-line examples, run through the real quovara-cli: each
// "$ quovara-cli ..." line of a fenced block (also "$ echo X | quovara-cli
// ...") must print what the lines after it show (standard output, then
// standard error). Paths under examples/ are the sample collections; a
// picture written by an example goes to a temporary folder. (A build without
// the drawing core has no render.)
#include "tests/cli/clirun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CliTest::Cli;
using CliTest::TRun;

struct TExample {
    std::string command;
    std::string expected;
};

std::vector<TExample> ReadmeExamples() {
    QFile file(QStringLiteral(QUOVARA_README));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << QUOVARA_README;
    const std::vector<std::string> lines = CliTest::Lines(file.readAll().toStdString());
    std::vector<TExample> examples;
    bool fenced = false;
    for (const std::string& line : lines) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced) continue;
        if (line.rfind("$ ", 0) == 0) {
            const std::string command = line.substr(2);
            const bool ours =
                command.rfind("quovara-cli ", 0) == 0 ||
                (command.rfind("echo ", 0) == 0 && command.find("| quovara-cli ") != std::string::npos);
            examples.push_back({ours ? command : std::string(), {}});
        } else if (!examples.empty()) {
            examples.back().expected += line + "\n";
        }
    }
    std::erase_if(examples, [](const TExample& e) { return e.command.empty(); });
    return examples;
}

// The words of a command (no quotes in the README's examples), globs under
// examples/ expanded in name order.
QStringList Arguments(const std::string& command, const QString& pictures) {
    QStringList arguments;
    const QString examples = QStringLiteral(QUOVARA_EXAMPLES_DIR);
    bool out = false;
    for (const QString& word : QString::fromStdString(command).split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith("examples/") && word.contains('*')) {
            for (const QString& name : QDir(examples).entryList({word.mid(9)}, QDir::Files, QDir::Name))
                arguments << QDir(examples).filePath(name);
        } else if (word.startsWith("examples/")) {
            arguments << QDir(examples).filePath(word.mid(9));
        } else if (out && (word.endsWith(".png") || word.endsWith(".svg"))) {
            arguments << QDir(pictures).filePath(word);
        } else {
            arguments << word;
        }
        out = word == "--out";
    }
    return arguments;
}

TEST(Readme, CommandLineExamplesPrintWhatTheReadmeShows) {
    const std::vector<TExample> examples = ReadmeExamples();
    ASSERT_GE(examples.size(), 5u);
    QTemporaryDir pictures;
    for (const TExample& example : examples) {
        SCOPED_TRACE(example.command);
        std::string command = example.command;
        QByteArray input;
        if (command.rfind("echo ", 0) == 0) {
            const std::size_t pipe = command.find("| ");
            input = QByteArray::fromStdString(command.substr(5, pipe - 5)).trimmed() + "\n";
            command = command.substr(pipe + 2);
        }
        QStringList arguments = Arguments(command, pictures.path());
        ASSERT_EQ(arguments.takeFirst(), "quovara-cli");
#ifndef QUOVARA_RENDER
        if (arguments.front() == "render") continue; // not in a build without the drawing core
#endif
        const TRun run = Cli(arguments, input);
        std::string printed = run.Out + run.Err;
        // Sample collections are named as the README names them.
        for (std::size_t at; (at = printed.find(QUOVARA_EXAMPLES_DIR "/")) != std::string::npos;)
            printed.replace(at, std::string(QUOVARA_EXAMPLES_DIR "/").size(), "examples/");
        EXPECT_EQ(printed, example.expected);
    }
}

} // namespace

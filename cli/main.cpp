// quovara-cli: the collection's tabs evaluated (and drawn) without a window.
#include "cli/commands.h"
#include "model/numberformat.h"

#include <QCoreApplication>
#ifdef QUOVARA_RENDER
#include <QGuiApplication>
#endif

#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// Qt's own notes (about a missing runtime folder, fonts, ...) would mix with
// the tool's messages on standard error; only fatal ones stay.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::cerr << message.toStdString() << '\n';
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietQtMessages);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::unique_ptr<QCoreApplication> application;
#ifdef QUOVARA_RENDER
    // Drawing needs fonts and a paint engine, not a display.
    if (!arguments.empty() && arguments.front() == "render") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
#endif
    if (!application) application = std::make_unique<QCoreApplication>(argc, argv);
    // Messages of the tabs and the labels of pictures are for a person and
    // use the user's decimal separator; values, CSV and hex always a full stop.
    TakeNumberFormat();
    std::ios::sync_with_stdio(false);
    const int status = Cli::Run(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
    std::cout.flush();
    return status;
}

// quovara-cli: the collection's tabs evaluated without a window.
#include "commands.h"

#include <QCoreApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::ios::sync_with_stdio(false);
    const int status = Cli::Run(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
    std::cout.flush();
    return status;
}

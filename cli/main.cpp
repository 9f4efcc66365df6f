#include "cli/ConvertCommand.h"
#include "settings/SettingsFile.h"
#include "tasks/ProgramPaths.h"
#include "tasks/StopSignalNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
    // A reader that goes away (| head) must give a write error that stops the run cleanly,
    // not end the program with engines running and files reserved.
    std::signal(SIGPIPE, SIG_IGN);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(QByteArray(argv[i]));
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrune-convert"));

    QFile in;
    QFile out;
    QFile err;
    // On the descriptors themselves: every line reaches a reading program when it is written,
    // not when a buffer fills.
    in.open(STDIN_FILENO, QIODevice::ReadOnly);
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    StopSignalNotifier stopSignals;

    CommandEnvironment environment;
    environment.enginePath = CurrentProgramPaths().enginePath;
    environment.workingFolder = QDir::currentPath();
    environment.defaultOutputFolder = [](bool create) {
        PrepareAppDataDir(create);
        return GetLastFolder(create);
    };
    environment.cores = QThread::idealThreadCount();
    environment.in = &in;
    environment.out = &out;
    environment.err = &err;
    environment.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.stopSignals = stopSignals.IsActive() ? &stopSignals : nullptr;
    return RunConvertCommand(arguments, environment);
}

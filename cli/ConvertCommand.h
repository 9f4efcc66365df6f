#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QIODevice;
class StopSignalNotifier;

// Exit statuses of kestrune-convert.
enum ExitStatus : int {
    kExitConverted = 0,
    kExitSomeFailed = 1,
    kExitUsage = 2,
    kExitNoInput = 3,
    kExitInterrupted = 130,
    // Standard output was closed by its reader (SIGPIPE's usual status).
    kExitBrokenPipe = 141,
};

// What the command takes from the process it runs in, so that it can run inside a test.
struct CommandEnvironment {
    QString enginePath;
    QString workingFolder;
    // The window's output folder, asked only when -o is not given.
    // create is false for a dry run, which must leave no folder behind.
    std::function<QString(bool create)> defaultOutputFolder;
    int cores = 1;
    QIODevice* in = nullptr;
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    bool errIsTerminal = false;
    // Null: no stop signals are taken.
    StopSignalNotifier* stopSignals = nullptr;
};

// Runs kestrune-convert with its arguments (the program name left out) and gives its exit
// status. Needs a QCoreApplication.
int RunConvertCommand(const QList<QByteArray>& arguments, const CommandEnvironment& environment);

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What the program's own command line asks for: show the window with these files and folders,
// or print the usage or the version. Arguments are kept as the system's bytes so that any file
// name survives until it is checked.
struct ProgramCommand {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QList<QByteArray> inputs;
    // What was wrong, for Error.
    QString error;
};

// "--" ends the options, so a file whose name starts with "-" can still be given.
ProgramCommand ParseProgramCommand(const QList<QByteArray>& arguments);

// The text --help prints.
QString ProgramUsage();

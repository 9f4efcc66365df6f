#pragma once

#include "tasks/SupportedInputs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Files and folders named on a command line, as absolute local paths. A relative path is
// taken against the folder the command ran in, since the program changes its current folder
// later; a file: URL (as some file managers pass) becomes its local path. Anything else is
// refused with a short English reason: a URL of another scheme, which the engine cannot
// read as a file, and a name that the system's encoding cannot turn into text and back,
// since nothing could name that file to the engine again.
struct InputArguments {
    QStringList paths;
    std::vector<InputScan::Skipped> refused;
};

InputArguments ResolveInputArguments(const QList<QByteArray>& arguments,
                                     const QString& workingFolder);

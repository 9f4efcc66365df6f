#pragma once

#include "ConversionOptions.h"
#include "TaskStatus.h"

#include <QStringList>

// One source file converted once into one output file. Created, owned and deleted only by
// the task queue.
struct ConversionTask : ConversionOptions {
    qint32 Id = 0;
    qint32 ListIndex = 0;
    quint16 Status = StatusNone;
    // Seconds the engine is expected to produce: the divisor of the progress percentage.
    double EffectiveLength = 0;
    QString SourcePath;
    // Always ends in "/".
    QString OutputFolder;
    QString OutputPath;
    // The readable command line, with the two paths quoted; shown, never executed.
    QString CommandLine;
    // What the engine is actually given: one argument per word, each path one argument
    // whatever characters it holds.
    QStringList EngineArguments;
};

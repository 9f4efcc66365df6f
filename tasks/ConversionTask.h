#pragma once

#include "ConversionOptions.h"
#include "TaskStatus.h"

#include <QStringList>
#include <memory>

class AutoResetEvent;
class ConversionWorker;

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
    // Whether OutputPath is an empty file reserved for this run rather than a name the
    // engine may overwrite.
    bool OutputReserved = false;
    // The worker of the current run; cleared when a stop is requested.
    ConversionWorker* Worker = nullptr;
    // Set to ask the worker to stop; shared with the worker so it can never dangle.
    std::shared_ptr<AutoResetEvent> StopEvent;
    // Workers started for this task and not yet reaped; the task is freed only at 0.
    qint32 WorkerRefs = 0;
};

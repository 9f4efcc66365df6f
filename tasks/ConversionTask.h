#pragma once

#include "tasks/ConversionOptions.h"
#include "tasks/FailureReason.h"
#include "tasks/TaskStatus.h"

#include <QStringList>
#include <memory>

class AutoResetEvent;

// One source file converted once into one output file. Created and held by the task queue; a
// worker copies what its run needs and never refers to the task, so the task goes as soon as
// the queue lets go of it.
struct ConversionTask : ConversionOptions {
    qint32 Id = 0;
    TaskStatus Status = TaskStatus::None;
    // Why the last run failed, or the note a completed run came with; cleared when the task
    // is started again.
    TaskFailure Failure;
    // How far the current run has come, from its last progress report.
    quint16 Percent = 0;
    // Seconds the engine is expected to produce: the divisor of the progress percentage.
    double EffectiveLength = 0;
    QString SourcePath;
    // The source's length as the probe printed it ("00:03:25", or "N/A"), which the task
    // list shows; empty when the task was made without a probe.
    QString SourceLength;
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
    // Whether this task's run may replace a file at its output name (see TaskQueue).
    bool ReplaceExisting = false;
    // The reserved file's identity, so that only that file is ever taken for the reservation.
    quint64 ReservedDevice = 0;
    quint64 ReservedInode = 0;
    // Set to ask the current run to stop. Shared with the run's worker, which may outlive
    // the task.
    std::shared_ptr<AutoResetEvent> StopEvent;
};

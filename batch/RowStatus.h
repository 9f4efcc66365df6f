#pragma once

#include "tasks/FailureReason.h"
#include "tasks/TaskStatus.h"

#include <QMetaType>
#include <QString>

struct ConversionTask;

// What a task's row says in its status column, kept as a value: the state a person sees, how
// far the run has come, and why it failed or how it completed. It is put into words in the
// current language each time it is shown, so a language switch reaches every row at once.
struct RowStatus {
    RowStatus() = default;
    explicit RowStatus(TaskStatus stateShown, int percentDone = 0, TaskFailure why = {})
        : state(stateShown), percent(percentDone), failure(std::move(why)) {}

    // None, Waiting, Converting, Stopped, Completed or Failed.
    TaskStatus state = TaskStatus::None;
    int percent = 0;
    // The reason of a failed run, or the note of a completed one.
    TaskFailure failure;

    // A run being stopped already shows Stopped, and one waiting for that stop to start again
    // shows Waiting: the user asked for those, and the engine's last words change nothing.
    static RowStatus Of(const ConversionTask& task);

    // "-", "Waiting", "Converting - 37%", "Completed", "Failed – disk full", "Stopped", from
    // the string table.
    QString Text() const;
    // What to do about a failure, then the engine's own words; or the note of a completed
    // run; empty when there is nothing more to say.
    QString ToolTip() const;
};

Q_DECLARE_METATYPE(RowStatus)

#pragma once

#include "tasks/FailureReason.h"

#include <QtGlobal>

// Where conversion workers report. Called on worker threads, so implementations must be
// thread-safe.
class TaskStatusSink {
public:
    virtual ~TaskStatusSink() = default;
    // packed: the status code in the low 16 bits, the percentage of a progress report in the
    // high 16 bits. failure is set with the last report of a run that did not complete.
    virtual void PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) = 0;
};

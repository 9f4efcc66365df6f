#pragma once

#include "tasks/FailureReason.h"

#include <QtGlobal>

#include <mutex>

class TaskStatusSink;

// The only way a worker reaches the status sink. The queue and its workers share it; the queue
// turns it off before it lets go of the workers, so a worker that outlives the queue, or the
// window that owns the sink, reports nowhere instead of into an object that is gone.
class StatusSinkGate {
public:
    explicit StatusSinkGate(TaskStatusSink* sink) : m_sink(sink) {}
    StatusSinkGate(const StatusSinkGate&) = delete;
    StatusSinkGate& operator=(const StatusSinkGate&) = delete;

    // Hands the report to the sink; does nothing once the gate is off or without a sink.
    // Called on worker threads.
    void Post(qint32 id, quint32 packed, const TaskFailure& failure = {});
    // Points later reports at another sink. Returns only after a report being handed to the
    // previous sink is through, so that sink may be destroyed at once.
    void SetSink(TaskStatusSink* sink);
    // SetSink(nullptr): no report passes afterwards.
    void Close() { SetSink(nullptr); }

private:
    std::mutex m_mutex;
    TaskStatusSink* m_sink;
};

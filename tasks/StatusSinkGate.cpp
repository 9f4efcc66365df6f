#include "tasks/StatusSinkGate.h"

#include "tasks/TaskStatusSink.h"

void StatusSinkGate::Post(qint32 id, quint32 packed, const TaskFailure& failure) {
    // Held while the sink runs: that is what lets SetSink promise the old sink is free.
    std::lock_guard lock(m_mutex);
    if (m_sink) {
        m_sink->PostTaskStatus(id, packed, failure);
    }
}

void StatusSinkGate::SetSink(TaskStatusSink* sink) {
    std::lock_guard lock(m_mutex);
    m_sink = sink;
}

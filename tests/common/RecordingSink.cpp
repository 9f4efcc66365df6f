/*
 * Reports pass through a mutex-guarded deque: posting appends and wakes waiters, and Take removes
 * the oldest or gives false after the timeout.
 */
#include "tests/common/RecordingSink.h"

#include <chrono>

void RecordingSink::PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) {
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({id, packed, failure});
    }
    m_posted.notify_all();
}

bool RecordingSink::Take(Report& report, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // The predicate skips the wait when a report is already queued.
    if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_reports.empty(); })) {
        return false;
    }
    report = m_reports.front();
    m_reports.pop_front();
    return true;
}

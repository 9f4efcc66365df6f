#pragma once

#include "tasks/TaskStatusSink.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Collects worker reports from any thread until the test hands them to the queue.
class RecordingSink : public TaskStatusSink {
public:
    struct Report {
        qint32 id;
        quint32 packed;
        TaskFailure failure;
    };
    void PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) override;
    bool Take(Report& report, int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Report> m_reports;
};

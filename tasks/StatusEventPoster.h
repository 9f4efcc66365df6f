#pragma once

#include "tasks/TaskStatusSink.h"

class QObject;

// Delivers worker reports as TaskStatusEvent posted to one receiver, which handles them on
// its own thread. The receiver must outlive the queue's Shutdown, which cuts every worker off
// from the poster.
class StatusEventPoster : public TaskStatusSink {
public:
    // Without a receiver the reports are dropped.
    explicit StatusEventPoster(QObject* receiver) : m_pReceiver(receiver) {}
    void PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) override;

private:
    QObject* m_pReceiver;
};

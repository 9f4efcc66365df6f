/*
 * Carries one worker report (task id, packed status, and any failure) as a Qt event, so the
 * window's thread can handle it.
 */
#pragma once

#include "tasks/FailureReason.h"

#include <QEvent>

// A worker's status report as delivered to the main window's event().
class TaskStatusEvent : public QEvent {
public:
    // Must differ from every other custom event type the program uses, or event() would mistake
    // one kind for another.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(0x83ED);

    TaskStatusEvent(qint32 id, quint32 packed, const TaskFailure& failure = {})
        : QEvent(kType), m_nId(id), m_nPacked(packed), m_failure(failure) {}

    qint32 Id() const { return m_nId; }
    quint32 Packed() const { return m_nPacked; }
    const TaskFailure& Failure() const { return m_failure; }

private:
    qint32 m_nId;
    quint32 m_nPacked;
    TaskFailure m_failure;
};

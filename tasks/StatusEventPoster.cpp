/*
 * Queues each report as a TaskStatusEvent for the receiver's event loop; without a receiver it is
 * dropped.
 */
#include "tasks/StatusEventPoster.h"

#include "tasks/TaskStatusEvent.h"

#include <QCoreApplication>

void StatusEventPoster::PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) {
    if (m_pReceiver) {
        QCoreApplication::postEvent(m_pReceiver, new TaskStatusEvent(id, packed, failure));
    }
}

/*
 * Turns a packed status report into the text a task's row shows; only a conversion in progress
 * shows its percentage.
 */
#include "tasks/TaskStatus.h"

QString StatusText(quint32 packed) {
    switch (StatusCode(packed)) {
    case TaskStatus::None:
        return QStringLiteral("-");
    case TaskStatus::Waiting:
        return QStringLiteral("Waiting");
    case TaskStatus::Converting:
        return QStringLiteral("Converting - %1%").arg(StatusPercent(packed));
    case TaskStatus::Stopped:
        return QStringLiteral("Stopped");
    case TaskStatus::Completed:
        return QStringLiteral("Completed");
    case TaskStatus::Failed:
        return QStringLiteral("Failed");
    // Stopping, RestartPending, Removed and codes outside the enumeration give an empty string.
    default:
        return QString();
    }
}

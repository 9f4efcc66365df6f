#include "TaskStatus.h"

QString StatusText(quint32 packed) {
    switch (StatusCode(packed)) {
    case StatusNone:
        return QStringLiteral("-");
    case StatusWaiting:
        return QStringLiteral("Waiting");
    case StatusConverting:
        return QStringLiteral("Converting - %1%").arg(StatusPercent(packed));
    case StatusStopped:
        return QStringLiteral("Stopped");
    case StatusCompleted:
        return QStringLiteral("Completed");
    case StatusFailed:
        return QStringLiteral("Failed");
    default:
        return QString();
    }
}

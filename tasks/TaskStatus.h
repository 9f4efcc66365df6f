#pragma once

#include <QString>
#include <QtGlobal>

// A task's place in its life; the numbers travel in the low 16 bits of a status report.
enum TaskStatus : quint16 {
    StatusNone = 0,
    StatusWaiting = 1,
    StatusConverting = 2,
    StatusStopping = 3,
    StatusRestartPending = 4,
    StatusStopped = 5,
    StatusCompleted = 6,
    StatusFailed = 7,
    StatusRemoved = 8,
};

// A status report's second parameter: the code in the low 16 bits, the percentage of a
// progress report in the high 16 bits.
constexpr quint32 PackStatus(quint16 code, quint16 percent = 0) {
    return static_cast<quint32>(code) | (static_cast<quint32>(percent) << 16);
}
constexpr quint16 StatusCode(quint32 packed) {
    return static_cast<quint16>(packed & 0xFFFFu);
}
constexpr quint16 StatusPercent(quint32 packed) {
    return static_cast<quint16>(packed >> 16);
}

// The English text that the status column stores for a packed status.
QString StatusText(quint32 packed);

#pragma once

#include <QtGlobal>

// A task's place in its life; the numbers travel in the low 16 bits of a status report.
enum class TaskStatus : quint16 {
    None = 0,
    Waiting = 1,
    Converting = 2,
    Stopping = 3,
    RestartPending = 4,
    Stopped = 5,
    Completed = 6,
    Failed = 7,
    Removed = 8,
};

// A status report's second parameter: the code in the low 16 bits, the percentage of a
// progress report in the high 16 bits.
constexpr quint32 PackStatus(TaskStatus code, quint16 percent = 0) {
    return static_cast<quint32>(code) | (static_cast<quint32>(percent) << 16);
}
// May be a code outside the enumeration when the report came from elsewhere.
constexpr TaskStatus StatusCode(quint32 packed) {
    return static_cast<TaskStatus>(packed & 0xFFFFu);
}
constexpr quint16 StatusPercent(quint32 packed) {
    return static_cast<quint16>(packed >> 16);
}

/*
 * Lets gtest print a task status, a start result and a row update by name: the first two look the
 * enum's value up in a name table, and the last compares it with ShowReport.
 */
#pragma once

#include "tasks/TaskQueue.h"

#include <ostream>

// Failure messages name statuses and queue answers instead of showing their bytes.
inline void PrintTo(TaskStatus status, std::ostream* os) {
    // Entries follow the enum's value order, since the value is the index.
    static const char* const names[] = {"None",      "Waiting",        "Converting",
                                        "Stopping",  "RestartPending", "Stopped",
                                        "Completed", "Failed",         "Removed"};
    const auto code = static_cast<unsigned>(status);
    // Values past the table print as numbers.
    if (code < std::size(names)) {
        *os << names[code];
    } else {
        *os << "status " << code;
    }
}

inline void PrintTo(TaskQueue::StartResult result, std::ostream* os) {
    static const char* const names[] = {"NotStarted", "Queued", "Launched", "RestartQueued"};
    *os << names[static_cast<unsigned>(result)];
}

inline void PrintTo(TaskQueue::RowUpdate update, std::ostream* os) {
    *os << (update == TaskQueue::RowUpdate::ShowReport ? "ShowReport" : "KeepRow");
}

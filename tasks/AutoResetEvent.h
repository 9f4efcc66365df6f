#pragma once

#include "tempoutputs/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event that stays set until one wait sees it, which clears it again. The worker waits on
// it instead of sleeping, so a stop reaches a running conversion at once.
class AutoResetEvent {
public:
    void Set();
    void Reset();
    // True when the event was set within the time-out; that wait clears it.
    bool Wait(std::chrono::milliseconds timeout);
    // A descriptor readable while the event is set, so that one poll can wait for it and for
    // other descriptors together; polling does not clear it, Wait does. It exists only while
    // someone has acquired it and not released it: a queue holds an event for every task, and
    // thousands of descriptors would exhaust the process's limit. -1 when the system has none
    // to give (Wait still works); release it all the same.
    int AcquirePollFd();
    void ReleasePollFd();

private:
    // With the mutex held.
    void Clear();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet = false;
    UniqueFd m_pollFd;
    int m_pollUsers = 0;
};

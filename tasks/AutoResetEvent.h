#pragma once

#include "UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event that stays set until one wait sees it, which clears it again. The worker waits on
// it instead of sleeping, so a stop reaches a running conversion at once.
class AutoResetEvent {
public:
    AutoResetEvent();
    void Set();
    void Reset();
    // True when the event was set within the time-out; that wait clears it.
    bool Wait(std::chrono::milliseconds timeout);
    // Readable while the event is set, so that one poll can wait for it and for other
    // descriptors together; polling does not clear it, Wait does. -1 when the system had no
    // descriptor to give (Wait still works).
    int PollFd() const { return m_pollFd.Get(); }

private:
    // With the mutex held.
    void Clear();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet = false;
    UniqueFd m_pollFd;
};

#pragma once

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

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet = false;
};

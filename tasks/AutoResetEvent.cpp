#include "AutoResetEvent.h"

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_bSet = true;
    }
    m_changed.notify_all();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_bSet = false;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_bSet; })) {
        return false;
    }
    m_bSet = false;
    return true;
}

/*
 * Keeps the set flag under the mutex and mirrors it in an eventfd counter while a poll descriptor
 * exists. Set writes 1 only when the flag goes from unset to set, and Clear reads the counter back
 * to 0, so the descriptor is readable exactly while the flag is set. Wait blocks on the condition
 * variable and clears the flag when it sees it.
 */
#include "tasks/AutoResetEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bSet && m_pollFd.Valid()) {
            const uint64_t one = 1;
            // Cannot fail: the counter is read back to 0 whenever the event is cleared.
            [[maybe_unused]] const ssize_t written = ::write(m_pollFd.Get(), &one, sizeof one);
        }
        m_bSet = true;
    }
    m_changed.notify_all();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(m_mutex);
    Clear();
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_bSet; })) {
        return false;
    }
    Clear();
    return true;
}

int AutoResetEvent::AcquirePollFd() {
    std::lock_guard lock(m_mutex);
    if (m_pollUsers++ == 0) {
        // The new descriptor starts at 1 when the event is already set, so a poll agrees with the
        // flag from the start.
        m_pollFd.Reset(::eventfd(m_bSet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    return m_pollFd.Get();
}

void AutoResetEvent::ReleasePollFd() {
    std::lock_guard lock(m_mutex);
    // A release without a matching acquire is ignored instead of driving the count below zero.
    if (m_pollUsers > 0 && --m_pollUsers == 0) {
        m_pollFd.Reset();
    }
}

void AutoResetEvent::Clear() {
    if (m_bSet && m_pollFd.Valid()) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_pollFd.Get(), &count, sizeof count);
    }
    m_bSet = false;
}

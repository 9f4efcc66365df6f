/*
 * A bounded queue between a producer thread and a consumer thread, with one condition variable
 * woken on every change. After Close, Pop drains what remains and then returns null. Abort drops
 * everything and makes any waiting or later Push and Pop fail at once.
 */
#include "FrameQueue.h"

bool FrameQueue::Push(FramePtr frame) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_frames.size() < m_capacity; });
    if (m_aborted) {
        return false;
    }
    m_frames.push_back(std::move(frame));
    m_changed.notify_all();
    return true;
}

FramePtr FrameQueue::Pop() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_closed || !m_frames.empty(); });
    if (m_aborted || m_frames.empty()) {
        return nullptr;
    }
    FramePtr frame = std::move(m_frames.front());
    m_frames.pop_front();
    m_changed.notify_all();
    return frame;
}

void FrameQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void FrameQueue::Abort() {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_frames.clear();
    m_changed.notify_all();
}

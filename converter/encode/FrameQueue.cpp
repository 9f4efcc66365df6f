/*
 * All calls share one mutex and one condition variable, and every change wakes all waiters, so a
 * waiting producer and a waiting consumer are both rechecked. Abort outranks Close.
 */
#include "converter/encode/FrameQueue.h"

bool FrameQueue::Push(FrameBatch batch) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_batches.size() < m_capacity; });
    if (m_aborted) {
        return false;
    }
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

FrameBatch FrameQueue::Pop() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_closed || !m_batches.empty(); });
    // A closed queue still hands out its remaining batches, and the empty batch comes only once
    // they are gone. After Abort, Pop is empty even if batches remain.
    if (m_aborted || m_batches.empty()) {
        return {};
    }
    FrameBatch batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_changed.notify_all();
    return batch;
}

void FrameQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void FrameQueue::Abort() {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_batches.clear();
    m_changed.notify_all();
}

#pragma once

#include "converter/input/AvHandles.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include <vector>

using FrameBatch = std::vector<FramePtr>;

// Hands converted audio from the decoding thread to the encoding thread in batches of
// frames, so that the threads meet rarely. Bounded, so that memory stays flat however long
// the input is.
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : m_capacity(capacity) {}

    // Waits for room; false when the consumer has given up.
    bool Push(FrameBatch batch);
    // Waits for a batch; empty once the producer has finished (or the queue was aborted)
    // and everything pushed has been taken.
    FrameBatch Pop();
    // The producer is done.
    void Close();
    // Either side gives up: both stop waiting and what is queued is dropped.
    void Abort();

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<FrameBatch> m_batches;
    bool m_closed = false;
    bool m_aborted = false;
};

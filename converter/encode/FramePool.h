#pragma once

#include "converter/input/AvHandles.h"

#include <string>

extern "C" {
#include <libavutil/buffer.h>
}

// Audio frames of one format and a fixed capacity whose buffers are recycled: frames are
// made on the decoding thread and released on the encoding thread, and fresh memory for
// each would cost page faults all the way through a long file.
class FramePool {
public:
    FramePool(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate, int capacity);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    int Capacity() const { return m_capacity; }
    // A frame with room for Capacity() samples and nb_samples set to 0; null when out of
    // memory.
    FramePtr Get();

private:
    AVChannelLayout m_layout{};
    AVSampleFormat m_format;
    int m_sampleRate;
    int m_capacity;
    int m_planes = 0;
    int m_linesize = 0;
    AVBufferPool* m_pool = nullptr;
};

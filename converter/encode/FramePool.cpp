/*
 * Hands out audio frames of one fixed layout, format, rate and capacity, with sample buffers taken
 * from an av_buffer_pool so that a buffer is reused after the frames holding it let go. Get
 * returns a frame whose buffers are set but whose nb_samples is 0, for the caller to fill and
 * count up to the capacity. When no pool could be made, Get allocates each frame's buffers itself.
 */
#include "converter/encode/FramePool.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

FramePool::FramePool(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate,
                     int capacity)
    : m_format(format), m_sampleRate(sampleRate), m_capacity(capacity) {
    av_channel_layout_copy(&m_layout, &layout);
    const bool planar = av_sample_fmt_is_planar(format);
    m_planes = planar ? layout.nb_channels : 1;
    // The pool is made only when the planes fit the frame's data pointers and the size is valid.
    // m_linesize becomes the bytes of one plane, each pooled buffer holds one plane, and a packed
    // format's single plane holds every channel.
    if (m_planes > 0 && m_planes <= AV_NUM_DATA_POINTERS &&
        av_samples_get_buffer_size(&m_linesize, layout.nb_channels, capacity, format, 0) > 0) {
        m_pool = av_buffer_pool_init(size_t(m_linesize), nullptr);
    }
}

FramePool::~FramePool() {
    // Buffers still in use are freed when their last frame lets go of them.
    av_buffer_pool_uninit(&m_pool);
    av_channel_layout_uninit(&m_layout);
}

FramePtr FramePool::Get() {
    FramePtr frame = MakeFrame();
    if (!frame || av_channel_layout_copy(&frame->ch_layout, &m_layout) < 0) {
        return nullptr;
    }
    frame->format = m_format;
    frame->sample_rate = m_sampleRate;
    // Set to the capacity so that av_frame_get_buffer sizes the buffers for it; it is reset to 0
    // before the frame is returned.
    frame->nb_samples = m_capacity;
    if (!m_pool) {
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            return nullptr;
        }
    } else {
        for (int plane = 0; plane < m_planes; ++plane) {
            // One pooled buffer per plane, each m_linesize bytes, as the constructor sized them.
            frame->buf[plane] = av_buffer_pool_get(m_pool);
            if (!frame->buf[plane]) {
                return nullptr;
            }
            frame->data[plane] = frame->buf[plane]->data;
        }
        // The planes never exceed AV_NUM_DATA_POINTERS, as checked in the constructor, so data can
        // serve as extended_data.
        frame->extended_data = frame->data;
        // For audio, linesize[0] alone gives the size of every plane.
        frame->linesize[0] = m_linesize;
    }
    frame->nb_samples = 0;
    return frame;
}

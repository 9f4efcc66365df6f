/*
 * Regroups decoded audio of any frame length into frames of exactly frameSize samples through an
 * audio FIFO. Push appends a frame, and Pop takes one full frame out, or the shorter rest once
 * final is set. Pop reuses one owned frame and stamps it with a pts that counts the samples
 * already output.
 */
#include "converter/encode/SampleAssembler.h"

#include <algorithm>

SampleAssembler::SampleAssembler(const AVChannelLayout& layout, AVSampleFormat format,
                                 int sampleRate, int frameSize)
    : m_format(format), m_sampleRate(sampleRate), m_frameSize(frameSize),
      m_fifo(av_audio_fifo_alloc(format, layout.nb_channels, frameSize * 2)) {
    av_channel_layout_copy(&m_layout, &layout);
}

SampleAssembler::~SampleAssembler() {
    av_channel_layout_uninit(&m_layout);
}

bool SampleAssembler::Push(const AVFrame& frame, std::string& error) {
    if (!m_fifo || av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(frame.extended_data),
                                       frame.nb_samples) < frame.nb_samples) {
        error = "out of memory";
        return false;
    }
    return true;
}

AVFrame* SampleAssembler::Pop(bool final, std::string& error) {
    const int available = m_fifo ? av_audio_fifo_size(m_fifo.get()) : 0;
    // With frameSize 1024 and 1500 queued, the first Pop gives 1024, the next gives null until
    // final, and then it gives the last 476.
    if (available == 0 || (available < m_frameSize && !final)) {
        return nullptr;
    }
    if (!m_frame) {
        m_frame = MakeAudioFrame(m_layout, m_format, m_sampleRate, m_frameSize);
        if (!m_frame) {
            error = "out of memory";
            return nullptr;
        }
    }
    // The encoder may still hold the last frame's buffer; then this one gets a new buffer.
    m_frame->nb_samples = m_frameSize;
    if (av_frame_make_writable(m_frame.get()) < 0) {
        error = "out of memory";
        return nullptr;
    }
    m_frame->nb_samples = std::min(available, m_frameSize);
    av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data),
                       m_frame->nb_samples);
    m_frame->pts = m_samplesOut;
    m_samplesOut += m_frame->nb_samples;
    // The frame stays owned here, and the next Pop overwrites it.
    return m_frame.get();
}

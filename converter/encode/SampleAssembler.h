#pragma once

#include "converter/input/AvHandles.h"

#include <cstdint>
#include <string>

// Cuts converted audio into the frame size the encoder needs; only the last frame may be
// shorter. Timestamps count samples from the start of the output.
class SampleAssembler {
public:
    SampleAssembler(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate,
                    int frameSize);
    ~SampleAssembler();
    SampleAssembler(const SampleAssembler&) = delete;
    SampleAssembler& operator=(const SampleAssembler&) = delete;

    bool Push(const AVFrame& frame, std::string& error);
    // A full frame, or with final any rest; null when there is nothing to give. The frame
    // is reused by the next call.
    AVFrame* Pop(bool final, std::string& error);
    int64_t SamplesOut() const { return m_samplesOut; }

private:
    AVChannelLayout m_layout{};
    AVSampleFormat m_format;
    int m_sampleRate;
    int m_frameSize;
    AudioFifoPtr m_fifo;
    FramePtr m_frame;
    int64_t m_samplesOut = 0;
};

#pragma once

#include "AvHandles.h"

#include <string>
#include <vector>

// Converts decoded audio to the encoder's rate, channel layout and sample format, remixing
// channels as needed. Follows the input when its format changes in mid-stream.
class AudioResampler {
public:
    AudioResampler(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Converts count samples of the frame from offset on, appending the results to out.
    bool Convert(const AVFrame& frame, int offset, int count, std::vector<FramePtr>& out,
                 std::string& error);
    // Appends what the resampler still holds at the end of the input.
    bool Drain(std::vector<FramePtr>& out, std::string& error);

private:
    bool Configure(const AVFrame& frame, std::vector<FramePtr>& out, std::string& error);
    bool Run(const uint8_t** input, int count, std::vector<FramePtr>& out, std::string& error);

    AVChannelLayout m_outLayout{};
    AVSampleFormat m_outFormat;
    int m_outRate;
    SwrContextPtr m_swr;
    AVChannelLayout m_inLayout{};
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
};

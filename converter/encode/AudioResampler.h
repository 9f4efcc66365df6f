#pragma once

#include "converter/encode/FramePool.h"
#include "converter/input/AvHandles.h"

#include <string>
#include <vector>

// Converts decoded audio to the encoder's rate, channel layout and sample format, remixing
// channels as needed. Follows the input when its format changes in mid-stream. Output is
// gathered into large frames, so that few frames are made and handed on.
class AudioResampler {
public:
    AudioResampler(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Scales the audio by a linear gain, in the resampler's own remix, before the first
    // Convert. Once called, a remix to fewer channels is no longer scaled down to keep
    // integer outputs from clipping: a normalised conversion has measured the mix it makes.
    void SetLevel(double gain);
    // Dithers (triangular) to this many bits, before the first Convert; 0 for none.
    void SetDither(int bits) { m_ditherBits = bits; }

    // Converts count samples of the frame from offset on, appending each filled output
    // frame to out.
    bool Convert(const AVFrame& frame, int offset, int count, std::vector<FramePtr>& out,
                 std::string& error);
    // Appends everything still held, at the end of the input.
    bool Drain(std::vector<FramePtr>& out, std::string& error);

private:
    bool Configure(const AVFrame& frame, std::vector<FramePtr>& out, std::string& error);
    bool Run(const uint8_t** input, int count, std::vector<FramePtr>& out, std::string& error);
    // Makes sure the pending frame has room for samples more, handing a full one to out.
    bool Reserve(int samples, std::vector<FramePtr>& out, std::string& error);

    AVChannelLayout m_outLayout{};
    AVSampleFormat m_outFormat;
    int m_outRate;
    SwrContextPtr m_swr;
    AVChannelLayout m_inLayout{};
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
    // 0 while SetLevel has not been called.
    double m_level = 0;
    int m_ditherBits = 0;
    FramePool m_pool;
    FramePtr m_pending;
    int m_pendingRoom = 0;
};

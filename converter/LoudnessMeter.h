#pragma once

#include "AvHandles.h"
#include "LoudnessGain.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ebur128.h>

struct AVFrame;

// Integrated loudness (ITU-R BS.1770, with libebur128) and true peak of interleaved float
// audio. The true peak is the highest sample of the audio oversampled to at least 176.4 kHz
// by libswresample, whose vectorised filter costs a fraction of libebur128's own
// interpolator.
class LoudnessMeter {
public:
    // Null when out of memory or the channels or rate are beyond what it measures.
    static std::unique_ptr<LoudnessMeter> Create(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // A frame of packed float samples with the channels and rate given to Create.
    bool Add(const AVFrame& frame, std::string& error);
    // At the end of the audio: takes in what the oversampling still holds.
    bool Finish(std::string& error);
    LoudnessMeasure Result() const;
    // Two stretches of one recording measured apart, as one: the loudness gated over the
    // blocks of both, the higher true peak. Samples is left 0.
    static LoudnessMeasure Combined(const LoudnessMeter& first, const LoudnessMeter& second);

private:
    LoudnessMeter(ebur128_state* state, SwrContextPtr oversampler, int channels)
        : m_state(state), m_oversampler(std::move(oversampler)), m_channels(channels) {}
    bool Oversample(const float* samples, int count, std::string& error);
    double TruePeakDb() const;

    ebur128_state* m_state;
    SwrContextPtr m_oversampler;
    int m_channels;
    std::vector<float> m_buffer;
    float m_peak = 0;
};

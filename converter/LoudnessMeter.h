#pragma once

#include "LoudnessGain.h"

#include <memory>
#include <string>

#include <ebur128.h>

struct AVFrame;

// Integrated loudness and true peak (ITU-R BS.1770) of interleaved float audio, measured
// with libebur128.
class LoudnessMeter {
public:
    // Null when out of memory or the channels or rate are beyond what it measures.
    static std::unique_ptr<LoudnessMeter> Create(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // A frame of packed float samples with the channels and rate given to Create.
    bool Add(const AVFrame& frame, std::string& error);
    LoudnessMeasure Result() const;

private:
    LoudnessMeter(ebur128_state* state, int channels) : m_state(state), m_channels(channels) {}
    ebur128_state* m_state;
    int m_channels;
};

#include "LoudnessMeter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

std::unique_ptr<LoudnessMeter> LoudnessMeter::Create(int channels, int sampleRate) {
    if (channels <= 0 || sampleRate <= 0) {
        return nullptr;
    }
    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    return state ? std::unique_ptr<LoudnessMeter>(new LoudnessMeter(state, channels)) : nullptr;
}

LoudnessMeter::~LoudnessMeter() {
    ebur128_destroy(&m_state);
}

bool LoudnessMeter::Add(const AVFrame& frame, std::string& error) {
    if (frame.nb_samples <= 0) {
        return true;
    }
    if (ebur128_add_frames_float(m_state, reinterpret_cast<const float*>(frame.data[0]),
                                 size_t(frame.nb_samples)) != EBUR128_SUCCESS) {
        error = "the loudness cannot be measured";
        return false;
    }
    return true;
}

LoudnessMeasure LoudnessMeter::Result() const {
    LoudnessMeasure measure;
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS) {
        loudness = -HUGE_VAL;
    }
    measure.IntegratedLufs = loudness;
    double peak = 0;
    for (unsigned channel = 0; channel < static_cast<unsigned>(m_channels); ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(m_state, channel, &channelPeak) == EBUR128_SUCCESS) {
            peak = std::max(peak, channelPeak);
        }
    }
    measure.TruePeakDb = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
    return measure;
}

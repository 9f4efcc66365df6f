/*
 * Measures integrated loudness and true peak side by side. Each frame goes to a libebur128 state
 * in integrated mode and to a libswresample context that raises its rate; the resampled samples
 * are scanned for the largest magnitude over all channels. Finish must follow the last Add, so
 * that the resampler's held-back tail is scanned before Result or Combined reads the peak.
 */
#include "LoudnessMeter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace {

// True peaks are sought at 176.4 kHz or more, as BS.1770 asks.
int OversamplingFactor(int sampleRate) {
    // 44.1 and 48 kHz are raised fourfold, to 176.4 and 192 kHz; 88.2 and 96 kHz are doubled; 192
    // kHz and above are left as they are.
    return sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1;
}

} // namespace

std::unique_ptr<LoudnessMeter> LoudnessMeter::Create(int channels, int sampleRate) {
    if (channels <= 0 || sampleRate <= 0) {
        return nullptr;
    }
    const int factor = OversamplingFactor(sampleRate);
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, sampleRate * factor,
                                              &layout, AV_SAMPLE_FMT_FLT, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    SwrContextPtr oversampler(raw);
    // Taps per phase: BS.1770's own interpolator has 12; the default 32 costs twice as much
    // for no peak it would miss.
    constexpr int kFilterTaps = 16;
    // The filter size is set before swr_init so that the initialised filter uses it.
    if (allocated < 0 || !oversampler ||
        av_opt_set_int(oversampler.get(), "filter_size", kFilterTaps, 0) < 0 ||
        swr_init(oversampler.get()) < 0) {
        return nullptr;
    }
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels),
                                        static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    if (!state) {
        return nullptr;
    }
    return std::unique_ptr<LoudnessMeter>(
        new LoudnessMeter(state, std::move(oversampler), channels));
}

LoudnessMeter::~LoudnessMeter() {
    ebur128_destroy(&m_state);
}

bool LoudnessMeter::Add(const AVFrame& frame, std::string& error) {
    // An empty frame is skipped, so it neither fails nor feeds the meters.
    if (frame.nb_samples <= 0) {
        return true;
    }
    const auto* samples = reinterpret_cast<const float*>(frame.data[0]);
    if (ebur128_add_frames_float(m_state, samples, size_t(frame.nb_samples)) != EBUR128_SUCCESS) {
        error = "the loudness cannot be measured";
        return false;
    }
    return Oversample(samples, frame.nb_samples, error);
}

bool LoudnessMeter::Finish(std::string& error) {
    return Oversample(nullptr, 0, error);
}

bool LoudnessMeter::Oversample(const float* samples, int count, std::string& error) {
    // The room covers count new samples plus what the filter still holds. With count 0 and null
    // input, swr_convert flushes that held audio.
    const int room = swr_get_out_samples(m_oversampler.get(), count);
    if (room < 0) {
        error = "the true peak cannot be measured";
        return false;
    }
    m_buffer.resize(size_t(room) * size_t(m_channels));
    auto* out = reinterpret_cast<uint8_t*>(m_buffer.data());
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(m_oversampler.get(), &out, room, samples ? &in : nullptr, count);
    if (made < 0) {
        error = "the true peak cannot be measured";
        return false;
    }
    // made counts samples per channel, so the scan covers made × channels floats of the
    // interleaved buffer.
    const auto end = m_buffer.begin() + ptrdiff_t(made) * m_channels;
    for (auto it = m_buffer.begin(); it != end; ++it) {
        m_peak = std::max(m_peak, std::fabs(*it));
    }
    return true;
}

LoudnessMeasure LoudnessMeter::Result() const {
    LoudnessMeasure measure;
    double loudness = -HUGE_VAL;
    // A failed query is reported as minus infinity, the value for silence, which
    // ChooseLoudnessGain leaves without gain.
    if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS) {
        loudness = -HUGE_VAL;
    }
    measure.IntegratedLufs = loudness;
    measure.TruePeakDb = TruePeakDb();
    return measure;
}

LoudnessMeasure LoudnessMeter::Combined(const LoudnessMeter& first, const LoudnessMeter& second) {
    LoudnessMeasure measure;
    ebur128_state* states[] = {first.m_state, second.m_state};
    double loudness = -HUGE_VAL;
    // Gating runs over the blocks of both states together, rather than averaging two separate
    // results.
    if (ebur128_loudness_global_multiple(states, 2, &loudness) != EBUR128_SUCCESS) {
        loudness = -HUGE_VAL;
    }
    measure.IntegratedLufs = loudness;
    measure.TruePeakDb = std::max(first.TruePeakDb(), second.TruePeakDb());
    return measure;
}

double LoudnessMeter::TruePeakDb() const {
    // A peak of 0.5 gives about -6.02 dBTP; a zero peak gives minus infinity.
    return m_peak > 0 ? 20 * std::log10(double(m_peak)) : -HUGE_VAL;
}

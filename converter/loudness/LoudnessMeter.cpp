#include "converter/loudness/LoudnessMeter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

namespace {

// How far the loudness of the whole may fall below the loudness measured so far before audio
// left unmeasured on its account would have mattered (the measuring pass then looks at the
// true peak again).
constexpr double kWatchMarginLu = 3;

} // namespace

std::unique_ptr<LoudnessMeter> LoudnessMeter::Create(int channels, int sampleRate) {
    std::unique_ptr<TruePeakScan> peaks = TruePeakScan::Create(channels, sampleRate);
    if (!peaks) {
        return nullptr;
    }
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels),
                                        static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    if (!state) {
        return nullptr;
    }
    return std::unique_ptr<LoudnessMeter>(new LoudnessMeter(state, std::move(peaks), sampleRate));
}

LoudnessMeter::~LoudnessMeter() {
    ebur128_destroy(&m_state);
}

void LoudnessMeter::WatchPeaksFor(double targetLufs, double ceilingDb) {
    m_watch = Watch{targetLufs, ceilingDb};
}

bool LoudnessMeter::Add(const AVFrame& frame, std::string& error) {
    if (frame.nb_samples <= 0) {
        return true;
    }
    const auto* samples = reinterpret_cast<const float*>(frame.data[0]);
    if (ebur128_add_frames_float(m_state, samples, size_t(frame.nb_samples)) != EBUR128_SUCCESS) {
        error = "the loudness cannot be measured";
        return false;
    }
    m_sinceUpdate += frame.nb_samples;
    m_measured += frame.nb_samples;
    // The gated loudness is worked out over every block so far, so it is asked for once a
    // second at first and then after every further twentieth of what was measured: some 150
    // times for a three-hour recording rather than 10,800.
    if (m_watch && m_sinceUpdate >= std::max<int64_t>(m_sampleRate, m_measured / 20)) {
        m_sinceUpdate = 0;
        UpdateThreshold();
    }
    return m_peaks->Add(samples, frame.nb_samples, error);
}

void LoudnessMeter::UpdateThreshold() {
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness)) {
        m_peaks->SetThreshold(0);
        return;
    }
    m_peaks->SetThresholdDb(PeakBindsAbove(loudness, m_watch->TargetLufs, m_watch->CeilingDb) -
                            kWatchMarginLu);
}

bool LoudnessMeter::Finish(std::string& error) {
    return m_peaks->Finish(error);
}

LoudnessMeasure LoudnessMeter::Result() const {
    LoudnessMeasure measure;
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS) {
        loudness = -HUGE_VAL;
    }
    measure.IntegratedLufs = loudness;
    SetTruePeak(measure, m_peaks->Peak(), m_peaks->SkippedBound());
    return measure;
}

LoudnessMeasure LoudnessMeter::Combined(const LoudnessMeter& first, const LoudnessMeter& second) {
    LoudnessMeasure measure;
    ebur128_state* states[] = {first.m_state, second.m_state};
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global_multiple(states, 2, &loudness) != EBUR128_SUCCESS) {
        loudness = -HUGE_VAL;
    }
    measure.IntegratedLufs = loudness;
    const float peak = std::max(first.m_peaks->Peak(), second.m_peaks->Peak());
    const float skipped = std::max(first.m_peaks->SkippedBound(), second.m_peaks->SkippedBound());
    SetTruePeak(measure, peak, skipped);
    return measure;
}

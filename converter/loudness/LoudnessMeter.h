#pragma once

#include "converter/loudness/LoudnessGain.h"
#include "converter/loudness/TruePeakScan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <ebur128.h>

struct AVFrame;

// Integrated loudness (ITU-R BS.1770, with libebur128) and true peak of interleaved float
// audio. The true peak is found by a TruePeakScan: libswresample's vectorised filter costs a
// fraction of libebur128's own interpolator.
class LoudnessMeter {
public:
    // Null when out of memory or the channels or rate are beyond what it measures.
    static std::unique_ptr<LoudnessMeter> Create(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // For a gain towards targetLufs under ceilingDb, when no tag needs the peak itself: the
    // true peak only matters where that gain would take it over the ceiling. Judging the gain
    // by the loudness measured so far, with a margin, audio that cannot get there is not
    // oversampled, and the result may give only a bound on the true peak (see
    // LoudnessMeasure).
    void WatchPeaksFor(double targetLufs, double ceilingDb);

    // A frame of packed float samples with the channels and rate given to Create.
    bool Add(const AVFrame& frame, std::string& error);
    // At the end of the audio: takes in what the oversampling still holds.
    bool Finish(std::string& error);
    LoudnessMeasure Result() const;
    // Two stretches of one recording measured apart, as one: the loudness gated over the
    // blocks of both, the higher true peak. Samples is left 0.
    static LoudnessMeasure Combined(const LoudnessMeter& first, const LoudnessMeter& second);

private:
    struct Watch {
        double TargetLufs;
        double CeilingDb;
    };
    LoudnessMeter(ebur128_state* state, std::unique_ptr<TruePeakScan> peaks, int sampleRate)
        : m_state(state), m_peaks(std::move(peaks)), m_sampleRate(sampleRate) {}
    void UpdateThreshold();

    ebur128_state* m_state;
    std::unique_ptr<TruePeakScan> m_peaks;
    int m_sampleRate;
    std::optional<Watch> m_watch;
    int64_t m_sinceUpdate = 0;
    int64_t m_measured = 0;
};

#pragma once

#include "converter/input/AvHandles.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The true peak of interleaved float audio: its highest magnitude once oversampled to at least
// 176.4 kHz by libswresample, as BS.1770 asks. Oversampling costs more than the rest of a
// loudness measurement, and no oversampled value can exceed the samples its filter reaches
// times the filter's worst-case gain (the largest sum of one phase's tap magnitudes). So a
// block of audio whose bound can reach neither the peak already found nor the caller's
// threshold is not oversampled; its bound is kept instead. Every value that is computed is the
// one an unbroken oversampling of the whole audio would give.
class TruePeakScan {
public:
    // Null when out of memory or the channels or rate are beyond what it measures.
    static std::unique_ptr<TruePeakScan> Create(int channels, int sampleRate);

    // Linear magnitude; audio whose bound stays at or below it may go unmeasured. 0, the
    // start, skips only what cannot beat the peak already found, which loses nothing.
    void SetThreshold(float linear) { m_threshold = linear; }
    void SetThresholdDb(double db);
    bool Add(const float* samples, int frames, std::string& error);
    // At the end of the audio: measures what is still held back.
    bool Finish(std::string& error);

    // The highest oversampled magnitude measured.
    float Peak() const { return m_peak; }
    // Peak(), which then starts again from 0, so that each stretch of the audio has a peak of
    // its own; audio is then skipped only below the threshold.
    float TakePeak() { return std::exchange(m_peak, 0.0f); }
    // The most any audio left unmeasured could reach; 0 when everything that could beat the
    // peak was measured. The true peak lies between Peak() and the larger of the two.
    float SkippedBound() const { return m_skippedBound > m_peak ? m_skippedBound : 0; }

    // The largest magnitude among count floats.
    static float MaxMagnitude(const float* values, size_t count);

private:
    TruePeakScan(SwrContextPtr oversampler, int channels, int sampleRate, int factor,
                 float worstGain)
        : m_oversampler(std::move(oversampler)), m_channels(channels), m_sampleRate(sampleRate),
          m_factor(factor), m_worstGain(worstGain) {}
    bool Process(bool atEnd, std::string& error);
    bool Block(const float* tail, int tailFrames, int blockFrames, int nextFrames, bool atEnd,
               std::string& error);
    bool Oversample(const float* samples, int frames, std::string& error);

    SwrContextPtr m_oversampler;
    int m_channels;
    int m_sampleRate;
    int m_factor;
    float m_worstGain;
    float m_threshold = 0;
    float m_peak = 0;
    float m_skippedBound = 0;
    // Audio not yet judged: the frames before the next block (its filter reaches into them),
    // the block and what follows it.
    std::vector<float> m_pending;
    size_t m_pendingStart = 0;
    int m_tailFrames = 0;
    // The last block judged was measured: the oversampler has been fed up to its end.
    bool m_running = false;
    // Oversampled frames still to drop: they belong to audio before a splice, or their filter
    // reached across it.
    int m_discard = 0;
    std::vector<float> m_out;
};

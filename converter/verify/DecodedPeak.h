#pragma once

#include "converter/input/AvHandles.h"

#include <memory>
#include <string>
#include <vector>

class TruePeakScan;

// The true peak of decoded audio in whatever sample format its decoder gives, as the output
// check decodes it: above a ceiling it is measured exactly, and audio that cannot reach the
// ceiling is not oversampled (see TruePeakScan), so the check pays little for it.
class DecodedPeak {
public:
    // Null when out of memory or the audio is beyond what a scan measures.
    static std::unique_ptr<DecodedPeak> Create(const AVCodecContext& decoder, double ceilingDb);
    ~DecodedPeak();
    DecodedPeak(const DecodedPeak&) = delete;
    DecodedPeak& operator=(const DecodedPeak&) = delete;

    bool Add(const AVFrame& frame, std::string& error);
    // At the end of the audio.
    bool Finish(std::string& error);
    // The highest linear magnitude measured since the last call (or the start), then counts
    // again from 0: over the ceiling, the true peak of that stretch give or take the few
    // frames the oversampling holds back; at or below it, only that nothing went over.
    float TakePeak();

private:
    DecodedPeak() = default;

    SwrContextPtr m_toFloat;
    std::unique_ptr<TruePeakScan> m_scan;
    std::vector<float> m_packed;
    int m_channels = 0;
    AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
};

#pragma once

#include <cstdint>

// What the measuring pass found: integrated loudness in LUFS (minus infinity for silence)
// and the highest true peak of any channel in dBTP.
struct LoudnessMeasure {
    double IntegratedLufs = 0;
    double TruePeakDb = 0;
    // How many samples (at the output rate) were measured.
    int64_t Samples = 0;
};

struct LoudnessGain {
    double GainDb = 0;
    // The ceiling bound the gain: the output stays below the target rather than distort.
    bool LimitedByPeak = false;
};

// The gain that brings the measure to the target without taking its true peak above the
// ceiling. Silence is left as it is.
LoudnessGain ChooseLoudnessGain(const LoudnessMeasure& measure, double targetLufs,
                                double ceilingDb);

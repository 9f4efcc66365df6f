#pragma once

#include "converter/encode/OutputContainer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the measuring pass found: integrated loudness in LUFS (minus infinity for silence)
// and the highest true peak of any channel in dBTP.
struct LoudnessMeasure {
    double IntegratedLufs = 0;
    double TruePeakDb = 0;
    // How many samples (at the output rate) were measured.
    int64_t Samples = 0;
    // TruePeakDb is only an upper bound: audio that could not take the gain to the ceiling
    // was not oversampled.
    bool TruePeakIsBound = false;
};

struct LoudnessGain {
    double GainDb = 0;
    // The ceiling bound the gain: the output stays below the target rather than distort.
    bool LimitedByPeak = false;
};

// Sets the true peak from a scan's linear peak and the bound of what it left unmeasured (0:
// nothing that matters).
void SetTruePeak(LoudnessMeasure& measure, float peak, float skippedBound);

// The true peak (dBTP) above which the gain that brings integratedLufs to the target would take
// it over the ceiling, so that the ceiling binds the gain.
double PeakBindsAbove(double integratedLufs, double targetLufs, double ceilingDb);

// The gain that brings the measure to the target without taking its true peak above the
// ceiling. Silence is left as it is.
LoudnessGain ChooseLoudnessGain(const LoudnessMeasure& measure, double targetLufs,
                                double ceilingDb);

// The measure of the audio once the gain is applied.
LoudnessMeasure WithGain(const LoudnessMeasure& measure, double gainDb);

using TagList = std::vector<std::pair<std::string, std::string>>;

// The tags that tell players how loud the measured audio is: ReplayGain 2.0 track gain
// against -18 LUFS and the linear true peak, or for Opus the R128 track gain in 1/256 dB
// against -23 LUFS. None for silence, whose gain would be unbounded.
TagList LevelTags(const LoudnessMeasure& measure, LevelTagCarriage carriage);

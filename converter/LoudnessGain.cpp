/*
 * Chooses the target minus the measured loudness, capped so the true peak lands on the ceiling:
 * target -16, measured -23, peak -3 and ceiling -1 give 7 dB, capped to 2.
 */
#include "LoudnessGain.h"

#include <algorithm>
#include <cmath>

LoudnessGain ChooseLoudnessGain(const LoudnessMeasure& measure, double targetLufs,
                                double ceilingDb) {
    LoudnessGain result;
    if (!std::isfinite(measure.IntegratedLufs)) {
        return result;
    }
    const double wanted = targetLufs - measure.IntegratedLufs;
    const double allowed =
        std::isfinite(measure.TruePeakDb) ? ceilingDb - measure.TruePeakDb : wanted;
    result.GainDb = std::min(wanted, allowed);
    result.LimitedByPeak = allowed < wanted;
    return result;
}

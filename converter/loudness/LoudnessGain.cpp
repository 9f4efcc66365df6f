/*
 * Turns a loudness measure into a gain and into tags for players. ChooseLoudnessGain takes the
 * smaller of the gain to the target and the room left below the ceiling. PeakBindsAbove gives the
 * true peak where the second starts to win. WithGain shifts both levels by a gain.
 */
#include "converter/loudness/LoudnessGain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void SetTruePeak(LoudnessMeasure& measure, float peak, float skippedBound) {
    // A skipped bound above the scanned peak raises the result and marks it as only a bound.
    const float highest = std::max(peak, skippedBound);
    measure.TruePeakDb = highest > 0 ? 20 * std::log10(double(highest)) : -HUGE_VAL;
    measure.TruePeakIsBound = skippedBound > peak;
}

double PeakBindsAbove(double integratedLufs, double targetLufs, double ceilingDb) {
    // Example: at -20 LUFS with a -14 target and a -1 ceiling, the wanted +6 dB binds once the
    // peak is above -7 dBTP.
    return ceilingDb - (targetLufs - integratedLufs);
}

LoudnessGain ChooseLoudnessGain(const LoudnessMeasure& measure, double targetLufs,
                                double ceilingDb) {
    LoudnessGain result;
    if (!std::isfinite(measure.IntegratedLufs)) {
        return result;
    }
    const double wanted = targetLufs - measure.IntegratedLufs;
    // A true peak of minus infinity sets no limit.
    const double allowed =
        std::isfinite(measure.TruePeakDb) ? ceilingDb - measure.TruePeakDb : wanted;
    // Example: -20 LUFS, peak -3, target -14, ceiling -1 gives wanted 6 and allowed 2, so the gain
    // is 2 dB and the peak limits it.
    result.GainDb = std::min(wanted, allowed);
    result.LimitedByPeak = allowed < wanted;
    return result;
}

LoudnessMeasure WithGain(const LoudnessMeasure& measure, double gainDb) {
    LoudnessMeasure result = measure;
    result.IntegratedLufs += gainDb;
    result.TruePeakDb += gainDb;
    return result;
}

TagList LevelTags(const LoudnessMeasure& measure, LevelTagCarriage carriage) {
    constexpr double kReplayGainReference = -18;
    constexpr double kOpusReference = -23;
    if (!std::isfinite(measure.IntegratedLufs) || carriage == LevelTagCarriage::None) {
        return {};
    }
    char text[64];
    if (carriage == LevelTagCarriage::R128) {
        // Example: -20 LUFS gives (-23 + 20) × 256 = -768. The value is clamped to the signed
        // 16-bit range.
        const double steps = std::round((kOpusReference - measure.IntegratedLufs) * 256);
        std::snprintf(text, sizeof text, "%d", int(std::clamp(steps, -32768.0, 32767.0)));
        return {{"R128_TRACK_GAIN", text}};
    }
    TagList tags;
    std::snprintf(text, sizeof text, "%.2f dB", kReplayGainReference - measure.IntegratedLufs);
    tags.emplace_back("REPLAYGAIN_TRACK_GAIN", text);
    // Example: a peak of -6 dBTP is written as 0.501187.
    const double peak =
        std::isfinite(measure.TruePeakDb) ? std::pow(10, measure.TruePeakDb / 20) : 0;
    std::snprintf(text, sizeof text, "%.6f", peak);
    tags.emplace_back("REPLAYGAIN_TRACK_PEAK", text);
    return tags;
}

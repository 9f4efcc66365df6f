#pragma once

#include "converter/loudness/LoudnessGain.h"

#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

class ProgressReporter;
struct ConverterOptions;

// The decode-only first pass of a normalised conversion: the asked window of the input,
// brought to the output's rate and channels exactly as the conversion will bring it, is
// measured. Its progress is the first `share` of the bar. inputDuration is the opened input's
// length (AV_TIME_BASE units, 0 or less when unknown), which decides whether it is measured
// in two halves.
bool MeasureLoudness(const ConverterOptions& options, int64_t inputDuration,
                     const AVChannelLayout& layout, int sampleRate, ProgressReporter& progress,
                     double share, LoudnessMeasure& measure, std::string& error);

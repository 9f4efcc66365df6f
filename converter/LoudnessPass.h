#pragma once

#include "LoudnessGain.h"

#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

class ProgressReporter;
struct ConverterOptions;

// The decode-only first pass of a normalised conversion: the asked window of the input,
// brought to the output's rate and channels exactly as the conversion will bring it, is
// measured. Its progress is the first `share` of the bar.
bool MeasureLoudness(const ConverterOptions& options, const AVChannelLayout& layout, int sampleRate,
                     ProgressReporter& progress, double share, LoudnessMeasure& measure,
                     std::string& error);

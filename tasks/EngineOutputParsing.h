#pragma once

#include <QString>
#include <optional>

// The duration text of a probe's output (for example "00:03:25"); false when the output has
// no usable "Duration:" line.
bool ParseProbeOutput(const QString& output, QString& durationText);

// "HH:MM:SS" to whole seconds; any other form fails and gives 0.
bool ParseDurationText(const QString& text, int& seconds);

struct ProgressResult {
    // Where the next search starts: nothing before it needs to be looked at again.
    qsizetype position = 0;
    std::optional<int> percent;
};

// One progress step over the output of a run read so far: finds the last complete "time="
// value at or after position and turns it into a percentage of effectiveLength.
ProgressResult ProgressStep(const QString& output, qsizetype position, double effectiveLength);

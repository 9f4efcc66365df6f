#pragma once

#include <cstdint>
#include <string>

class MediaInput;

// "HH:MM:SS.cc" rounded to the nearest hundredth; hours take as many digits as they need.
// "N/A" for an unknown or negative duration. The value is in AV_TIME_BASE units.
std::string FormatDuration(int64_t duration);

// The probe's description of an input: its container, the "Duration:" line and its streams.
// Nothing the file controls (its name, its tags) appears before the "Duration:" line, and
// tag text after it is kept to one line per tag.
std::string DescribeInput(const MediaInput& input);

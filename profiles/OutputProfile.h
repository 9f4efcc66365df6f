#pragma once

#include <QString>
#include <QStringList>
#include <array>

// The option keys of a profile, in the order of the first eight option fields.
inline constexpr std::array<const char*, 8> kProfileOptionKeys = {
    "VideoSize",       "VideoBitRate", "VideoFrameRate", "AudioBitRate",
    "AudioSampleRate", "AudioChannel", "VideoCodec",     "AudioCodec",
};

// One "Convert To" entry as shown and applied: each option list holds the line's values in
// the order written; the first is the default, the rest are the choices.
struct OutputProfile {
    QString ProfileName;
    std::array<QStringList, 8> Options;
    QString ConvParam;
    QString Type;

    bool operator==(const OutputProfile&) const = default;
};

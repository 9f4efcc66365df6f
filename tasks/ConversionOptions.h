#pragma once

#include <QString>
#include <array>

// The field numbers that a panel change names when one setting is copied into the selected
// tasks. The first eight also index the option strings in profile order.
enum OptionField : int {
    OptionVideoSize = 0,
    OptionVideoBitRate = 1,
    OptionVideoFrameRate = 2,
    OptionAudioBitRate = 3,
    OptionAudioSampleRate = 4,
    OptionAudioChannel = 5,
    OptionVideoCodec = 6,
    OptionAudioCodec = 7,
    OptionName = 8,
    OptionStartTime = 9,
    OptionLength = 10,
    OptionLoudness = 11,
    OptionReplayGain = 12,
};

inline constexpr int kOptionStringCount = 8;

// The targets offered for loudness normalisation, in LUFS, and the true-peak ceiling in dBTP.
inline constexpr int kLoudnessTargets[] = {-14, -16, -18, -23};
inline constexpr int kTruePeakCeiling = -1;

// The options of one conversion: what a profile fills in, what the panels show and edit, and
// the first part of every task. An option string that is exactly "Auto" or empty lets the
// engine choose; in a record merged from several tasks, empty means "the tasks differ".
struct ConversionOptions {
    QString VideoSize;
    QString VideoBitRate;
    QString VideoFrameRate;
    QString AudioBitRate;
    QString AudioSampleRate;
    QString AudioChannel;
    QString VideoCodec;
    QString AudioCodec;
    QString ConvParam;
    QString Type;
    QString ProfileName;
    qint32 Duration = 0;
    QString Name;
    qint32 StartTime = 0;
    qint32 Length = 0;
    // The integrated loudness in LUFS (such as "-16") the output is normalised to, under a
    // true-peak ceiling of kTruePeakCeiling; empty leaves the level alone.
    QString LoudnessTarget;
    // Tag the output with its ReplayGain 2.0 track gain and peak (R128 gain for Opus),
    // measured on the audio as written; the audio itself is left as it is.
    bool ReplayGain = false;

    // The eight option strings by OptionField number 0..7.
    QString& OptionString(int index);
    const QString& OptionString(int index) const;

    void CopyAll(const ConversionOptions& source);
    void CopyProfileFields(const ConversionOptions& source);
    void CopyField(const ConversionOptions& source, int field);
    // Clears each option string of this record in which the task differs (case-sensitive).
    void MergeOptions(const ConversionOptions& task);

    bool operator==(const ConversionOptions&) const = default;
};

/*
 * A table of pointers to members maps field numbers 0 to 7 onto the eight option strings in
 * profile order. OptionString, CopyProfileFields and MergeOptions all walk this one table, so the
 * order of the table must match OptionField.
 */
#include "tasks/ConversionOptions.h"

namespace {
constexpr std::array<QString ConversionOptions::*, kOptionStringCount> kOptionMembers = {
    &ConversionOptions::VideoSize,       &ConversionOptions::VideoBitRate,
    &ConversionOptions::VideoFrameRate,  &ConversionOptions::AudioBitRate,
    &ConversionOptions::AudioSampleRate, &ConversionOptions::AudioChannel,
    &ConversionOptions::VideoCodec,      &ConversionOptions::AudioCodec,
};
} // namespace

QString& ConversionOptions::OptionString(int index) {
    // at() throws std::out_of_range for an index outside 0 to 7.
    return this->*kOptionMembers.at(static_cast<size_t>(index));
}

const QString& ConversionOptions::OptionString(int index) const {
    return this->*kOptionMembers.at(static_cast<size_t>(index));
}

// Copies every member, including Duration and the task-specific fields.
void ConversionOptions::CopyAll(const ConversionOptions& source) {
    *this = source;
}

// Copies what a profile defines and leaves Name, Duration, StartTime, Length, LoudnessTarget and
// ReplayGain as they are.
void ConversionOptions::CopyProfileFields(const ConversionOptions& source) {
    for (auto member : kOptionMembers) {
        this->*member = source.*member;
    }
    ConvParam = source.ConvParam;
    Type = source.Type;
    ProfileName = source.ProfileName;
}

void ConversionOptions::CopyField(const ConversionOptions& source, int field) {
    // Fields 0 to 7 go through the table and 8 to 12 through the switch; any other number copies
    // nothing.
    if (field >= 0 && field < kOptionStringCount) {
        OptionString(field) = source.OptionString(field);
        return;
    }
    switch (field) {
    case OptionName:
        Name = source.Name;
        break;
    case OptionStartTime:
        StartTime = source.StartTime;
        break;
    case OptionLength:
        Length = source.Length;
        break;
    case OptionLoudness:
        LoudnessTarget = source.LoudnessTarget;
        break;
    case OptionReplayGain:
        ReplayGain = source.ReplayGain;
        break;
    default:
        break;
    }
}

void ConversionOptions::MergeOptions(const ConversionOptions& task) {
    for (auto member : kOptionMembers) {
        // If this record holds "192" and the task holds "128", the string is cleared. Once it is
        // empty it stays empty unless a task is empty too.
        if (this->*member != task.*member) {
            (this->*member).clear();
        }
    }
}

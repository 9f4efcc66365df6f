/*
 * Tests ConversionOptions: indexed access through OptionString must reach the named fields, and
 * the copy and merge operations must change exactly the fields each is meant to. Sample fills
 * every field from a tag and a number, so Sample("a", 1) and Sample("b", 7) differ in every field.
 * A single equality check therefore catches any field that was copied when it should not be, or
 * missed when it should.
 */
#include "tasks/ConversionOptions.h"

#include <gtest/gtest.h>

namespace {

ConversionOptions Sample(const QString& tag, int number) {
    ConversionOptions o;
    for (int i = 0; i < kOptionStringCount; ++i) {
        o.OptionString(i) = tag + QString::number(i);
    }
    o.ConvParam = tag + QStringLiteral("-param");
    o.Type = tag + QStringLiteral(".type");
    o.ProfileName = tag + QStringLiteral(" profile");
    o.Duration = number;
    o.Name = tag + QStringLiteral("name");
    o.StartTime = number + 1;
    o.Length = number + 2;
    o.LoudnessTarget = QString::number(-number);
    // True for 7 and false for 1, so even this flag differs between the two samples used below.
    o.ReplayGain = number % 2 == 1 && number > 1;
    return o;
}

// The option field numbers index OptionString, so writing through an index must show up in the
// matching named member.
TEST(ConversionOptions, OptionStringsFollowTheFieldNumbers) {
    ConversionOptions o;
    o.OptionString(OptionVideoSize) = "vs";
    o.OptionString(OptionAudioSampleRate) = "ar";
    o.OptionString(OptionAudioCodec) = "ac";
    EXPECT_EQ(o.VideoSize, "vs");
    EXPECT_EQ(o.AudioSampleRate, "ar");
    EXPECT_EQ(o.AudioCodec, "ac");
}

TEST(ConversionOptions, CopyAllCopiesEveryField) {
    ConversionOptions target = Sample("a", 1);
    target.CopyAll(Sample("b", 7));
    EXPECT_EQ(target, Sample("b", 7));
}

TEST(ConversionOptions, CopyProfileFieldsKeepsTheTaskOwnFields) {
    ConversionOptions target = Sample("a", 1);
    target.CopyProfileFields(Sample("b", 7));
    // CopyProfileFields takes everything from the source except Duration, Name, StartTime, Length,
    // LoudnessTarget and ReplayGain, which keep the target's values from number 1: 1, "aname", 2,
    // 3, "-1" and false.
    ConversionOptions expected = Sample("b", 7);
    expected.Duration = 1;
    expected.Name = "aname";
    expected.StartTime = 2;
    expected.Length = 3;
    expected.LoudnessTarget = "-1";
    expected.ReplayGain = false;
    EXPECT_EQ(target, expected);
}

TEST(ConversionOptions, CopyFieldCopiesOnlyTheNamedField) {
    const ConversionOptions source = Sample("b", 7);
    // The range runs one past each end, and any number below 0 or not handled below must leave the
    // target exactly as it was.
    for (int field = -1; field <= 13; ++field) {
        ConversionOptions target = Sample("a", 1);
        target.CopyField(source, field);
        ConversionOptions expected = Sample("a", 1);
        if (field >= 0 && field < kOptionStringCount) {
            expected.OptionString(field) = source.OptionString(field);
        } else if (field == OptionName) {
            expected.Name = source.Name;
        } else if (field == OptionStartTime) {
            expected.StartTime = source.StartTime;
        } else if (field == OptionLength) {
            expected.Length = source.Length;
        } else if (field == OptionLoudness) {
            expected.LoudnessTarget = source.LoudnessTarget;
        } else if (field == OptionReplayGain) {
            expected.ReplayGain = source.ReplayGain;
        }
        EXPECT_EQ(target, expected) << "field " << field;
    }
}

TEST(ConversionOptions, MergeClearsOnlyOptionStringsThatDiffer) {
    ConversionOptions merged = Sample("a", 1);
    merged.AudioBitRate = "128";
    merged.AudioSampleRate = "Auto";
    // The task starts as a copy, so only the four fields changed below differ from merged.
    ConversionOptions task = merged;
    task.AudioBitRate = "192";
    task.AudioSampleRate = "auto";
    task.Name = "other";
    task.Type = ".other";

    merged.MergeOptions(task);

    // 128 against 192 differs, so the merged bit rate is cleared to an empty string rather than
    // taking either value.
    EXPECT_EQ(merged.AudioBitRate, "");
    EXPECT_EQ(merged.AudioSampleRate, "") << "Auto and auto differ: case matters";
    EXPECT_EQ(merged.AudioChannel, "a5");
    EXPECT_EQ(merged.Name, "aname") << "fields other than the eight options are untouched";
    EXPECT_EQ(merged.Type, "a.type");
}

} // namespace

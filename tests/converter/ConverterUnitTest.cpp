/*
 * Unit tests for the converter's separate pieces: command-line parsing into ConverterOptions,
 * duration text, container choice by file extension, encoder choice and the checks on requested
 * rates and channels, lossless depth and dithering, iTunes freeform tags written into an MP4 file,
 * the packet keys used for splitting, the probe service, and loudness gain and tags. Most suites
 * are tables of cases run through one parameterized test and named by CaseName(). FindEncoder
 * always precedes CheckRequestedOptions or ChooseEncoderSettings, since both take the encoder it
 * returns. The Vorbis key test encodes real audio, so it needs a libavcodec that has the libvorbis
 * encoder.
 */
#include "converter/ConverterOptions.h"
#include "converter/encode/EncoderChoice.h"
#include "converter/encode/ItunesFreeformAtoms.h"
#include "converter/encode/OutputContainer.h"
#include "converter/loudness/LoudnessGain.h"
#include "converter/probe/ProbeReport.h"
#include "converter/probe/ProbeService.h"
#include "converter/split/AacFrameInfo.h"
#include "converter/split/JoinRule.h"
#include "converter/split/VorbisBlockKey.h"
#include "profiles/ProfileStore.h"
#include "tasks/ConversionOptions.h"
#include "tests/common/TableCase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numbers>
#include <set>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Words = std::vector<std::string>;

// One row of the parser table: the words after the program name, an error fragment, and the
// options an accepted parse must give.
struct ArgumentsCase {
    const char* name;
    Words arguments;
    // Empty when the arguments must be accepted.
    const char* errorPart;
    // Only read when errorPart is empty; refused rows pass an empty value.
    ConverterOptions expected;
};

class ParseArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// A refusal must carry a one-line error containing the fragment; an acceptance must match every
// compared field.
TEST_P(ParseArgumentsTest, GivesOptionsOrReason) {
    const ArgumentsCase& c = GetParam();
    const ParsedArguments parsed = ParseConverterArguments(c.arguments);
    if (*c.errorPart) {
        ASSERT_FALSE(parsed.Options) << "accepted arguments that must be refused";
        EXPECT_NE(parsed.Error.find(c.errorPart), std::string::npos) << parsed.Error;
        // The error must fit on one line, so it can be printed as a single line.
        EXPECT_EQ(parsed.Error.find('\n'), std::string::npos);
        return;
    }
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    const ConverterOptions& o = *parsed.Options;
    EXPECT_EQ(o.InputPath, c.expected.InputPath);
    EXPECT_EQ(o.OutputPath, c.expected.OutputPath);
    EXPECT_EQ(o.AudioCodec, c.expected.AudioCodec);
    EXPECT_EQ(o.SampleRate, c.expected.SampleRate);
    EXPECT_EQ(o.BitRate, c.expected.BitRate);
    EXPECT_EQ(o.Channels, c.expected.Channels);
    EXPECT_DOUBLE_EQ(o.StartSeconds, c.expected.StartSeconds);
    EXPECT_EQ(o.DurationSeconds, c.expected.DurationSeconds);
    EXPECT_EQ(o.Overwrite, c.expected.Overwrite);
    // Both sides go through IsProbe(), so the expectation follows the same rule as the parsed
    // options; the Probe row has no output path.
    EXPECT_EQ(o.IsProbe(), c.expected.IsProbe());
}

// Baseline options with only the paths set; Overwrite is expected exactly when there is an output,
// because every accepting row with an output also passes -y.
ConverterOptions Expect(std::string in, std::string out) {
    ConverterOptions options;
    options.InputPath = std::move(in);
    options.OutputPath = std::move(out);
    options.Overwrite = !options.OutputPath.empty();
    return options;
}

// "128k" must become 128000, and "-ss 30" and "-t 60" become a 30-second start and a 60-second
// length.
ConverterOptions WmaWindow() {
    ConverterOptions o = Expect("/in/a.wav", "/out/a.wma");
    o.AudioCodec = "wmav1";
    o.SampleRate = 48000;
    o.BitRate = 128000;
    o.Channels = 2;
    o.StartSeconds = 30;
    o.DurationSeconds = 60;
    return o;
}

// "-vn" changes nothing here; the rate, bit rate and channels come from -ar, -ab and -ac.
ConverterOptions Mp3Defaults() {
    ConverterOptions o = Expect("/in/a.wav", "/out/a.mp3");
    o.SampleRate = 48000;
    o.BitRate = 128000;
    o.Channels = 2;
    return o;
}

// The value after -i is taken as it stands, even when it starts with a dash or holds a quote, and
// the last word is the output even when it starts with a dash. Video options and their values are
// skipped. Refused: lower-case "auto" for -ar, "autok" for -ab, zero channels, a negative or
// clock-form start, "inf" for -t, an empty input path, and -q as an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"Probe", {"-i", "/in/a b.wav"}, "", Expect("/in/a b.wav", "")},
        ArgumentsCase{"Mp3ProfileDefaults",
                      {"-i", "/in/a.wav", "-vn", "-ar", "48000", "-ab", "128k", "-ac", "2", "-y",
                       "/out/a.mp3"},
                      "",
                      Mp3Defaults()},
        ArgumentsCase{"WmaWithWindow",
                      {"-i", "/in/a.wav", "-vn", "-acodec", "wmav1", "-ar", "48000", "-ab", "128k",
                       "-ac", "2", "-ss", "30", "-t", "60", "-y", "/out/a.wma"},
                      "",
                      WmaWindow()},
        ArgumentsCase{"VideoOptionsIgnored",
                      {"-i", "/in/a.wav", "-vcodec", "mpeg4", "-s", "320x240", "-b", "500k", "-r",
                       "25fps", "-y", "/out/a.mp3"},
                      "",
                      Expect("/in/a.wav", "/out/a.mp3")},
        ArgumentsCase{"InputWithLeadingDashAndQuote",
                      {"-i", "-x\"y.wav", "-y", "/out/z.mp3"},
                      "",
                      Expect("-x\"y.wav", "/out/z.mp3")},
        ArgumentsCase{"LastOutputMayStartWithDash",
                      {"-i", "a.wav", "-y", "-out.mp3"},
                      "",
                      Expect("a.wav", "-out.mp3")},
        ArgumentsCase{"NoInput", {"-y", "/out/a.mp3"}, "no input", {}},
        ArgumentsCase{"TwoInputs", {"-i", "a", "-i", "b"}, "more than one input", {}},
        ArgumentsCase{"TwoOutputs", {"-i", "a", "x.mp3", "y.mp3"}, "more than one output", {}},
        ArgumentsCase{"UnknownOption", {"-i", "a", "-q", "2", "x.mp3"}, "unknown option", {}},
        ArgumentsCase{"MissingValue", {"-i", "a", "x.mp3", "-ar"}, "needs a value", {}},
        ArgumentsCase{"LowerCaseAuto", {"-i", "a", "-ar", "auto", "x.mp3"}, "-ar needs", {}},
        ArgumentsCase{"BitRateWord", {"-i", "a", "-ab", "autok", "x.mp3"}, "-ab needs", {}},
        ArgumentsCase{"ChannelsZero", {"-i", "a", "-ac", "0", "x.mp3"}, "-ac needs", {}},
        ArgumentsCase{"NegativeStart", {"-i", "a", "-ss", "-5", "x.mp3"}, "-ss needs", {}},
        ArgumentsCase{"ClockStart", {"-i", "a", "-ss", "00:01:00", "x.mp3"}, "-ss needs", {}},
        ArgumentsCase{"InfiniteLength", {"-i", "a", "-t", "inf", "x.mp3"}, "-t needs", {}},
        ArgumentsCase{"EmptyInput", {"-i", "", "x.mp3"}, "input path is empty", {}}),
    CaseName());

// A length in microseconds and the text FormatDuration must give for it.
struct DurationCase {
    const char* name;
    int64_t microseconds;
    const char* text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

// The text is rounded to hundredths: 59994999 us is 59.994999 s and gives 59.99, while 59995000 us
// is 59.995 s and rounds up, carrying into the minutes as 00:01:00.00.
TEST_P(FormatDurationTest, RoundsToHundredths) {
    EXPECT_EQ(FormatDuration(GetParam().microseconds), GetParam().text);
}

// 205120000 us is 205.12 s, that is 3 min 25.12 s; 360000000000 us is 100 hours, so the hour field
// grows past two digits. AV_NOPTS_VALUE and a negative length both give "N/A".
INSTANTIATE_TEST_SUITE_P(
    Table, FormatDurationTest,
    ::testing::Values(DurationCase{"Zero", 0, "00:00:00.00"},
                      DurationCase{"ThreeMinutes", 205120000, "00:03:25.12"},
                      DurationCase{"RoundsDown", 59994999, "00:00:59.99"},
                      DurationCase{"RoundsUpAcrossMinute", 59995000, "00:01:00.00"},
                      DurationCase{"HundredHours", 360000000000, "100:00:00.00"},
                      DurationCase{"Unknown", AV_NOPTS_VALUE, "N/A"},
                      DurationCase{"Negative", -1, "N/A"}),
    CaseName());

// One encoder request: the output extension, an encoder name (empty for the container's default),
// and the sample rate and channel count asked for.
struct RequestCase {
    const char* name;
    const char* extension;
    const char* codec;
    int sampleRate;
    int channels;
    // Empty when the encoder must accept the request; else a part of the reason.
    const char* reasonPart;
};

class EncoderRequestTest : public ::testing::TestWithParam<RequestCase> {};

// The container comes from the extension alone. Every row's encoder must be found, so the table
// tests only CheckRequestedOptions and the wording of its refusals.
TEST_P(EncoderRequestTest, RefusesWhatTheEncoderCannotDoAndSaysWhatItCan) {
    const RequestCase& c = GetParam();
    const OutputContainer* container = ContainerForPath(std::string("/out/a") + c.extension);
    ASSERT_NE(container, nullptr);
    ConverterOptions options;
    options.AudioCodec = c.codec;
    options.SampleRate = c.sampleRate;
    options.Channels = c.channels;
    std::string error;
    // On success FindEncoder returns the encoder named in the options, or the container's default
    // when the name is empty.
    const AVCodec* codec = FindEncoder(*container, options, error);
    ASSERT_NE(codec, nullptr) << error;
    const bool accepted = CheckRequestedOptions(codec, *container, options, error);
    if (*c.reasonPart) {
        EXPECT_FALSE(accepted);
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    } else {
        EXPECT_TRUE(accepted) << error;
    }
}

// A refusal names what the encoder can do. MP3 refuses 54000 with a list that starts "8000, 11025"
// and refuses 96000 saying "44100 or 48000 Hz". MP3 and WMA allow only 1 or 2 channels; AC-3
// refuses 22050; AAC, in .aac and in .m4a alike, refuses 54000 with a list that includes 96000.
// Opus takes 44100, and ALAC in .m4a takes 96000.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderRequestTest,
    ::testing::Values(RequestCase{"Mp3At48000", ".mp3", "", 48000, 2, ""},
                      RequestCase{"Mp3At8000", ".mp3", "", 8000, 1, ""},
                      RequestCase{"Mp3At54000", ".mp3", "", 54000, 2, "8000, 11025"},
                      RequestCase{"Mp3At96000", ".mp3", "", 96000, 2, "44100 or 48000 Hz"},
                      RequestCase{"Mp3SixChannels", ".mp3", "", 44100, 6, "1 or 2 channels"},
                      RequestCase{"Ac3At22050", ".ac3", "", 22050, 2, "32000, 44100 or 48000"},
                      RequestCase{"Ac3SixChannels", ".ac3", "", 48000, 6, ""},
                      RequestCase{"AacAt54000", ".aac", "", 54000, 2, "96000"},
                      RequestCase{"AacAt96000", ".aac", "", 96000, 2, ""},
                      RequestCase{"WmaAt96000", ".wma", "wmav1", 96000, 2, "up to 48000"},
                      RequestCase{"WmaAt48000", ".wma", "wmav1", 48000, 2, ""},
                      RequestCase{"WmaSixChannels", ".wma", "", 44100, 6, "1 or 2 channels"},
                      RequestCase{"WavAt96000", ".wav", "", 96000, 2, ""},
                      RequestCase{"OggAt8000", ".ogg", "", 8000, 1, ""},
                      RequestCase{"FlacAt96000", ".flac", "", 96000, 2, ""},
                      RequestCase{"FlacSixChannels", ".flac", "", 48000, 6, ""},
                      RequestCase{"OpusAnyRateIsTaken", ".opus", "", 44100, 2, ""},
                      RequestCase{"OpusSixChannels", ".opus", "", 48000, 6, ""},
                      RequestCase{"AacInM4aAt54000", ".m4a", "", 54000, 2, "96000"},
                      RequestCase{"AlacAt96000", ".m4a", "alac", 96000, 2, ""}),
    CaseName());

// A profile offers nothing its encoder refuses: every sample rate and channel count it lists
// passes the encoder's own check ("Auto" leaves the option out and always does).
TEST(EncoderRequestTest, EveryProfileChoiceIsOneItsEncoderTakes) {
    // The loaded profiles must not be empty, or the loop would pass without checking anything.
    ProfileStore store;
    store.LoadBuiltinProfiles();
    ASSERT_FALSE(store.ProfileNames().isEmpty());
    for (const QString& name : store.ProfileNames()) {
        const OutputProfile profile = *store.GetProfile(name);
        // Type is appended as it stands, so it must carry its own leading dot; "/out/mp3" gives no
        // container.
        const OutputContainer* container = ContainerForPath("/out/a" + profile.Type.toStdString());
        ASSERT_NE(container, nullptr) << name.toStdString();
        ConverterOptions options;
        // Only the first codec value is used; "Auto", and an empty list read through value(0),
        // both leave the name empty and select the container's default encoder.
        const QString codec = profile.Options[OptionAudioCodec].value(0);
        options.AudioCodec = codec == "Auto" ? std::string() : codec.toStdString();
        std::string error;
        const AVCodec* encoder = FindEncoder(*container, options, error);
        ASSERT_NE(encoder, nullptr) << name.toStdString() << ": " << error;
        for (const QString& rate : profile.Options[OptionAudioSampleRate]) {
            ConverterOptions asked = options;
            // "Auto" becomes 0, the value the check leaves out.
            asked.SampleRate = rate == "Auto" ? 0 : rate.toInt();
            EXPECT_TRUE(CheckRequestedOptions(encoder, *container, asked, error))
                << name.toStdString() << " at " << rate.toStdString() << ": " << error;
        }
        for (const QString& channels : profile.Options[OptionAudioChannel]) {
            ConverterOptions asked = options;
            asked.Channels = channels == "Auto" ? 0 : channels.toInt();
            EXPECT_TRUE(CheckRequestedOptions(encoder, *container, asked, error))
                << name.toStdString() << " with " << channels.toStdString() << ": " << error;
        }
        // mid(1) skips the first channel choice, so "Auto" must appear somewhere after it.
        EXPECT_TRUE(profile.Options[OptionAudioChannel].mid(1).contains("Auto"))
            << name.toStdString() << " offers the source's channels";
    }
}

// The extension is matched regardless of case and read only from the last path part:
// "/out/x.y/a.aac" gives ADTS, while "/out.mp3/a" and "/out/mp3" have no extension and give null,
// as does the unknown ".mp4".
TEST(OutputContainerTest, FollowsTheExtensionOnly) {
    ASSERT_NE(ContainerForPath("/out/a.MP3"), nullptr);
    EXPECT_STREQ(ContainerForPath("/out/a.MP3")->Muxer, "mp3");
    EXPECT_STREQ(ContainerForPath("/out/x.y/a.aac")->Muxer, "adts");
    EXPECT_STREQ(ContainerForPath("a.wma")->DefaultEncoder, "wmav2");
    EXPECT_STREQ(ContainerForPath("/out/a.FLAC")->Muxer, "flac");
    EXPECT_STREQ(ContainerForPath("/out/a.opus")->DefaultEncoder, "libopus");
    EXPECT_STREQ(ContainerForPath("/out/a.m4a")->DefaultEncoder, "aac");
    EXPECT_EQ(ContainerForPath("/out/a.mp4"), nullptr);
    EXPECT_EQ(ContainerForPath("/out.mp3/a"), nullptr);
    EXPECT_EQ(ContainerForPath("/out/mp3"), nullptr);
}

// The same error string is reused, so each message check reads what the call just before it wrote.
// ALAC fits M4A but not FLAC, and Vorbis fits neither MP3 nor Opus.
TEST(EncoderChoiceTest, RefusesCodecsTheContainerCannotHold) {
    ConverterOptions options;
    std::string error;
    options.AudioCodec = "libvorbis";
    EXPECT_EQ(FindEncoder(*ContainerForPath("a.mp3"), options, error), nullptr);
    EXPECT_NE(error.find("cannot hold"), std::string::npos) << error;
    options.AudioCodec = "alac";
    EXPECT_EQ(FindEncoder(*ContainerForPath("a.flac"), options, error), nullptr);
    EXPECT_NE(FindEncoder(*ContainerForPath("a.m4a"), options, error), nullptr) << error;
    options.AudioCodec = "libvorbis";
    EXPECT_EQ(FindEncoder(*ContainerForPath("a.opus"), options, error), nullptr);
    options.AudioCodec = "no-such-encoder";
    EXPECT_EQ(FindEncoder(*ContainerForPath("a.mp3"), options, error), nullptr);
    EXPECT_NE(error.find("no audio encoder"), std::string::npos) << error;
}

// The source is 22050 Hz, 6 channels, 16-bit. AC-3 lacks 22050 and moves up to 32000 while keeping
// 6 channels. MP3 keeps 22050, falls back to stereo and uses 128000 bit/s when -ab is not given.
// PCM drops the 320000 asked for and keeps 16-bit samples.
TEST(EncoderChoiceTest, KeepsTheInputWhereTheEncoderCanAndElseTakesTheNearest) {
    ConverterOptions options;
    std::string error;
    AVCodecParameters input{};
    input.sample_rate = 22050;
    input.format = AV_SAMPLE_FMT_S16;
    // The default layout for 6 channels is 5.1.
    av_channel_layout_default(&input.ch_layout, 6);
    const OutputContainer& ac3 = *ContainerForPath("a.ac3");
    EncoderSettings settings =
        ChooseEncoderSettings(FindEncoder(ac3, options, error), ac3, options, input);
    EXPECT_EQ(settings.SampleRate, 32000) << "the nearest higher rate AC-3 has";
    EXPECT_EQ(settings.Layout.nb_channels, 6);
    const OutputContainer& mp3 = *ContainerForPath("a.mp3");
    settings = ChooseEncoderSettings(FindEncoder(mp3, options, error), mp3, options, input);
    EXPECT_EQ(settings.SampleRate, 22050);
    EXPECT_EQ(settings.Layout.nb_channels, 2) << "MP3 has no 5.1, so stereo";
    EXPECT_EQ(settings.BitRate, 128000);
    const OutputContainer& wav = *ContainerForPath("a.wav");
    options.BitRate = 320000;
    settings = ChooseEncoderSettings(FindEncoder(wav, options, error), wav, options, input);
    EXPECT_EQ(settings.BitRate, 0) << "PCM ignores -ab";
    EXPECT_EQ(settings.SampleFormat, AV_SAMPLE_FMT_S16);
}

// Opus gets 48000 both when 44100 is asked for and when the rate is left at 0, whatever the
// source's 16000 Hz.
TEST(EncoderChoiceTest, OpusIsAlways48kHz) {
    ConverterOptions options;
    options.SampleRate = 44100;
    std::string error;
    AVCodecParameters input{};
    input.sample_rate = 16000;
    input.format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&input.ch_layout, 2);
    const OutputContainer& opus = *ContainerForPath("a.opus");
    EXPECT_EQ(
        ChooseEncoderSettings(FindEncoder(opus, options, error), opus, options, input).SampleRate,
        48000);
    options.SampleRate = 0;
    EXPECT_EQ(
        ChooseEncoderSettings(FindEncoder(opus, options, error), opus, options, input).SampleRate,
        48000);
}

// The decoder's sample format and raw bit depth for the source, then the format and bit depth the
// encoder must get, and the bits it is dithered to, with 0 for none.
struct DepthCase {
    const char* name;
    const char* extension;
    const char* codec;
    AVSampleFormat decoded;
    int sourceBits;
    AVSampleFormat expected;
    int bits;
    // Dithered to this many bits: fewer than the source has.
    int ditherBits;
    // Makes gtest print the row's name instead of its bytes.
    friend void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }
};

class LosslessDepthTest : public ::testing::TestWithParam<DepthCase> {};

// A lossless output keeps 24 bits of a deeper source and 16 of anything else, and has no
// bit rate to ask for; where it keeps fewer bits than the source, it is dithered.
TEST_P(LosslessDepthTest, FollowsTheSourceDepth) {
    const DepthCase& c = GetParam();
    ConverterOptions options;
    options.AudioCodec = c.codec;
    // A bit rate is asked for so the test can show that lossless and PCM outputs drop it.
    options.BitRate = 320000;
    std::string error;
    AVCodecParameters input{};
    input.sample_rate = 44100;
    input.format = c.decoded;
    // A depth of 0 stands for a decoder that reports none, as in the rows for lossy sources.
    input.bits_per_raw_sample = c.sourceBits;
    av_channel_layout_default(&input.ch_layout, 2);
    const OutputContainer& container = *ContainerForPath(std::string("a") + c.extension);
    const AVCodec* codec = FindEncoder(container, options, error);
    ASSERT_NE(codec, nullptr) << error;
    const EncoderSettings settings = ChooseEncoderSettings(codec, container, options, input);
    EXPECT_EQ(settings.SampleFormat, c.expected);
    EXPECT_EQ(settings.BitsPerRawSample, c.bits);
    EXPECT_EQ(settings.DitherBits, c.ditherBits);
    EXPECT_EQ(settings.BitRate, 0);
}

// FLAC keeps 16 or 24 bits. A 32-bit integer or float source is cut to 24 bits in S32 and dithered
// to 24. A lossy float source goes to 16 bits without dither. ALAC gets the planar S16P and S32P.
// WAV is S16 with no raw depth, and a 24-bit source is dithered to 16. pcm_s24le takes a 32-bit
// source as S32 dithered to 24.
INSTANTIATE_TEST_SUITE_P(
    Table, LosslessDepthTest,
    ::testing::Values(
        DepthCase{"Flac16", ".flac", "", AV_SAMPLE_FMT_S16, 16, AV_SAMPLE_FMT_S16, 16, 0},
        DepthCase{"Flac24", ".flac", "", AV_SAMPLE_FMT_S32, 24, AV_SAMPLE_FMT_S32, 24, 0},
        DepthCase{"Flac32", ".flac", "", AV_SAMPLE_FMT_S32, 32, AV_SAMPLE_FMT_S32, 24, 24},
        DepthCase{"FlacFromLossy", ".flac", "", AV_SAMPLE_FMT_FLTP, 0, AV_SAMPLE_FMT_S16, 16, 0},
        DepthCase{"FlacFromFloat", ".flac", "", AV_SAMPLE_FMT_FLT, 32, AV_SAMPLE_FMT_S32, 24, 24},
        DepthCase{"Alac16", ".m4a", "alac", AV_SAMPLE_FMT_S16, 16, AV_SAMPLE_FMT_S16P, 16, 0},
        DepthCase{"Alac24", ".m4a", "alac", AV_SAMPLE_FMT_S32, 24, AV_SAMPLE_FMT_S32P, 24, 0},
        // A WAV output is 16-bit whatever the source.
        DepthCase{"WavFrom16", ".wav", "", AV_SAMPLE_FMT_S16, 16, AV_SAMPLE_FMT_S16, 0, 0},
        DepthCase{"WavFrom24", ".wav", "", AV_SAMPLE_FMT_S32, 24, AV_SAMPLE_FMT_S16, 0, 16},
        DepthCase{"WavFromLossy", ".wav", "", AV_SAMPLE_FMT_FLTP, 0, AV_SAMPLE_FMT_S16, 0, 0},
        DepthCase{"Wav24From32", ".wav", "pcm_s24le", AV_SAMPLE_FMT_S32, 32, AV_SAMPLE_FMT_S32, 0,
                  24}),
    CaseName());

// Builds an MP4 box: a 4-byte big-endian size that counts its own 8 header bytes, then the type,
// then the body. "ftyp" with body "M4A " has size 12, bytes 00 00 00 0C. The type must be 4 bytes
// long.
std::string Atom(const char* type, const std::string& body) {
    const auto size = uint32_t(8 + body.size());
    std::string atom{char(size >> 24), char(size >> 16 & 0xff), char(size >> 8 & 0xff),
                     char(size & 0xff)};
    return atom + type + body;
}

// The file's bytes after adding the tag to a file of these bytes.
std::string WithGaplessTag(const std::string& file) {
    // mkstemp replaces the X's with a unique name; unlinking right away leaves the file reachable
    // only through fd, so it is gone once fd is closed.
    char path[] = "/tmp/kestrune-itunsmpb-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::unlink(path);
    EXPECT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
    std::string error;
    // Each test writes the same iTunSMPB value, so the expected bytes can be built once.
    EXPECT_TRUE(AddItunesFreeformAtoms(fd, {{"iTunSMPB", ItunSmpbValue(1024, 256, 96000)}}, error))
        << error;
    // The size is read back from the end, since adding the tag can make the file longer; pread
    // reads from offset 0 wherever the file position is.
    std::string after(size_t(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, after.data(), after.size(), 0), ssize_t(after.size()));
    ::close(fd);
    return after;
}

TEST(ItunesFreeformAtomsTest, GoIntoTheMovieAtomsTagListOrOneMadeForThem) {
    // The arguments appear in hex in the second, third and fourth fields: 1024 is 400, 256 is 100,
    // and 96000 is 17700 in sixteen digits. The other fields are zero, and the text starts with a
    // space.
    EXPECT_EQ(ItunSmpbValue(1024, 256, 96000),
              " 00000000 00000400 00000100 0000000000017700 00000000 00000000 00000000 "
              "00000000 00000000 00000000 00000000 00000000");
    const std::string head = Atom("ftyp", "M4A ") + Atom("mdat", "audio");
    // A data atom's first four bytes give its type, 1 for text in iTunes metadata, followed by
    // four zero bytes.
    std::string data{0, 0, 0, 1, 0, 0, 0, 0};
    // The expected freeform atom: "mean" with the iTunes domain and "name" with the key, each
    // after four zero bytes, then the value in "data".
    const std::string tag = Atom("----", Atom("mean", std::string(4, '\0') + "com.apple.iTunes") +
                                             Atom("name", std::string(4, '\0') + "iTunSMPB") +
                                             Atom("data", data + ItunSmpbValue(1024, 256, 96000)));
    // The metadata handler that a newly made "meta" atom must carry: 8 zero bytes, "mdirappl",
    // then 9 zero bytes.
    const std::string handler =
        Atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    const std::string title = Atom("\xa9nam", "x");
    // "meta" is a full box, so four zero version and flag bytes come before its children.
    const std::string version(4, '\0');
    // Beside the muxer's own tags.
    EXPECT_EQ(
        WithGaplessTag(
            head +
            Atom("moov", Atom("mvhd", "h") +
                             Atom("udta", Atom("meta", version + handler + Atom("ilst", title))))),
        head + Atom("moov",
                    Atom("mvhd", "h") +
                        Atom("udta", Atom("meta", version + handler + Atom("ilst", title + tag)))));
    // Where the muxer wrote none.
    EXPECT_EQ(
        WithGaplessTag(head + Atom("moov", Atom("mvhd", "h"))),
        head + Atom("moov", Atom("mvhd", "h") +
                                Atom("udta", Atom("meta", version + handler + Atom("ilst", tag)))));
    // A movie atom before the media data cannot grow without moving the data: left alone.
    const std::string early =
        Atom("ftyp", "M4A ") + Atom("moov", Atom("mvhd", "h")) + Atom("mdat", "audio");
    // The helper also expects AddItunesFreeformAtoms to report success here, so leaving such a
    // file unchanged is not an error.
    EXPECT_EQ(WithGaplessTag(early), early);
}

// Their encodings are not known to join between packets, so they are never split.
TEST(JoinCodecTest, NewFormatsAreNeverSplit) {
    // No join codec means the splitter has no rule for joining these outputs.
    for (const char* path : {"a.flac", "a.opus", "a.m4a"}) {
        EXPECT_FALSE(JoinCodecFor(*ContainerForPath(path)).has_value()) << path;
    }
}

// Raw bytes of an AAC packet and the key expected from its first element, or -1 when there is
// none.
struct WindowKeyCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int key;
};

class AacWindowKeyTest : public ::testing::TestWithParam<WindowKeyCase> {};

// In the table, the keys equal window sequence times 2 plus shape: 2 * 2 + 1 = 5 and 1 * 2 + 0 =
// 2.
TEST_P(AacWindowKeyTest, ReadsTheFirstElementsWindow) {
    const WindowKeyCase& c = GetParam();
    EXPECT_EQ(AacWindowKey(c.bytes.data(), int(c.bytes.size())), c.key);
}

// Bits: element id (3), tag (4), then for a single channel the global gain (8), for a pair
// the common-window flag (1); then reserved (1), window sequence (2), window shape (1).
INSTANTIATE_TEST_SUITE_P(
    Table, AacWindowKeyTest,
    ::testing::Values(
        // SCE, tag 0, gain 0x80, sequence 2 (eight short), shape 1: key 5.
        WindowKeyCase{"SingleChannel", {0b000'0000'1, 0b0000000'0, 0b10'1'00000, 0}, 5},
        // CPE, tag 0, common window, sequence 1 (long start), shape 0: key 2.
        WindowKeyCase{"PairSharingAWindow", {0b001'0000'1, 0b0'01'0'0000, 0}, 2},
        // CPE whose channels have windows of their own.
        WindowKeyCase{"PairWithOwnWindows", {0b001'0000'0, 0, 0}, -1},
        // A fill element first.
        WindowKeyCase{"OtherElement", {0b110'0000'0, 0, 0}, -1},
        WindowKeyCase{"TooShort", {0b000'0000'1}, -1}, WindowKeyCase{"Empty", {}, -1}),
    CaseName());

// Encodes a tone with a sharp burst every quarter second with libvorbis, as the engine
// does, and gives each packet with the length the encoder stamped on it.
std::vector<std::pair<std::vector<uint8_t>, int64_t>>
EncodeVorbisWithBursts(std::vector<uint8_t>& extradata) {
    // Stays empty when libvorbis is absent or the context cannot be made, and the caller's size
    // check then fails.
    std::vector<std::pair<std::vector<uint8_t>, int64_t>> packets;
    const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        return packets;
    }
    context->sample_rate = 44100;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->bit_rate = 128000;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = {1, 44100};
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0 && frame && packet) {
        // Copied after opening, when the encoder has filled in its headers; VorbisBlockKey::Create
        // reads them.
        extradata.assign(context->extradata, context->extradata + context->extradata_size);
        // Drains every packet that is ready, copying the bytes and stamped length before unref
        // releases the packet for reuse.
        const auto receive = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                packets.emplace_back(
                    std::vector<uint8_t>(packet->data, packet->data + packet->size),
                    packet->duration);
                av_packet_unref(packet);
            }
        };
        int64_t at = 0;
        // About three seconds of audio in steps of the encoder's frame size; the loop only checks
        // where a frame starts, so the last frame may run past three seconds.
        for (; at < 3 * 44100; at += context->frame_size) {
            frame->nb_samples = context->frame_size;
            frame->format = context->sample_fmt;
            // av_frame_unref at the end of each pass clears the count, format, layout and buffers,
            // so all of them are set again before av_frame_get_buffer.
            av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0) {
                break;
            }
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double t = double(at + i) / 44100;
                // since is the time into the current quarter second; in its first 30 ms a 5 kHz
                // burst of 0.5 is added to the 0.3 tone at 440 Hz, which keeps the sum within 0.8.
                // The bursts give the encoder reason to switch between short and long blocks.
                const double since = std::fmod(t, 0.25);
                const double value =
                    0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                    (since < 0.03 ? 0.5 * std::sin(2 * std::numbers::pi * 5000 * since) : 0);
                for (int channel = 0; channel < 2; ++channel) {
                    reinterpret_cast<float*>(frame->data[channel])[i] = float(value);
                }
            }
            // Timestamps count samples, matching the 1/44100 time base.
            frame->pts = at;
            if (avcodec_send_frame(context, frame) < 0) {
                break;
            }
            av_frame_unref(frame);
            receive();
        }
        // A null frame starts the flush, and the last receive collects what the encoder still
        // held.
        avcodec_send_frame(context, nullptr);
        receive();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return packets;
}

// The keys must tell each packet's block size: read from them, the sizes of every two
// packets in a row give the length the encoder stamped on the second, (a + b) / 4.
TEST(VorbisBlockKeyTest, KeysGiveTheBlockSizesThePacketLengthsFollow) {
    std::vector<uint8_t> extradata;
    const auto packets = EncodeVorbisWithBursts(extradata);
    // Three seconds of audio must give well over 100 packets, so that every kind of packet turns
    // up.
    ASSERT_GT(packets.size(), 100u);
    std::unique_ptr<VorbisBlockKey> keys =
        VorbisBlockKey::Create(extradata.data(), int(extradata.size()));
    ASSERT_TRUE(keys);
    std::vector<int> found;
    for (const auto& [bytes, duration] : packets) {
        found.push_back(keys->Key(bytes.data(), int(bytes.size())));
        // Every audio packet must give a positive key.
        ASSERT_GT(found.back(), 0);
    }
    // Short, long after short, long after long: the bursts make all three.
    const int shortKey = *std::min_element(found.begin(), found.end());
    const int longKey = *std::max_element(found.begin(), found.end());
    EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), 3u);
    // A key is half its block size. The length check then works out, for example, with blocks of
    // 256 and 2048: a long block after a short one is stamped (256 + 2048) / 4 = 576.
    const int shortBlock = 2 * shortKey;
    const int longBlock = 2 * longKey;
    // The first packet has no packet before it to pair with, and the last is left out, as its
    // stamped length can follow the end of the input.
    for (size_t k = 1; k + 1 < packets.size(); ++k) {
        const int before = found[k - 1] == shortKey ? shortBlock : longBlock;
        const int here = found[k] == shortKey ? shortBlock : longBlock;
        EXPECT_EQ(packets[k].second, (before + here) / 4) << "packet " << k;
    }

    // A packet of type 1 followed by "vorbis" is an identification header, not audio, so Key gives
    // a negative value, as it does for zero bytes; Create refuses null data and a buffer holding
    // only this header.
    const uint8_t header[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    EXPECT_LT(keys->Key(header, int(sizeof header)), 0);
    EXPECT_LT(keys->Key(header, 0), 0);
    EXPECT_FALSE(VorbisBlockKey::Create(nullptr, 0));
    EXPECT_FALSE(VorbisBlockKey::Create(header, int(sizeof header)));
}

// The service over two pipes: each NUL-ended path gets one record in order, a path longer
// than a path can be is answered without being held, and a path the input cuts off is not.
TEST(ProbeServiceTest, AnswersEveryEndedPathWithOneRecordInOrder) {
    int paths[2];
    int records[2];
    ASSERT_EQ(::pipe(paths), 0);
    ASSERT_EQ(::pipe(records), 0);
    // Six paths: a missing file, 20000 and 5000 bytes that are both too long, an empty path from
    // two NULs in a row (reported as missing), /dev/null as a device, and "/cut/off", which has no
    // NUL and so gets no record. That gives the five expected records.
    std::string input = std::string("/no/such/file.wav") + '\0' + std::string(20000, 'a') + '\0' +
                        std::string(5000, 'b') + '\0' + '\0' + "/dev/null" + '\0' + "/cut/off";
    // The whole input goes in before the service runs, so the pipe must hold about 25 KB; closing
    // the write end lets the service see the end after "/cut/off".
    ASSERT_EQ(::write(paths[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(paths[1]);
    // The service returns 0 once its input has ended.
    EXPECT_EQ(RunProbeService(paths[0], records[1]), 0);
    ::close(paths[0]);
    ::close(records[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = ::read(records[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, size_t(n));
    }
    ::close(records[0]);
    const std::string expected = ProbeRecord(false, "the input file does not exist") +
                                 ProbeRecord(false, "the path is longer than a path can be") +
                                 ProbeRecord(false, "the path is longer than a path can be") +
                                 ProbeRecord(false, "the input file does not exist") +
                                 ProbeRecord(false, "the input is a device, not a regular file");
    EXPECT_EQ(output, expected);
    // A record is "ok" or the failure word, the text's length in bytes, a newline, then the text;
    // "a\nb" is 3 bytes, so newlines inside the text do not break the framing.
    EXPECT_EQ(ProbeRecord(true, "a\nb"), "ok 3\na\nb");
}

} // namespace

namespace {

// Measured integrated loudness and true peak in dB, the target, the gain expected and whether the
// peak ceiling set it.
struct GainCase {
    const char* name;
    double lufs;
    double peak;
    double target;
    double gain;
    bool limited;
    friend void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }
};

class LoudnessGainTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(LoudnessGainTest, ReachesTheTargetOrStopsAtTheCeiling) {
    const GainCase& c = GetParam();
    // The ceiling is -1 dB; the third measure field is the sample count, not used here.
    const LoudnessGain gain = ChooseLoudnessGain({c.lufs, c.peak, 0}, c.target, -1);
    EXPECT_NEAR(gain.GainDb, c.gain, 1e-9);
    EXPECT_EQ(gain.LimitedByPeak, c.limited);
}

INSTANTIATE_TEST_SUITE_P(Table, LoudnessGainTest,
                         ::testing::Values(GainCase{"QuietUp", -30, -20, -16, 14, false},
                                           GainCase{"LoudDown", -8, 0.5, -14, -6, false},
                                           GainCase{"CeilingBinds", -30, -5, -16, 4, true},
                                           GainCase{"CeilingBindsEvenDown", -10, 4, -14, -5, true},
                                           GainCase{"ExactlyAtTheCeiling", -20, -5, -16, 4, false},
                                           GainCase{"SilenceIsLeftAlone", -HUGE_VAL, -HUGE_VAL, -16,
                                                    0, false}),
                         CaseName());

// Words placed between the input and the output, an error fragment, and the target and ceiling an
// accepted parse must give.
struct LevelArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    // Empty when accepted.
    const char* errorPart;
    double loudness;
    double truePeak;
    friend void PrintTo(const LevelArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class LevelArgumentTest : public ::testing::TestWithParam<LevelArgumentCase> {};

TEST_P(LevelArgumentTest, ReadsTargetAndCeiling) {
    const LevelArgumentCase& c = GetParam();
    // The case's words sit between a fixed input and output, so only the level options vary.
    std::vector<std::string> arguments = {"-i", "/in/a.wav"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("/out/a.flac");
    const ParsedArguments parsed = ParseConverterArguments(arguments);
    if (*c.errorPart) {
        ASSERT_FALSE(parsed.Options.has_value());
        EXPECT_NE(parsed.Error.find(c.errorPart), std::string::npos) << parsed.Error;
        return;
    }
    ASSERT_TRUE(parsed.Options.has_value()) << parsed.Error;
    ASSERT_TRUE(parsed.Options->LoudnessLufs.has_value());
    EXPECT_DOUBLE_EQ(*parsed.Options->LoudnessLufs, c.loudness);
    // When -truepeak is not given, the ceiling is -1.
    EXPECT_DOUBLE_EQ(parsed.Options->TruePeakDb, c.truePeak);
}

// The target must be negative but not as low as -90, the ceiling may not go above 0 dB, and "--16"
// is not read as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelArgumentTest,
    ::testing::Values(
        LevelArgumentCase{"TargetAlone", {"-loudness", "-16"}, "", -16, -1},
        LevelArgumentCase{
            "TargetAndCeiling", {"-loudness", "-23.5", "-truepeak", "-2"}, "", -23.5, -2},
        LevelArgumentCase{"PositiveTarget", {"-loudness", "3"}, "-loudness needs", 0, 0},
        LevelArgumentCase{"TargetTooLow", {"-loudness", "-90"}, "-loudness needs", 0, 0},
        LevelArgumentCase{"CeilingAboveFullScale",
                          {"-loudness", "-16", "-truepeak", "1"},
                          "-truepeak needs",
                          0,
                          0},
        LevelArgumentCase{"NotANumber", {"-loudness", "--16"}, "-loudness needs", 0, 0}),
    CaseName());

// A loudness measure, where the format keeps its level tags, and the tags expected.
struct LevelTagCase {
    const char* name;
    double lufs;
    double peak;
    LevelTagCarriage carriage;
    TagList tags;
    friend void PrintTo(const LevelTagCase& c, std::ostream* os) { *os << c.name; }
};

class LevelTagTest : public ::testing::TestWithParam<LevelTagCase> {};

TEST_P(LevelTagTest, WritesTheTrackGainAgainstTheFormatsReference) {
    const LevelTagCase& c = GetParam();
    EXPECT_EQ(LevelTags({c.lufs, c.peak, 0}, c.carriage), c.tags);
}

// ReplayGain is measured against -18 LUFS: -24.52 gives +6.52 dB and -11.48 gives -6.52 dB. Peaks
// are written as linear amplitude, so -6.0206 dB is 0.5 and 0.5 dB is 1.059254. R128 is measured
// against -23 in steps of 1/256 dB: -17 gives -6 * 256 = -1536, and -30.001 gives 7.001 dB, which
// rounds to 1792. -200 would give 177 * 256 = 45312 and is held at 32767. Silence and the None
// carriage give no tags.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelTagTest,
    ::testing::Values(
        LevelTagCase{"QuietTrackGoesUp",
                     -24.52,
                     -6.0206,
                     LevelTagCarriage::ReplayGain,
                     {{"REPLAYGAIN_TRACK_GAIN", "6.52 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}}},
        LevelTagCase{
            "LoudTrackGoesDown",
            -11.48,
            0.5,
            LevelTagCarriage::ReplayGain,
            {{"REPLAYGAIN_TRACK_GAIN", "-6.52 dB"}, {"REPLAYGAIN_TRACK_PEAK", "1.059254"}}},
        LevelTagCase{
            "OpusAgainstMinus23", -17, -1, LevelTagCarriage::R128, {{"R128_TRACK_GAIN", "-1536"}}},
        LevelTagCase{"OpusRoundsToSteps",
                     -30.001,
                     -1,
                     LevelTagCarriage::R128,
                     {{"R128_TRACK_GAIN", "1792"}}},
        LevelTagCase{"OpusFarBelowStaysInRange",
                     -200,
                     -150,
                     LevelTagCarriage::R128,
                     {{"R128_TRACK_GAIN", "32767"}}},
        LevelTagCase{"SilenceHasNoGain", -HUGE_VAL, -HUGE_VAL, LevelTagCarriage::ReplayGain, {}},
        LevelTagCase{"NoPlaceForTags", -20, -1, LevelTagCarriage::None, {}}),
    CaseName());

TEST(LevelTagTest, DescribeTheOutputAfterItsGain) {
    // The gain moves loudness and peak alike, -30 + 14 = -16 and -12 + 14 = 2, and leaves the
    // sample count as it is.
    const LoudnessMeasure output = WithGain({-30, -12, 5}, 14);
    EXPECT_DOUBLE_EQ(output.IntegratedLufs, -16);
    EXPECT_DOUBLE_EQ(output.TruePeakDb, 2);
    EXPECT_EQ(output.Samples, 5);
}

TEST(LevelArgumentTest, ReplayGainIsAFlag) {
    // -replaygain takes no value, so the "-y" after it is still read as its own option and the
    // output path is unchanged.
    const ParsedArguments tagged =
        ParseConverterArguments({"-i", "/in/a.wav", "-replaygain", "-y", "/out/a.ogg"});
    ASSERT_TRUE(tagged.Options.has_value()) << tagged.Error;
    EXPECT_TRUE(tagged.Options->ReplayGain);
    EXPECT_TRUE(tagged.Options->MeasuresLoudness());
    EXPECT_EQ(tagged.Options->OutputPath, "/out/a.ogg");
    const ParsedArguments plain = ParseConverterArguments({"-i", "/in/a.wav", "/out/a.ogg"});
    ASSERT_TRUE(plain.Options.has_value()) << plain.Error;
    // Without -replaygain or a loudness target, nothing is measured.
    EXPECT_FALSE(plain.Options->MeasuresLoudness());
}

} // namespace

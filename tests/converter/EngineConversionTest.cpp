#include "tasks/ConversionTask.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/EngineTestSupport.h"
#include "tests/converter/MediaInspection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

const char* SourceName(SourceKind kind) {
    switch (kind) {
    case SourceKind::Wav:
        return "Wav";
    case SourceKind::Mp3:
        return "Mp3";
    case SourceKind::Ogg:
        return "Ogg";
    case SourceKind::Flac:
        return "Flac";
    case SourceKind::M4a:
        return "M4a";
    case SourceKind::Video:
        return "Video";
    case SourceKind::Opus:
        return "Opus";
    case SourceKind::Deep:
        return "Deep";
    default:
        return "Other";
    }
}

struct Expected {
    const char* type;
    const char* codec;
    // 0: the source's own rate.
    int sampleRate;
    int channels;
    bool carriesTags;
    // How much longer than the input's the decoded length may be: one frame of padding (for
    // WMA two: the last frame's and the frame of silence that carries its audio out), plus
    // the encoder's start-up delay where the container cannot say to skip it.
    int slackSamples;
    // The built-in profile when it is not the first one of the type.
    const char* profile = nullptr;
    // What the test's name calls the output, when not its type.
    const char* label = nullptr;
};

constexpr const char* kAlacProfile = "M4A - Apple Lossless (*.m4a)";

// The built-in profiles' defaults.
constexpr Expected kOutputs[] = {
    {".mp3", "mp3", 48000, 2, true, 1152},
    {".wma", "wmav1", 48000, 2, true, 2 * 2048},
    {".ogg", "vorbis", 48000, 2, true, 64},
    {".wav", "pcm_s16le", 44100, 2, false, 1},
    {".ac3", "ac3", 48000, 2, false, 1536 + 256},
    {".aac", "aac", 44100, 2, false, 2 * 1024},
    {".flac", "flac", 0, 2, true, 1},
    {".opus", "opus", 48000, 2, true, 960},
    {".m4a", "aac", 44100, 2, true, 1024},
    {".m4a", "alac", 0, 2, true, 1, kAlacProfile, "Alac"},
};

std::vector<std::string> OutputArguments(const std::string& source, const Expected& output,
                                         const std::string& folder,
                                         const std::function<void(ConversionTask&)>& adjust = {}) {
    return output.profile ? NamedProfileArguments(source, output.profile, folder, adjust)
                          : ProfileArguments(source, output.type, folder, adjust);
}

std::string OutputLabel(const Expected& output) {
    std::string label = output.label ? output.label : output.type + 1;
    label[0] = char(std::toupper(label[0]));
    return label;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string TagValue(const MediaInspection& media, const std::string& key) {
    for (const auto& [name, value] : media.Tags) {
        if (Lower(name) == key) {
            return value;
        }
    }
    return {};
}

struct MatrixCase {
    SourceKind source;
    Expected output;
};

class FormatMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FormatMatrixTest, ConvertsAtProfileDefaults) {
    const MatrixCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string& source = EngineSources::Get(c.source);
    const EngineRun::Result run = EngineRun::Run(OutputArguments(source, c.output, folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    const std::string output = folder + "/converted" + c.output.type;
    const MediaInspection media = InspectMedia(output);
    ASSERT_TRUE(media.Opened) << "the output cannot be read back";
    EXPECT_EQ(media.Codec, c.output.codec);
    const int rate = c.output.sampleRate ? c.output.sampleRate : InspectMedia(source).SampleRate;
    EXPECT_EQ(media.SampleRate, rate);
    EXPECT_EQ(media.Channels, c.output.channels);
    // AAC in MP4 decodes with the padding of its last frame; the engine keeps what the
    // input decodes to.
    const bool paddedSource = c.source == SourceKind::M4a || c.source == SourceKind::Video;
    const double slack =
        double(c.output.slackSamples) / rate + (paddedSource ? 1024.0 / 44100 : 0) + 1.0 / rate;
    // Nothing of the audio is cut off the end.
    EXPECT_GE(media.DecodedSeconds, EngineSources::kSeconds - 2.0 / rate);
    EXPECT_LE(media.DecodedSeconds, EngineSources::kSeconds + slack);
    ASSERT_EQ(media.ChannelPower.size(), 2u);
    EXPECT_GT(media.ChannelPower[0], 1e-3) << "the left channel is silent";
    EXPECT_GT(media.ChannelPower[1], 1e-3) << "the right channel is silent";

    if (c.output.carriesTags && c.source != SourceKind::Wav) {
        for (const auto& tag : EngineSources::kTags) {
            EXPECT_EQ(TagValue(media, tag[0]), tag[1]) << "tag " << tag[0];
        }
    }
    const auto time = TimeValues(run.Output);
    ASSERT_FALSE(time.empty()) << run.Output;
    EXPECT_NEAR(time.back(), EngineSources::kSeconds, 0.05);
    EXPECT_EQ(TestMediaFolder::List(folder),
              std::vector<std::string>{std::string("converted") + c.output.type})
        << "something besides the output was left in the folder";
}

std::vector<MatrixCase> Matrix() {
    std::vector<MatrixCase> cases;
    for (const SourceKind source :
         {SourceKind::Wav, SourceKind::Mp3, SourceKind::Ogg, SourceKind::Flac, SourceKind::M4a,
          SourceKind::Video, SourceKind::Opus}) {
        for (const Expected& output : kOutputs) {
            cases.push_back({source, output});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatMatrixTest, ::testing::ValuesIn(Matrix()),
                         [](const auto& testCase) {
                             return std::string(SourceName(testCase.param.source)) + "To" +
                                    OutputLabel(testCase.param.output);
                         });

class CoverTest : public ::testing::TestWithParam<MatrixCase> {};

// Each container keeps the picture its own way (ID3 picture, FLAC picture block, Ogg
// comment, MP4 covr); read back, it is the same bytes.
TEST_P(CoverTest, OutputKeepsTheCoverPicture) {
    const MatrixCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run =
        EngineRun::Run(OutputArguments(EngineSources::Get(c.source), c.output, folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted" + c.output.type);
    EXPECT_EQ(media.Cover, EngineSources::CoverBytes()) << "the cover was lost or changed";
}

std::vector<MatrixCase> CoverCases() {
    std::vector<MatrixCase> cases;
    for (const SourceKind source : {SourceKind::Mp3, SourceKind::M4a}) {
        for (const Expected& output : kOutputs) {
            if (std::string(output.type) == ".mp3" || output.codec == std::string("flac") ||
                output.codec == std::string("opus") || std::string(output.type) == ".m4a") {
                cases.push_back({source, output});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, CoverTest, ::testing::ValuesIn(CoverCases()),
                         [](const auto& testCase) {
                             return std::string(SourceName(testCase.param.source)) + "To" +
                                    OutputLabel(testCase.param.output);
                         });

struct LosslessCase {
    const char* name;
    SourceKind source;
    const char* type;
    const char* profile;
    int bits;
    friend void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.name; }
};

class LosslessTest : public ::testing::TestWithParam<LosslessCase> {};

// With the profile's defaults nothing is resampled or remixed, so every sample comes back
// as it went in, at the source's depth.
TEST_P(LosslessTest, DecodesToTheSourceSamplesExactly) {
    const LosslessCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string& source = EngineSources::Get(c.source);
    const auto run = EngineRun::Run(NamedProfileArguments(source, c.profile, folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection in = InspectMedia(source, false, true);
    const MediaInspection out = InspectMedia(folder + "/converted" + c.type, false, true);
    ASSERT_TRUE(out.Opened);
    EXPECT_EQ(out.SampleRate, in.SampleRate);
    ASSERT_FALSE(in.IntegerSamples.empty());
    ASSERT_EQ(out.IntegerSamples.size(), in.IntegerSamples.size()) << "the length changed";
    const auto differ = std::mismatch(in.IntegerSamples.begin(), in.IntegerSamples.end(),
                                      out.IntegerSamples.begin());
    EXPECT_TRUE(differ.first == in.IntegerSamples.end())
        << "sample " << (differ.first - in.IntegerSamples.begin()) << " differs";
    // A 16-bit source stays 16-bit: the lower half of each sample is empty.
    const bool wide = std::any_of(out.IntegerSamples.begin(), out.IntegerSamples.end(),
                                  [](int32_t v) { return (v & 0xffff) != 0; });
    EXPECT_EQ(wide, c.bits == 24);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LosslessTest,
    ::testing::Values(
        LosslessCase{"FlacFrom16Bit", SourceKind::Wav, ".flac", "FLAC Files (*.flac)", 16},
        LosslessCase{"FlacFrom24Bit", SourceKind::Deep, ".flac", "FLAC Files (*.flac)", 24},
        LosslessCase{"FlacFromFlac", SourceKind::Flac, ".flac", "FLAC Files (*.flac)", 16},
        LosslessCase{"AlacFrom16Bit", SourceKind::Wav, ".m4a", kAlacProfile, 16},
        LosslessCase{"AlacFrom24Bit", SourceKind::Deep, ".m4a", kAlacProfile, 24}),
    CaseName());

struct GaplessCase {
    const char* name;
    const char* type;
    const char* profile;
    // Samples a decoder gives before the source's first: the encoder's delay, where the file
    // has no place to say to skip it (ADTS, AC-3).
    int offset;
    // How much longer than the source the output decodes: whatever a file that cannot say
    // where the audio ends adds to its last frame, plus the offset.
    int extra;
    // It says its priming, padding and length in an iTunSMPB tag too.
    bool itunSmpb = false;
    friend void PrintTo(const GaplessCase& c, std::ostream* os) { *os << c.name; }
};

class GaplessTest : public ::testing::TestWithParam<GaplessCase> {};

// A click converted at the source's rate comes back at its own sample, moved only by what the
// format declares it cannot hold, and nothing is lost at the start or the end.
TEST_P(GaplessTest, ClickStaysAtItsSample) {
    const GaplessCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const auto adjust = [](ConversionTask& task) {
        task.AudioSampleRate = QString::number(EngineSources::kClickRate);
    };
    const std::string& source = EngineSources::Get(SourceKind::Click);
    const auto run =
        EngineRun::Run(c.profile ? NamedProfileArguments(source, c.profile, folder, adjust)
                                 : ProfileArguments(source, c.type, folder, adjust));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection out = InspectMedia(folder + "/converted" + c.type, true);
    ASSERT_EQ(out.SampleRate, EngineSources::kClickRate);
    ASSERT_FALSE(out.Channel0.empty());
    const auto loudest =
        std::max_element(out.Channel0.begin(), out.Channel0.end(),
                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // A lossy codec spreads the click over a few samples around it.
    constexpr int64_t kSpread = 2;
    EXPECT_NEAR(double(loudest - out.Channel0.begin()), double(EngineSources::kClickAt + c.offset),
                double(kSpread))
        << "the click moved";
    const auto sourceLength =
        int64_t(EngineSources::kClickSeconds * double(EngineSources::kClickRate));
    const auto extra = int64_t(out.Channel0.size()) - sourceLength;
    EXPECT_GE(extra, 0) << "audio was lost";
    EXPECT_LE(extra, c.extra) << "the output is longer than its format needs";
    if (c.itunSmpb) {
        unsigned priming = 0;
        unsigned padding = 0;
        unsigned long long samples = 0;
        ASSERT_EQ(std::sscanf(TagValue(out, "itunsmpb").c_str(), " %*x %x %x %llx", &priming,
                              &padding, &samples),
                  3)
            << "no iTunSMPB tag";
        EXPECT_EQ(priming, 1024u);
        EXPECT_EQ(int64_t(samples), sourceLength);
        EXPECT_EQ(int64_t(padding), extra) << "the tag's end is not where the audio ends";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, GaplessTest,
                         ::testing::Values(GaplessCase{"Mp3", ".mp3", nullptr, 0, 0},
                                           GaplessCase{"Wma", ".wma", nullptr, 0, 2 * 2048},
                                           GaplessCase{"Ogg", ".ogg", nullptr, 0, 0},
                                           GaplessCase{"Wav", ".wav", nullptr, 0, 0},
                                           GaplessCase{"Ac3", ".ac3", nullptr, 256, 256 + 1536},
                                           GaplessCase{"Aac", ".aac", nullptr, 1024, 1024 + 1024},
                                           GaplessCase{"Flac", ".flac", nullptr, 0, 0},
                                           GaplessCase{"Opus", ".opus", nullptr, 0, 0},
                                           GaplessCase{"M4a", ".m4a", nullptr, 0, 1024, true},
                                           GaplessCase{"Alac", ".m4a", kAlacProfile, 0, 0}),
                         CaseName());

// The power, in dB against full scale, of the tone at frequency in samples of the given rate.
double TonePowerDb(const std::vector<float>& samples, double frequency, int rate) {
    const double step = 2 * std::numbers::pi * frequency / rate;
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(step * double(i));
        im -= samples[i] * std::sin(step * double(i));
    }
    const double amplitude = 2 * std::hypot(re, im) / double(samples.size());
    return 20 * std::log10(amplitude + 1e-300);
}

// Cut to 16 bits without dither, a quiet tone's error follows the tone and shows as its odd
// harmonics (at -110 dBFS for this one); dithered, it is noise spread evenly over all
// frequencies, and nothing stands out at the harmonics.
TEST(DitherTest, DeepSourceCutTo16BitsLeavesNoHarmonics) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run =
        EngineRun::Run(ProfileArguments(EngineSources::Get(SourceKind::QuietDeep), ".wav", folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection out = InspectMedia(folder + "/converted.wav", true);
    ASSERT_EQ(out.Codec, "pcm_s16le");
    constexpr int kRate = 44100;
    ASSERT_GE(out.Channel0.size(), size_t(2 * kRate));
    // One second from the middle: whole periods of every frequency looked at.
    const std::vector<float> second(out.Channel0.begin() + kRate / 2,
                                    out.Channel0.begin() + kRate / 2 + kRate);
    EXPECT_NEAR(TonePowerDb(second, 1000, kRate), -80, 0.5) << "the tone itself changed";
    double noise = 0;
    int bins = 0;
    for (int frequency = 2037; frequency < 9000; frequency += 397) {
        noise += std::pow(10, TonePowerDb(second, frequency, kRate) / 10);
        ++bins;
    }
    const double noiseDb = 10 * std::log10(noise / bins);
    EXPECT_LT(noiseDb, -120) << "the dither is louder than 16 bits need";
    for (const int harmonic : {3, 5, 7}) {
        EXPECT_LT(TonePowerDb(second, 1000.0 * harmonic, kRate), noiseDb + 12)
            << "harmonic " << harmonic << " stands out of the noise";
    }
}

TEST(RemixTest, SurroundCentreReachesBothStereoChannels) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run =
        EngineRun::Run(ProfileArguments(EngineSources::Get(SourceKind::Surround), ".mp3", folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted.mp3");
    ASSERT_EQ(media.Channels, 2);
    EXPECT_GT(media.ChannelPower[0], 1e-3);
    EXPECT_NEAR(media.ChannelPower[0], media.ChannelPower[1], media.ChannelPower[0] * 0.05);
}

TEST(RemixTest, StereoBecomesMono) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run =
        EngineRun::Run(ProfileArguments(EngineSources::Get(SourceKind::Wav), ".ogg", folder,
                                        [](ConversionTask& task) { task.AudioChannel = "1"; }));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted.ogg");
    ASSERT_EQ(media.Channels, 1);
    EXPECT_GT(media.ChannelPower[0], 1e-3);
}

// "Same as source" ("Auto") leaves -ar and -ac out, and the output keeps a mono 22.05 kHz
// source as it is, where the profile's defaults would make it stereo at 44.1 or 48 kHz.
// (Vorbis at the OGG profile's 160 kb/s takes no mono 22.05 kHz, and says so.)
TEST(RemixTest, SameAsSourceKeepsTheSourcesRateAndChannels) {
    TestMediaFolder media;
    const std::string source = media.File("mono.wav");
    TestMediaFolder::WriteWav(source, 1.0, 22050, 1,
                              [](int, int64_t i) { return int16_t((i % 50) * 400 - 10000); });
    for (const char* type : {".mp3", ".aac", ".wma", ".wav", ".m4a", ".flac"}) {
        const std::string folder = EngineSources::NewOutputFolder();
        const std::vector<std::string> arguments =
            ProfileArguments(source, type, folder, [](ConversionTask& task) {
                task.AudioSampleRate = "Auto";
                task.AudioChannel = "Auto";
                task.Duration = task.Length = 1;
            });
        for (const char* option : {"-ar", "-ac"}) {
            EXPECT_EQ(std::count(arguments.begin(), arguments.end(), option), 0) << type;
        }
        const auto run = EngineRun::Run(arguments);
        ASSERT_EQ(run.ExitCode, 0) << type << ": " << run.Output;
        const MediaInspection output = InspectMedia(folder + "/converted" + type);
        EXPECT_EQ(output.SampleRate, 22050) << type;
        EXPECT_EQ(output.Channels, 1) << type;
    }
}

struct TrimCase {
    const char* name;
    int start;
    int length;
    int64_t samples;
    int firstSample;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// PCM at the source's own rate is not resampled, so the window can be checked to the sample.
TEST_P(TrimTest, CutsTheAskedWindowToTheSample) {
    const TrimCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run = EngineRun::Run(ProfileArguments(EngineSources::Get(SourceKind::Counting),
                                                     ".wav", folder, [&](ConversionTask& task) {
                                                         task.StartTime = c.start;
                                                         task.Length = c.length;
                                                     }));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted.wav");
    ASSERT_TRUE(media.Opened);
    EXPECT_EQ(std::llround(media.DecodedSeconds * 44100), c.samples);
    if (c.samples > 0) {
        ASSERT_FALSE(media.FirstSamples.empty());
        EXPECT_EQ(media.FirstSamples[0], c.firstSample);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrimTest,
                         ::testing::Values(TrimCase{"StartAndLength", 1, 1, 44100, 4100},
                                           TrimCase{"LengthOnly", 0, 2, 88200, 0},
                                           // A start past the end writes nothing and fails
                                           // with its reason (the failure table).
                                           TrimCase{"WindowPastTheEnd", 2, 5, 44100, 8200}),
                         CaseName());

TEST(TrimTest, CompressedWindowIsWithinOneFrame) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run = EngineRun::Run(ProfileArguments(EngineSources::Get(SourceKind::Mp3), ".mp3",
                                                     folder, [](ConversionTask& task) {
                                                         task.StartTime = 1;
                                                         task.Length = 1;
                                                     }));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted.mp3");
    EXPECT_NEAR(media.DecodedSeconds, 1.0, 1152.0 / 48000);
}

TEST(ProgressTest, PlainSecondsRisingToTheLength) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto arguments = ProfileArguments(EngineSources::Get(SourceKind::Long), ".aac", folder,
                                            [](ConversionTask& task) {
                                                task.Duration = int(EngineSources::kLongSeconds);
                                                task.Length = task.Duration;
                                            });
    const auto started = std::chrono::steady_clock::now();
    const auto run = EngineRun::Run(arguments);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const auto values = TimeValues(run.Output);
    ASSERT_GE(values.size(), 2u) << run.Output;
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_GE(values[i], 0) << "a time= value is not plain seconds: " << run.Output;
        if (i > 0) {
            EXPECT_GE(values[i], values[i - 1]) << "progress went back";
        }
    }
    EXPECT_NEAR(values.back(), EngineSources::kLongSeconds, 0.05);
    EXPECT_LE(double(values.size()), elapsed * 2 + 2) << "more than about two lines a second";
}

TEST(ProbeTest, DescribesEveryReadableSource) {
    for (const SourceKind kind :
         {SourceKind::Wav, SourceKind::Mp3, SourceKind::Ogg, SourceKind::Flac, SourceKind::M4a,
          SourceKind::Video, SourceKind::Opus}) {
        const auto run = EngineRun::Run({"-i", EngineSources::Get(kind)});
        EXPECT_EQ(run.ExitCode, 0) << SourceName(kind) << ": " << run.Output;
        EXPECT_EQ(ProbedDurationText(run.Output), "00:00:03") << SourceName(kind) << run.Output;
        EXPECT_NE(run.Output.find("bitrate: "), std::string::npos);
        EXPECT_NE(run.Output.find("Audio: "), std::string::npos);
    }
}

// What the window does with a FLAC or an Opus file: probe it, convert it to MP3, and the MP3
// probes to the same length.
TEST(ProbeTest, FlacAndOpusAreProbedConvertedAndTheirOutputsProbed) {
    for (const SourceKind kind : {SourceKind::Flac, SourceKind::Opus}) {
        const auto probe = EngineRun::Run({"-i", EngineSources::Get(kind)});
        ASSERT_EQ(probe.ExitCode, 0) << SourceName(kind) << ": " << probe.Output;
        EXPECT_EQ(ProbedDurationText(probe.Output), "00:00:03") << SourceName(kind);
        const std::string folder = EngineSources::NewOutputFolder();
        const auto run = EngineRun::Run(ProfileArguments(EngineSources::Get(kind), ".mp3", folder));
        ASSERT_EQ(run.ExitCode, 0) << SourceName(kind) << ": " << run.Output;
        const auto output = EngineRun::Run({"-i", folder + "/converted.mp3"});
        ASSERT_EQ(output.ExitCode, 0) << SourceName(kind) << ": " << output.Output;
        EXPECT_EQ(ProbedDurationText(output.Output), "00:00:03") << SourceName(kind);
        EXPECT_NE(output.Output.find("Audio: mp3"), std::string::npos) << output.Output;
    }
}

// The seconds of a probe's "Duration: HH:MM:SS.cc"; -1 when there is none.
double ProbedSeconds(const std::string& output) {
    const size_t at = output.find("Duration: ");
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "Duration: %d:%d:%lf", &hours, &minutes, &seconds) != 3) {
        return -1;
    }
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

struct MpegHeaderCase {
    const char* name;
    // Whether the file starts with an ID3v2 tag larger than the part of the file the check
    // reads at once.
    bool largeTag;
    // Changes the Xing header, whose fields follow its flags at offset.
    std::function<void(std::string& bytes, size_t fields)> damage;
    friend void PrintTo(const MpegHeaderCase& c, std::ostream* os) { *os << c.name; }
};

void PutBigEndian(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
    }
}

class MpegHeaderTest : public ::testing::TestWithParam<MpegHeaderCase> {};

// A variable-bit-rate MP3 of 3 seconds whose header is damaged: the length shown is what the
// file's size and bit rate allow, not what the header claims.
TEST_P(MpegHeaderTest, AnImpossibleFrameCountGivesWay) {
    const MpegHeaderCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string clean = folder + "/clean.mp3";
    std::vector<std::string> make = {"-i", EngineSources::Get(SourceKind::Wav)};
    if (c.largeTag) {
        // A noise picture compresses badly, so the tag holding it is large.
        const std::string cover = folder + "/noise.png";
        ASSERT_TRUE(TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i",
                                             "nullsrc=s=512x512,geq=random(1)*255:128:128",
                                             "-frames:v", "1", cover}));
        make.insert(make.end(), {"-i", cover, "-map", "0:a", "-map", "1", "-c:v", "copy",
                                 "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    }
    make.insert(make.end(), {"-c:a", "libmp3lame", "-q:a", "4", clean});
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(make));
    std::string bytes = ReadFile(clean);
    const size_t xing = bytes.find("Xing");
    ASSERT_NE(xing, std::string::npos) << "the encoder wrote no Xing header";
    ASSERT_GT(xing, c.largeTag ? 256u * 1024 : 0u) << "the tag is not larger than the part read";
    ASSERT_EQ(bytes[xing + 7] & 3, 3) << "the header holds no frame or byte count";
    c.damage(bytes, xing + 8);
    const std::string damaged = folder + "/damaged.mp3";
    WriteFile(damaged, bytes);

    const auto probe = EngineRun::Run({"-i", damaged});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    EXPECT_NEAR(ProbedSeconds(probe.Output), EngineSources::kSeconds, 0.5) << probe.Output;
    const auto run = EngineRun::Run({"-i", damaged, "-y", folder + "/out.wav"});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const auto output = EngineRun::Run({"-i", folder + "/out.wav"});
    EXPECT_NEAR(ProbedSeconds(output.Output), EngineSources::kSeconds, 0.1) << output.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MpegHeaderTest,
    ::testing::Values(
        MpegHeaderCase{"Sound", false, [](std::string&, size_t) {}},
        MpegHeaderCase{"FramesBeyondTheFile", false,
                       [](std::string& b, size_t at) { PutBigEndian(b, at, 0xffffffff); }},
        MpegHeaderCase{"FramesAndBytesBeyondTheFile", false,
                       [](std::string& b, size_t at) {
                           PutBigEndian(b, at, 0xffffffff);
                           PutBigEndian(b, at + 4, 0x7fffffff);
                       }},
        MpegHeaderCase{"FramesBeyondTheFileBehindALargeTag", true,
                       [](std::string& b, size_t at) { PutBigEndian(b, at, 0x10000000); }}),
    CaseName());

// A name and tags chosen to look like the markers the application reads.
TEST(MarkerTest, InputTextCannotForgeDurationOrProgress) {
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string source = folder + "/Duration: 00:00:01.00, bitrate time=1.mp3";
    ASSERT_TRUE(
        TestMediaFolder::Ffmpeg({"-i", EngineSources::Get(SourceKind::Wav), "-c:a", "libmp3lame",
                                 "-metadata", "title=Duration: 00:00:09.99, bitrate", "-metadata",
                                 "artist=time=99.00 time=1.00", source}));
    const auto probe = EngineRun::Run({"-i", source});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    EXPECT_EQ(ProbedDurationText(probe.Output), "00:00:03") << probe.Output;

    const auto run = EngineRun::Run(ProfileArguments(source, ".ogg", folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output.find("Duration:"), std::string::npos) << run.Output;
    const auto values = TimeValues(run.Output);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back(), EngineSources::kSeconds, 0.05) << run.Output;
}

} // namespace

#include "ConversionTask.h"
#include "EngineTestSupport.h"
#include "MediaInspection.h"
#include "TableCase.h"
#include "TestMediaFolder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <gtest/gtest.h>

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
    default:
        return "Other";
    }
}

struct Expected {
    const char* type;
    const char* codec;
    int sampleRate;
    int channels;
    bool carriesTags;
    // How much longer than the input's the decoded length may be: one frame of padding (for
    // WMA two: the last frame's and the frame of silence that carries its audio out), plus
    // the encoder's start-up delay where the container cannot say to skip it.
    int slackSamples;
};

// The built-in profiles' defaults.
constexpr Expected kOutputs[] = {
    {".mp3", "mp3", 48000, 2, true, 1152},        {".wma", "wmav1", 48000, 2, true, 2 * 2048},
    {".ogg", "vorbis", 48000, 2, true, 64},       {".wav", "pcm_s16le", 44100, 2, false, 1},
    {".ac3", "ac3", 48000, 2, false, 1536 + 256}, {".aac", "aac", 44100, 2, false, 2 * 1024},
};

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
    const auto arguments = ProfileArguments(EngineSources::Get(c.source), c.output.type, folder);
    const EngineRun::Result run = EngineRun::Run(arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    const std::string output = folder + "/converted" + c.output.type;
    const MediaInspection media = InspectMedia(output);
    ASSERT_TRUE(media.Opened) << "the output cannot be read back";
    EXPECT_EQ(media.Codec, c.output.codec);
    EXPECT_EQ(media.SampleRate, c.output.sampleRate);
    EXPECT_EQ(media.Channels, c.output.channels);
    // AAC in MP4 decodes with the padding of its last frame; the engine keeps what the
    // input decodes to.
    const bool paddedSource = c.source == SourceKind::M4a || c.source == SourceKind::Video;
    const double slack = double(c.output.slackSamples) / c.output.sampleRate +
                         (paddedSource ? 1024.0 / 44100 : 0) + 1.0 / c.output.sampleRate;
    // Nothing of the audio is cut off the end.
    EXPECT_GE(media.DecodedSeconds, EngineSources::kSeconds - 2.0 / c.output.sampleRate);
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
    for (const SourceKind source : {SourceKind::Wav, SourceKind::Mp3, SourceKind::Ogg,
                                    SourceKind::Flac, SourceKind::M4a, SourceKind::Video}) {
        for (const Expected& output : kOutputs) {
            cases.push_back({source, output});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatMatrixTest, ::testing::ValuesIn(Matrix()),
                         [](const auto& testCase) {
                             std::string type = testCase.param.output.type + 1;
                             type[0] = char(std::toupper(type[0]));
                             return std::string(SourceName(testCase.param.source)) + "To" + type;
                         });

class CoverTest : public ::testing::TestWithParam<SourceKind> {};

TEST_P(CoverTest, Mp3OutputKeepsTheCoverPicture) {
    const std::string folder = EngineSources::NewOutputFolder();
    const auto run =
        EngineRun::Run(ProfileArguments(EngineSources::Get(GetParam()), ".mp3", folder));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const MediaInspection media = InspectMedia(folder + "/converted.mp3");
    EXPECT_EQ(media.Cover, EngineSources::CoverBytes()) << "the cover was lost or changed";
}

INSTANTIATE_TEST_SUITE_P(Sources, CoverTest, ::testing::Values(SourceKind::Mp3, SourceKind::M4a),
                         [](const auto& testCase) {
                             return std::string(SourceName(testCase.param));
                         });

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
                                           TrimCase{"WindowPastTheEnd", 2, 5, 44100, 8200},
                                           TrimCase{"StartAfterTheEnd", 5, 1, 0, 0}),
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
    for (const SourceKind kind : {SourceKind::Wav, SourceKind::Mp3, SourceKind::Ogg,
                                  SourceKind::Flac, SourceKind::M4a, SourceKind::Video}) {
        const auto run = EngineRun::Run({"-i", EngineSources::Get(kind)});
        EXPECT_EQ(run.ExitCode, 0) << SourceName(kind) << ": " << run.Output;
        EXPECT_EQ(ProbedDurationText(run.Output), "00:00:03") << SourceName(kind) << run.Output;
        EXPECT_NE(run.Output.find("bitrate: "), std::string::npos);
        EXPECT_NE(run.Output.find("Audio: "), std::string::npos);
    }
}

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

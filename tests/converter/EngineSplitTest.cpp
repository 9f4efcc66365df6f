// A long AAC, MP3, WMA or OGG output is encoded as two parts on two threads and joined near
// the middle. The join must not be heard: against the source, no stretch of the joined file
// is worse than the worst of the same file encoded in one piece, and both are equally long.
// WMA frames depend on nothing but their samples and the frame before, so there the joined
// file must be the very bytes of the one-piece file. Vorbis encoders place their blocks as
// the audio asks, so two parts only join after a transient both met: with none near the
// middle the first part runs to the end and is the whole output.
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/EngineTestSupport.h"
#include "tests/converter/MediaInspection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>
#include <sys/mount.h>

namespace {

constexpr int kRate = 44100;
constexpr double kSourceSeconds = 60;

// Three steady tones, one high: a part that started a single sample off, or a join where
// the windows do not fit, shows at once as error far above the encoder's own.
double ToneAt(double t) {
    return 0.25 * std::sin(2 * std::numbers::pi * 440 * t) +
           0.15 * std::sin(2 * std::numbers::pi * 3520 * t) +
           0.08 * std::sin(2 * std::numbers::pi * 9000 * t);
}

// The tones with a short high burst every 0.37 s, sharp enough for a Vorbis encoder to
// switch to short blocks at each.
double ClicksAt(double t) {
    constexpr double kEvery = 0.37;
    const double since = std::fmod(t, kEvery);
    const double burst =
        since < 0.05 ? 0.4 * std::sin(2 * std::numbers::pi * 5000 * since) * std::exp(-80 * since)
                     : 0;
    return 0.7 * ToneAt(t) + burst;
}

enum class Sound { Tones, Clicks };

double SourceSample(int64_t index, int rate = kRate, Sound sound = Sound::Tones) {
    const double t = double(index) / rate;
    return sound == Sound::Clicks ? ClicksAt(t) : ToneAt(t);
}

const std::string& Source(Sound sound) {
    static TestMediaFolder folder;
    auto make = [](Sound each) {
        return TestMediaFolder::Shared(
            each == Sound::Clicks ? "split-clicks.wav" : "split-tones.wav", folder.Path(),
            [each](const std::string& path) {
                TestMediaFolder::WriteWav(path, kSourceSeconds, kRate, 2, [each](int, int64_t i) {
                    return int16_t(std::lround(SourceSample(i, kRate, each) * 32767));
                });
            });
    };
    static const std::string tones = make(Sound::Tones);
    static const std::string clicks = make(Sound::Clicks);
    return sound == Sound::Clicks ? clicks : tones;
}

EngineRun::Result Convert(Sound sound, const std::vector<std::string>& codec,
                          const std::vector<std::string>& window, int rate,
                          const std::string& output, bool oneThread) {
    // Tests run side by side, so the engine would split only when it found a core free.
    setenv("KESTRUNE_ENGINE_SPLIT", oneThread ? "0" : "1", 1);
    std::vector<std::string> arguments{"-i",  Source(sound), "-vn", "-ar", std::to_string(rate),
                                       "-ab", "128k",        "-ac", "2"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.insert(arguments.end(), window.begin(), window.end());
    arguments.insert(arguments.end(), {"-y", output});
    EngineRun::Result result = EngineRun::Run(arguments);
    unsetenv("KESTRUNE_ENGINE_SPLIT");
    return result;
}

// The decoder's output starts with the encoder's priming; where the source begins in it.
size_t FindDelay(const std::vector<float>& decoded, int64_t firstSample, int rate, Sound sound) {
    size_t best = 0;
    double bestError = INFINITY;
    for (size_t delay = 0; delay < 3000; ++delay) {
        double error = 0;
        for (size_t i = 20000; i < 24096 && i + delay < decoded.size(); ++i) {
            const double d =
                decoded[i + delay] - SourceSample(firstSample + int64_t(i), rate, sound);
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = delay;
        }
    }
    return best;
}

// The largest RMS error against the source over blocks of 1024 samples, leaving out the
// first and last blocks, where the encoder starts and pads.
double WorstBlockError(const std::vector<float>& decoded, size_t delay, int64_t firstSample,
                       int64_t samples, int rate, Sound sound) {
    constexpr int64_t kBlock = 1024;
    double worst = 0;
    for (int64_t block = 4; (block + 5) * kBlock <= samples; ++block) {
        double error = 0;
        for (int64_t i = block * kBlock; i < (block + 1) * kBlock; ++i) {
            const size_t at = size_t(i) + delay;
            if (at >= decoded.size()) {
                return INFINITY;
            }
            const double d = decoded[at] - SourceSample(firstSample + i, rate, sound);
            error += d * d;
        }
        worst = std::max(worst, std::sqrt(error / kBlock));
    }
    return worst;
}

struct SplitCase {
    const char* name;
    Sound sound;
    const char* extension;
    std::vector<std::string> codec;
    int rate;
    std::vector<std::string> window;
    double start;
    double seconds;
};

class SplitEncodingTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitEncodingTest, JoinedHalvesMatchTheSourceAsWellAsOnePiece) {
    const SplitCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string joinedPath = folder + "/joined" + c.extension;
    const std::string wholePath = folder + "/whole" + c.extension;
    const auto joinedRun = Convert(c.sound, c.codec, c.window, c.rate, joinedPath, false);
    ASSERT_EQ(joinedRun.ExitCode, 0) << joinedRun.Output;
    EXPECT_NE(joinedRun.Output.find("split: two parts joined"), std::string::npos)
        << joinedRun.Output;
    const auto wholeRun = Convert(c.sound, c.codec, c.window, c.rate, wholePath, true);
    ASSERT_EQ(wholeRun.ExitCode, 0) << wholeRun.Output;
    EXPECT_EQ(wholeRun.Output.find("split:"), std::string::npos) << wholeRun.Output;

    if (c.extension == std::string(".wma")) {
        // The same bytes decode the same, which says all the checks below would.
        EXPECT_EQ(ReadFile(joinedPath), ReadFile(wholePath));
        return;
    }
    // Both encoders are deterministic, and a part that started later had a fuller bit
    // reservoir or other history: the same bytes would mean no split was made.
    EXPECT_NE(ReadFile(joinedPath), ReadFile(wholePath)) << "the input was not split";
    const MediaInspection joined = InspectMedia(joinedPath, true);
    const MediaInspection whole = InspectMedia(wholePath, true);
    ASSERT_TRUE(joined.Opened);
    ASSERT_TRUE(whole.Opened);
    EXPECT_EQ(joined.Codec, whole.Codec);
    EXPECT_EQ(joined.Channel0.size(), whole.Channel0.size());
    // Priming and end padding (where the file does not say to skip them) add at most three
    // frames to the window.
    EXPECT_GE(joined.DecodedSeconds, c.seconds - 1e-6);
    EXPECT_LE(joined.DecodedSeconds, c.seconds + 3 * 1152.0 / c.rate);

    const int64_t first = std::llround(c.start * c.rate);
    const int64_t samples = std::llround(c.seconds * c.rate);
    const size_t delay = FindDelay(whole.Channel0, first, c.rate, c.sound);
    const double wholeWorst =
        WorstBlockError(whole.Channel0, delay, first, samples, c.rate, c.sound);
    const double joinedWorst =
        WorstBlockError(joined.Channel0, delay, first, samples, c.rate, c.sound);
    // The alignment found is real: the encoder's error is far below the signal (~0.2 RMS).
    ASSERT_LT(wholeWorst, 0.02);
    EXPECT_LT(joinedWorst, 2 * wholeWorst + 1e-3)
        << "one piece " << wholeWorst << ", joined " << joinedWorst;
}

// A window of the input; resampled, both parts must walk one sample grid.
const std::vector<std::string> kWindow{"-ss", "3.1", "-t", "40"};
const std::vector<std::string> kOddWindow{"-ss", "7.5", "-t", "41.25"};
const std::vector<std::string> kWmaV1{"-acodec", "wmav1"};

INSTANTIATE_TEST_SUITE_P(
    Table, SplitEncodingTest,
    ::testing::Values(
        SplitCase{"AacWholeFile", Sound::Tones, ".aac", {}, kRate, {}, 0, kSourceSeconds},
        SplitCase{"AacWindow", Sound::Tones, ".aac", {}, kRate, kOddWindow, 7.5, 41.25},
        SplitCase{"AacResampledWindow", Sound::Tones, ".aac", {}, 48000, kWindow, 3.1, 40},
        SplitCase{"Mp3WholeFile", Sound::Tones, ".mp3", {}, kRate, {}, 0, kSourceSeconds},
        SplitCase{"Mp3ResampledWindow", Sound::Tones, ".mp3", {}, 48000, kWindow, 3.1, 40},
        SplitCase{"WmaWholeFile", Sound::Tones, ".wma", {}, kRate, {}, 0, kSourceSeconds},
        SplitCase{"Wma1ResampledWindow", Sound::Tones, ".wma", kWmaV1, 48000, kWindow, 3.1, 40},
        SplitCase{"OggWholeFile", Sound::Clicks, ".ogg", {}, kRate, {}, 0, kSourceSeconds},
        SplitCase{"OggResampledWindow", Sound::Clicks, ".ogg", {}, 48000, kWindow, 3.1, 40}),
    CaseName());

// Steady tones give a Vorbis encoder no transient to choose its blocks by, so the second
// part has nothing to join on: the first part, which then simply runs on, is the output,
// sound for sound what the conversion in one piece gives (only the stream's random serial
// number differs in the bytes).
TEST(SplitEncodingTest, VorbisWithoutTransientsIsTheFirstPartAlone) {
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string joinedPath = folder + "/first.ogg";
    const std::string wholePath = folder + "/whole.ogg";
    const auto firstRun = Convert(Sound::Tones, {}, {}, kRate, joinedPath, false);
    ASSERT_EQ(firstRun.ExitCode, 0) << firstRun.Output;
    EXPECT_NE(firstRun.Output.find("split: no join, the first part ran to the end"),
              std::string::npos)
        << firstRun.Output;
    EXPECT_NE(firstRun.Output.find("time=60.00"), std::string::npos) << firstRun.Output;
    const auto wholeRun = Convert(Sound::Tones, {}, {}, kRate, wholePath, true);
    ASSERT_EQ(wholeRun.ExitCode, 0) << wholeRun.Output;

    const MediaInspection first = InspectMedia(joinedPath, true);
    const MediaInspection whole = InspectMedia(wholePath, true);
    ASSERT_TRUE(first.Opened);
    ASSERT_TRUE(whole.Opened);
    EXPECT_NEAR(first.DecodedSeconds, kSourceSeconds, 1e-6);
    EXPECT_TRUE(first.Channel0 == whole.Channel0);
}

// A folder with room for the output but not for the parts' working files beside it: the
// conversion is made in one piece rather than failing for want of room it never needed.
TEST(SplitEncodingTest, WithoutRoomForThePartsConvertsInOnePiece) {
    const std::string folder = EngineSources::NewOutputFolder() + "/small";
    std::filesystem::create_directory(folder);
    // Big enough for the output (a minute at 128 kb/s, under 1 MB), not for twice that.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1536k") != 0) {
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};
    const std::string output = folder + "/out.mp3";
    const auto run = Convert(Sound::Tones, {}, {}, kRate, output, false);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output.find("split: two parts joined"), std::string::npos) << run.Output;
    const MediaInspection converted = InspectMedia(output);
    ASSERT_TRUE(converted.Opened);
    EXPECT_NEAR(converted.DecodedSeconds, kSourceSeconds, 0.1);
}

} // namespace

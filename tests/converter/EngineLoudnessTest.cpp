/*
 * Checks the engine's loudness normalisation, its true-peak ceiling and its level tags against the
 * ffmpeg tool's ebur128 measurement, which runs through a shell pipe. Test inputs are generated
 * once with lavfi into a folder shared by all tests, through TestMediaFolder::Shared. Each test
 * builds profile arguments with ProfileArguments, adds loudness options or task settings, runs the
 * engine, and then measures or inspects the output file. EngineSplitEnv sets the engine's split
 * variable for the lifetime of one test, so the same table can run in one piece or in two parts.
 * Tag tests read container tags through InspectMedia and look names up without regard to case.
 */
#include "tasks/ConversionTask.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/EngineTestSupport.h"
#include "tests/converter/MediaInspection.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// What the ffmpeg tool's ebur128 filter, a measurement independent of the engine's, says of a
// file: integrated loudness and true peak.
struct Reference {
    // Both values start as NaN and stay NaN when the tool cannot run or its summary lacks the
    // line; tests check for that before comparing.
    double IntegratedLufs = NAN;
    double TruePeakDb = NAN;
};

// Wraps text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

Reference Measure(const std::string& path) {
    // The 2>&1 sends the tool's log, where ebur128 prints its figures, into the pipe.
    const std::string command = "ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuoted(path) +
                                " -af ebur128=peak=true:framelog=verbose -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    // When popen fails, output stays empty, no summary is found, and both values stay NaN.
    if (pipe) {
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    Reference reference;
    // framelog=verbose prints a line per frame, so only the text after the last "Summary:" is
    // searched.
    const size_t summary = output.rfind("Summary:");
    if (summary == std::string::npos) {
        return reference;
    }
    const std::string tail = output.substr(summary);
    std::smatch match;
    // "-inf" is allowed because a silent file measures as minus infinity, and std::stod parses it
    // as such.
    if (std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)"))) {
        reference.IntegratedLufs = std::stod(match[1]);
    }
    if (std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)"))) {
        reference.TruePeakDb = std::stod(match[1]);
    }
    return reference;
}

TestMediaFolder& Media() {
    // Created on first use, and shared by every test in the process, so each input file is
    // generated once.
    static TestMediaFolder folder;
    return folder;
}

// Inputs of 20 seconds at 44.1 kHz stereo, each made once.
std::string Input(const std::string& name, const std::string& source) {
    return TestMediaFolder::Shared(
        "loudness-" + name + ".wav", Media().Path(), [&source](const std::string& path) {
            // Each lavfi source is cut to 20 seconds of 44.1 kHz stereo 16-bit PCM, which is why
            // progress is expected to end near 20 seconds.
            if (!TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i", source, "-t", "20", "-ar", "44100",
                                          "-ac", "2", "-c:a", "pcm_s16le", path})) {
                // Throwing stops the test that asked for the input, instead of letting it run on a
                // missing file.
                throw std::runtime_error("cannot make " + path);
            }
        });
}

// Band-limited noise in syllables, far below the targets.
std::string QuietSpeech() {
    return Input("speech", "anoisesrc=color=pink:amplitude=0.08:seed=7,bandpass=f=900:width_type="
                           "q:w=0.7,tremolo=f=4:d=0.9,volume=3");
}

// A square-ish tone driven hard into the rails: very loud, with true peaks above the samples.
std::string LoudClipped() {
    return Input("clipped",
                 "aevalsrc=clip(3*sin(2*PI*220*t)+0.5*sin(2*PI*3520*t)\\,-1\\,1):s=44100");
}

// A quiet tone with a short loud click every second: the clicks hardly count in the
// loudness, but bringing the tone up to a target would take them far over the ceiling.
std::string Dynamic() {
    // lt(mod(t,1),0.0005) is 1 for the first half millisecond of each second, giving a click at
    // 0.9 over a tone at 0.05.
    return Input("dynamic", "aevalsrc=0.05*sin(2*PI*330*t)+0.9*lt(mod(t\\,1)\\,0.0005):s=44100");
}

// A tone at -15 dBFS a channel for the first second and a half, then 17 dB quieter to the
// end. While measuring, the loud start makes the whole look loud enough to need little gain,
// so its peaks seem far from the ceiling and are not oversampled; the quiet rest brings the
// loudness down until the target asks for almost 10 dB, and the start's peaks must be looked
// at again (a bound on them would say the ceiling binds, and it does not).
std::string LoudStartQuietRest() {
    return Input("loud-start",
                 "aevalsrc=(0.25*lt(t\\,1.5)+0.0355*gte(t\\,1.5))*sin(2*PI*1000*t):s=44100");
}

// The engine's two-part switch for the runs of one test: "0" one piece, "1" two parts.
class EngineSplitEnv {
public:
    // Replaces any value already set, and the destructor removes the variable rather than
    // restoring a previous value.
    explicit EngineSplitEnv(const char* value) { ::setenv("KESTRUNE_ENGINE_SPLIT", value, 1); }
    ~EngineSplitEnv() { ::unsetenv("KESTRUNE_ENGINE_SPLIT"); }
    // Not copyable, so only one object ever unsets the variable.
    EngineSplitEnv(const EngineSplitEnv&) = delete;
    EngineSplitEnv& operator=(const EngineSplitEnv&) = delete;
};

struct LoudnessCase {
    const char* name;
    // A function rather than a path, so each input is made when a test runs, not when the table is
    // built.
    std::string (*input)();
    // The extension selects the profile and also ends the output's name, converted plus this type.
    const char* type;
    // In LUFS; the ceiling passed with it is always -1 dBTP.
    int target;
    // The ceiling binds: the output stays below the target, and the engine says so.
    bool limited;
    // Measured in two halves, and encoded in two parts where the format joins them.
    bool twoParts = false;
    friend void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.name; }
};

class LoudnessTest : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(LoudnessTest, ReachesTheTargetUnderTheCeiling) {
    const LoudnessCase& c = GetParam();
    // Set for the whole test and removed when the test returns.
    const EngineSplitEnv split(c.twoParts ? "1" : "0");
    const std::string folder = EngineSources::NewOutputFolder();
    std::vector<std::string> arguments = ProfileArguments(c.input(), c.type, folder);
    // The loudness options are inserted ahead of the last two arguments the profile produced, so
    // those two stay at the end.
    arguments.insert(arguments.end() - 2,
                     {"-loudness", std::to_string(c.target), "-truepeak", "-1"});
    const EngineRun::Result run = EngineRun::Run(arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The join message is required only for .mp3.
    if (c.twoParts && std::string(c.type) == ".mp3") {
        EXPECT_NE(run.Output.find("split: two parts joined"), std::string::npos) << run.Output;
    }
    const Reference measured = Measure(folder + "/converted" + c.type);
    ASSERT_FALSE(std::isnan(measured.IntegratedLufs)) << "the ffmpeg tool could not measure";
    // 0.1 dB of slack over the -1 dBTP ceiling, for differences between the two measurements.
    EXPECT_LE(measured.TruePeakDb, -1 + 0.1) << run.Output;
    const bool saysLimited =
        run.Output.find("limited by the true-peak ceiling") != std::string::npos;
    EXPECT_EQ(saysLimited, c.limited) << run.Output;
    if (c.limited) {
        // A limited result must miss the target by more than 0.5 LU and must still come within 0.5
        // dB of the ceiling, so that the gain was held back by the ceiling and by nothing else.
        EXPECT_LT(measured.IntegratedLufs, c.target - 0.5) << run.Output;
        EXPECT_GT(measured.TruePeakDb, -1 - 0.5) << "the ceiling was not reached: " << run.Output;
    } else {
        EXPECT_NEAR(measured.IntegratedLufs, c.target, 0.5) << run.Output;
    }
    std::printf("[ loudness ] %s: target %d LUFS, measured %.1f LUFS, true peak %.1f dBTP\n",
                c.name, c.target, measured.IntegratedLufs, measured.TruePeakDb);
    // The progress times the engine printed across all its passes; they may not go back, and the
    // last must be the input's 20 seconds.
    const auto time = TimeValues(run.Output);
    ASSERT_GE(time.size(), 1u);
    for (size_t i = 1; i < time.size(); ++i) {
        EXPECT_GE(time[i], time[i - 1]) << "progress went back across the passes";
    }
    EXPECT_NEAR(time.back(), 20.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoudnessTest,
    ::testing::Values(
        LoudnessCase{"QuietSpeechToFlac", QuietSpeech, ".flac", -16, false},
        LoudnessCase{"QuietSpeechToMp3", QuietSpeech, ".mp3", -23, false},
        LoudnessCase{"LoudClippedToFlac", LoudClipped, ".flac", -14, false},
        LoudnessCase{"LoudClippedToMp3", LoudClipped, ".mp3", -18, false},
        LoudnessCase{"DynamicToFlac", Dynamic, ".flac", -14, true},
        LoudnessCase{"DynamicToOpus", Dynamic, ".opus", -16, true},
        LoudnessCase{"QuietSpeechToMp3InTwoParts", QuietSpeech, ".mp3", -16, false, true},
        LoudnessCase{"LoudClippedToFlacInHalves", LoudClipped, ".flac", -14, false, true},
        LoudnessCase{"DynamicToFlacInHalves", Dynamic, ".flac", -14, true, true},
        LoudnessCase{"LoudStartQuietRestToFlac", LoudStartQuietRest, ".flac", -16, false},
        LoudnessCase{"LoudStartQuietRestToMp3InTwoParts", LoudStartQuietRest, ".mp3", -16, false,
                     true}),
    CaseName());

// Three seconds of a square wave that starts at full level and dies away: the transient start
// at which lossy encoders overshoot most (the AAC encoder by almost 5 dB).
std::string SquareAttack() {
    return TestMediaFolder::Shared(
        "loudness-square-attack.wav", Media().Path(), [](const std::string& path) {
            // The "|" separates the expressions of the two channels: 100 Hz on one and 150 Hz on
            // the other. exp(-4*t) brings 0.9 down to about 0.016 after one second.
            if (!TestMediaFolder::Ffmpeg(
                    {"-f", "lavfi", "-i",
                     "aevalsrc=0.9*sgn(sin(2*PI*100*t))*exp(-4*t)|0.9*sgn(sin(2*PI*150*t))*"
                     "exp(-4*t):s=44100:d=3",
                     "-c:a", "pcm_s16le", path})) {
                throw std::runtime_error("cannot make " + path);
            }
        });
}

struct EncodedPeakCase {
    const char* name;
    const char* type;
    friend void PrintTo(const EncodedPeakCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedPeakTest : public ::testing::TestWithParam<EncodedPeakCase> {};

// The gain holds the true peak at the ceiling before encoding; the encoder's overshoot takes
// the first encoding over it, which the output check sees, and the second one, with the gain
// lowered by the excess, stays under it.
TEST_P(EncodedPeakTest, SecondEncodingStaysUnderTheCeiling) {
    const EncodedPeakCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    std::vector<std::string> arguments = ProfileArguments(SquareAttack(), c.type, folder);
    // A target of -9 LUFS asks for enough gain that the ceiling decides the level.
    arguments.insert(arguments.end() - 2, {"-loudness", "-9", "-truepeak", "-1"});
    const EngineRun::Result run = EngineRun::Run(arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The run must have re-encoded after its first encoding went over the ceiling.
    EXPECT_NE(run.Output.find("encoding again with the gain lowered"), std::string::npos)
        << "the first encoding did not go over the ceiling: " << run.Output;
    // And the second encoding must not have reported that it still went over.
    EXPECT_EQ(run.Output.find("still reaches"), std::string::npos) << run.Output;
    const Reference measured = Measure(folder + "/converted" + c.type);
    // The ffmpeg tool's interpolator reads up to 0.2 dB more than the engine's on this signal
    // even where nothing is encoded (FLAC).
    EXPECT_LE(measured.TruePeakDb, -1 + 0.2) << run.Output;
    std::printf("[ loudness ] %s: true peak %.1f dBTP after encoding\n", c.name,
                measured.TruePeakDb);
    const auto time = TimeValues(run.Output);
    for (size_t i = 1; i < time.size(); ++i) {
        EXPECT_GE(time[i], time[i - 1]) << "progress went back for the second encoding";
    }
    // Only the final output may remain in the folder.
    EXPECT_EQ(TestMediaFolder::List(folder),
              std::vector<std::string>{std::string("converted") + c.type})
        << "the first encoding was left behind";
}

INSTANTIATE_TEST_SUITE_P(TransientStart, EncodedPeakTest,
                         ::testing::Values(EncodedPeakCase{"Aac", ".aac"},
                                           EncodedPeakCase{"M4a", ".m4a"},
                                           EncodedPeakCase{"Opus", ".opus"}),
                         CaseName());

// The quiet speech as FLAC carrying level tags that are plainly wrong for it, as a file tagged
// before it was edited would.
std::string StaleTaggedSpeech() {
    return TestMediaFolder::Shared(
        "loudness-stale-tags.flac", Media().Path(), [](const std::string& path) {
            // The +20.00 dB gain, the small peak and the R128 value do not describe the speech's
            // real level; the FLAC case then checks that none of them survives.
            if (!TestMediaFolder::Ffmpeg({"-i", QuietSpeech(), "-metadata",
                                          "REPLAYGAIN_TRACK_GAIN=+20.00 dB", "-metadata",
                                          "REPLAYGAIN_TRACK_PEAK=0.010000", "-metadata",
                                          "R128_TRACK_GAIN=9999", "-c:a", "flac", path})) {
                throw std::runtime_error("cannot make " + path);
            }
        });
}

// A tag's value, whatever case the container keeps its name in; empty when absent.
std::string Tag(const MediaInspection& media, const char* key) {
    for (const auto& [name, value] : media.Tags) {
        // Compared without case, because containers keep tag names in different cases; the first
        // match wins.
        if (strcasecmp(name.c_str(), key) == 0) {
            return value;
        }
    }
    return {};
}

struct ReplayGainCase {
    const char* name;
    std::string (*input)();
    const char* type;
    // Normalised to this target as well; empty for the level as it is.
    const char* target;
    // Opus carries R128_TRACK_GAIN in place of the REPLAYGAIN_* tags.
    bool r128;
    friend void PrintTo(const ReplayGainCase& c, std::ostream* os) { *os << c.name; }
};

class ReplayGainTest : public ::testing::TestWithParam<ReplayGainCase> {};

TEST_P(ReplayGainTest, TagsTheOutputsLevelAndLeavesItsAudioAlone) {
    const ReplayGainCase& c = GetParam();
    // In one piece, so that two runs with the same settings give the same bits.
    const EngineSplitEnv onePiece("0");
    const std::string folder = EngineSources::NewOutputFolder();
    // The two runs differ only in ReplayGain and in the output's name, so any difference in
    // samples comes from tagging.
    const auto arguments = [&](bool tagged) {
        return ProfileArguments(c.input(), c.type, folder, [&](ConversionTask& task) {
            // An empty target converts to an empty string, which leaves the level as it is.
            task.LoudnessTarget = QString::fromUtf8(c.target);
            task.ReplayGain = tagged;
            task.Name = tagged ? QStringLiteral("tagged") : QStringLiteral("plain");
        });
    };
    const EngineRun::Result run = EngineRun::Run(arguments(true));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const EngineRun::Result plainRun = EngineRun::Run(arguments(false));
    ASSERT_EQ(plainRun.ExitCode, 0) << plainRun.Output;

    const std::string path = folder + "/tagged" + c.type;
    const MediaInspection tagged = InspectMedia(path, true);
    const MediaInspection plain = InspectMedia(folder + "/plain" + c.type, true);
    ASSERT_TRUE(tagged.Opened && plain.Opened);
    ASSERT_FALSE(plain.Channel0.empty());
    // Compares the decoded samples of the first channel of the two outputs.
    EXPECT_TRUE(tagged.Channel0 == plain.Channel0) << "the tags changed the audio";

    const Reference measured = Measure(path);
    ASSERT_FALSE(std::isnan(measured.IntegratedLufs)) << "the ffmpeg tool could not measure";
    if (c.r128) {
        const std::string gain = Tag(tagged, "R128_TRACK_GAIN");
        ASSERT_FALSE(gain.empty()) << run.Output;
        // R128 gains are in 1/256 dB against -23 LUFS. For example, an output measured at -30 LUFS
        // needs +7 dB, stored as 1792.
        EXPECT_NEAR(std::stoi(gain) / 256.0, -23 - measured.IntegratedLufs, 0.5) << gain;
        EXPECT_EQ(Tag(tagged, "REPLAYGAIN_TRACK_GAIN"), "") << "Opus players ignore it";
        return;
    }
    const std::string gain = Tag(tagged, "REPLAYGAIN_TRACK_GAIN");
    const std::string peak = Tag(tagged, "REPLAYGAIN_TRACK_PEAK");
    ASSERT_TRUE(std::regex_match(gain, std::regex(R"(-?[0-9]+\.[0-9]{2} dB)"))) << gain;
    ASSERT_TRUE(std::regex_match(peak, std::regex(R"([0-9]+\.[0-9]{6})"))) << peak;
    // ReplayGain is referenced to -18 LUFS, so an output measured at -30 LUFS should carry +12.00
    // dB.
    EXPECT_NEAR(std::stod(gain), -18 - measured.IntegratedLufs, 0.5) << run.Output;
    // The peak is measured on the audio handed to the encoder; lossy coding moves the peaks
    // of hard-clipped audio by most of a decibel.
    const bool lossless = std::string(c.type) == ".flac";
    // The tag is a linear peak, converted to dB for the comparison; 0.5 gives about -6.02 dB.
    EXPECT_NEAR(20 * std::log10(std::stod(peak)), measured.TruePeakDb, lossless ? 0.5 : 1.0)
        << run.Output;
    EXPECT_EQ(Tag(tagged, "R128_TRACK_GAIN"), "") << "the input's stale tag was kept";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayGainTest,
    ::testing::Values(ReplayGainCase{"Mp3", QuietSpeech, ".mp3", "", false},
                      ReplayGainCase{"Ogg", LoudClipped, ".ogg", "", false},
                      ReplayGainCase{"Wma", QuietSpeech, ".wma", "", false},
                      ReplayGainCase{"FlacOverStaleTags", StaleTaggedSpeech, ".flac", "", false},
                      ReplayGainCase{"FlacNormalised", QuietSpeech, ".flac", "-16", false},
                      ReplayGainCase{"M4a", QuietSpeech, ".m4a", "", false},
                      ReplayGainCase{"Opus", QuietSpeech, ".opus", "", true},
                      ReplayGainCase{"OpusNormalised", Dynamic, ".opus", "-14", true}),
    CaseName());

// The tone with the track and album gains of a tagged album track.
std::string AlbumTaggedFlac() {
    return TestMediaFolder::Shared(
        "loudness-album-tagged.flac", Media().Path(), [](const std::string& path) {
            if (!TestMediaFolder::Ffmpeg({"-i", EngineSources::Get(SourceKind::Wav), "-metadata",
                                          "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "-metadata",
                                          "REPLAYGAIN_TRACK_PEAK=0.900000", "-metadata",
                                          "REPLAYGAIN_ALBUM_GAIN=-4.25 dB", "-metadata",
                                          "REPLAYGAIN_ALBUM_PEAK=0.950000", "-c:a", "flac",
                                          path})) {
                throw std::runtime_error("cannot make " + path);
            }
        });
}

// The same as Opus, with R128 gains: -2 and -3 dB against -23 LUFS.
std::string AlbumTaggedOpus() {
    return TestMediaFolder::Shared(
        "loudness-album-tagged.opus", Media().Path(), [](const std::string& path) {
            // -512 and -768 are -2 and -3 dB in 1/256-dB steps.
            if (!TestMediaFolder::Ffmpeg({"-i", EngineSources::Get(SourceKind::Wav), "-metadata",
                                          "R128_TRACK_GAIN=-512", "-metadata",
                                          "R128_ALBUM_GAIN=-768", "-c:a", "libopus", path})) {
                throw std::runtime_error("cannot make " + path);
            }
        });
}

// A tag the output must carry with this value; kAbsent: must not carry; kMeasured: carries a
// value of its own, not the input's.
constexpr const char* kAbsent = nullptr;
// Compared by address, not by content, so a row must use these constants; another literal reading
// "measured" would not match.
constexpr const char* kMeasured = "measured";

struct LevelTagCase {
    const char* name;
    std::string (*input)();
    const char* type;
    // Empty: the level is left alone.
    const char* target;
    bool replayGain;
    // Pairs of tag name and expected value, kAbsent or kMeasured; tags not listed are not checked.
    std::vector<std::pair<const char*, const char*>> tags;
    friend void PrintTo(const LevelTagCase& c, std::ostream* os) { *os << c.name; }
};

class LevelTagCarryTest : public ::testing::TestWithParam<LevelTagCase> {};

TEST_P(LevelTagCarryTest, KeepsWhatStaysTrueInTheFormPlayersRead) {
    const LevelTagCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const EngineRun::Result run =
        EngineRun::Run(ProfileArguments(c.input(), c.type, folder, [&](ConversionTask& task) {
            task.LoudnessTarget = QString::fromUtf8(c.target);
            task.ReplayGain = c.replayGain;
        }));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The input is inspected too, so that a measured tag can be shown to differ from the input's.
    const MediaInspection in = InspectMedia(c.input());
    const MediaInspection out = InspectMedia(folder + "/converted" + c.type);
    ASSERT_TRUE(out.Opened);
    for (const auto& [key, value] : c.tags) {
        const std::string carried = Tag(out, key);
        if (value == kAbsent) {
            EXPECT_EQ(carried, "") << key;
        } else if (value == kMeasured) {
            EXPECT_FALSE(carried.empty()) << key;
            EXPECT_NE(carried, Tag(in, key)) << key << " is still the input's";
        } else {
            EXPECT_EQ(carried, value) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LevelTagCarryTest,
                         ::testing::Values(LevelTagCase{"PlainMp3KeepsBoth",
                                                        AlbumTaggedFlac,
                                                        ".mp3",
                                                        "",
                                                        false,
                                                        {{"REPLAYGAIN_TRACK_GAIN", "-3.50 dB"},
                                                         {"REPLAYGAIN_TRACK_PEAK", "0.900000"},
                                                         {"REPLAYGAIN_ALBUM_GAIN", "-4.25 dB"},
                                                         {"REPLAYGAIN_ALBUM_PEAK", "0.950000"}}},
                                           LevelTagCase{"MeasuredFlacKeepsTheAlbum",
                                                        AlbumTaggedFlac,
                                                        ".flac",
                                                        "",
                                                        true,
                                                        {{"REPLAYGAIN_TRACK_GAIN", kMeasured},
                                                         {"REPLAYGAIN_ALBUM_GAIN", "-4.25 dB"},
                                                         {"REPLAYGAIN_ALBUM_PEAK", "0.950000"}}},
                                           LevelTagCase{"NormalisedFlacDropsTheAlbum",
                                                        AlbumTaggedFlac,
                                                        ".flac",
                                                        "-16",
                                                        true,
                                                        {{"REPLAYGAIN_TRACK_GAIN", kMeasured},
                                                         {"REPLAYGAIN_ALBUM_GAIN", kAbsent},
                                                         {"REPLAYGAIN_ALBUM_PEAK", kAbsent}}},
                                           LevelTagCase{"NormalisedMp3KeepsNone",
                                                        AlbumTaggedFlac,
                                                        ".mp3",
                                                        "-16",
                                                        false,
                                                        {{"REPLAYGAIN_TRACK_GAIN", kAbsent},
                                                         {"REPLAYGAIN_ALBUM_GAIN", kAbsent}}},
                                           LevelTagCase{"PlainOpusGetsR128Gains",
                                                        AlbumTaggedFlac,
                                                        ".opus",
                                                        "",
                                                        false,
                                                        {{"R128_TRACK_GAIN", "-2176"},
                                                         {"R128_ALBUM_GAIN", "-2368"},
                                                         {"REPLAYGAIN_TRACK_GAIN", kAbsent},
                                                         {"REPLAYGAIN_TRACK_PEAK", kAbsent},
                                                         {"REPLAYGAIN_ALBUM_GAIN", kAbsent},
                                                         {"REPLAYGAIN_ALBUM_PEAK", kAbsent}}},
                                           LevelTagCase{"MeasuredOpusKeepsTheAlbumAsR128",
                                                        AlbumTaggedFlac,
                                                        ".opus",
                                                        "",
                                                        true,
                                                        {{"R128_TRACK_GAIN", kMeasured},
                                                         {"R128_ALBUM_GAIN", "-2368"},
                                                         {"REPLAYGAIN_ALBUM_GAIN", kAbsent}}},
                                           LevelTagCase{"M4aKeepsBothInFreeformAtoms",
                                                        AlbumTaggedFlac,
                                                        ".m4a",
                                                        "",
                                                        false,
                                                        {{"REPLAYGAIN_TRACK_GAIN", "-3.50 dB"},
                                                         {"REPLAYGAIN_ALBUM_GAIN", "-4.25 dB"},
                                                         {"REPLAYGAIN_ALBUM_PEAK", "0.950000"}}},
                                           LevelTagCase{"OpusGainsBecomeReplayGainInOgg",
                                                        AlbumTaggedOpus,
                                                        ".ogg",
                                                        "",
                                                        false,
                                                        {{"REPLAYGAIN_TRACK_GAIN", "3.00 dB"},
                                                         {"REPLAYGAIN_ALBUM_GAIN", "2.00 dB"},
                                                         {"R128_TRACK_GAIN", kAbsent},
                                                         {"R128_ALBUM_GAIN", kAbsent}}}),
                         CaseName());

struct TaglessCase {
    const char* name;
    const char* type;
    friend void PrintTo(const TaglessCase& c, std::ostream* os) { *os << c.name; }
};

class ReplayGainRefusedTest : public ::testing::TestWithParam<TaglessCase> {};

TEST_P(ReplayGainRefusedTest, FailsAtOnceWhereTheContainerHasNoPlaceForIt) {
    const std::string folder = EngineSources::NewOutputFolder();
    const EngineRun::Result run =
        EngineRun::Run(ProfileArguments(QuietSpeech(), GetParam().type, folder,
                                        [](ConversionTask& task) { task.ReplayGain = true; }));
    EXPECT_NE(run.ExitCode, 0) << run.Output;
    // The whole reason is matched, including the list of the six types that can hold the tags.
    EXPECT_NE(run.Output.find(std::string("a ") + GetParam().type +
                              " file cannot hold ReplayGain tags; .mp3, .wma, .ogg, .flac, .opus "
                              "and .m4a files can"),
              std::string::npos)
        << run.Output;
    // No progress line may appear, so the refusal comes before any measuring pass.
    EXPECT_EQ(run.Output.find("time="), std::string::npos) << "it measured before refusing";
    // The stream is false when the file cannot be opened, so no output may be present.
    EXPECT_FALSE(std::ifstream(folder + "/converted" + GetParam().type)) << "an output was left";
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayGainRefusedTest,
                         ::testing::Values(TaglessCase{"Wav", ".wav"}, TaglessCase{"Ac3", ".ac3"},
                                           TaglessCase{"Aac", ".aac"}),
                         CaseName());

TEST(LoudnessOptionsTest, TargetsOutsideTheRangeFailAtOnce) {
    const std::string folder = EngineSources::NewOutputFolder();
    // Each value must be refused with the -loudness message: a very low target, zero, a number in
    // exponent notation, and text.
    for (const char* target : {"-80", "0", "-1e3", "loud"}) {
        const auto run = EngineRun::Run({"-i", EngineSources::Get(SourceKind::Wav), "-loudness",
                                         target, "-y", folder + "/out.flac"});
        EXPECT_NE(run.ExitCode, 0) << target;
        EXPECT_NE(run.Output.find("-loudness needs"), std::string::npos) << run.Output;
    }
}

} // namespace

#include "EngineTestSupport.h"
#include "TableCase.h"
#include "TestMediaFolder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>

namespace {

// What the ffmpeg tool's ebur128 filter, a measurement independent of the engine's, says of a
// file: integrated loudness and true peak.
struct Reference {
    double IntegratedLufs = NAN;
    double TruePeakDb = NAN;
};

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

Reference Measure(const std::string& path) {
    const std::string command = "ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuoted(path) +
                                " -af ebur128=peak=true:framelog=verbose -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe) {
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    Reference reference;
    const size_t summary = output.rfind("Summary:");
    if (summary == std::string::npos) {
        return reference;
    }
    const std::string tail = output.substr(summary);
    std::smatch match;
    if (std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)"))) {
        reference.IntegratedLufs = std::stod(match[1]);
    }
    if (std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)"))) {
        reference.TruePeakDb = std::stod(match[1]);
    }
    return reference;
}

TestMediaFolder& Media() {
    static TestMediaFolder folder;
    return folder;
}

// Inputs of 20 seconds at 44.1 kHz stereo, each made once.
std::string Input(const std::string& name, const std::string& source) {
    const std::string path = Media().File(name + ".wav");
    if (!std::ifstream(path)) {
        if (!TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i", source, "-t", "20", "-ar", "44100",
                                      "-ac", "2", "-c:a", "pcm_s16le", path})) {
            throw std::runtime_error("cannot make " + path);
        }
    }
    return path;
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
    return Input("dynamic", "aevalsrc=0.05*sin(2*PI*330*t)+0.9*lt(mod(t\\,1)\\,0.0005):s=44100");
}

struct LoudnessCase {
    const char* name;
    std::string (*input)();
    const char* type;
    int target;
    // The ceiling binds: the output stays below the target, and the engine says so.
    bool limited;
    friend void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.name; }
};

class LoudnessTest : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(LoudnessTest, ReachesTheTargetUnderTheCeiling) {
    const LoudnessCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    std::vector<std::string> arguments = ProfileArguments(c.input(), c.type, folder);
    arguments.insert(arguments.end() - 2,
                     {"-loudness", std::to_string(c.target), "-truepeak", "-1"});
    const EngineRun::Result run = EngineRun::Run(arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const Reference measured = Measure(folder + "/converted" + c.type);
    ASSERT_FALSE(std::isnan(measured.IntegratedLufs)) << "the ffmpeg tool could not measure";
    EXPECT_LE(measured.TruePeakDb, -1 + 0.1) << run.Output;
    const bool saysLimited =
        run.Output.find("limited by the true-peak ceiling") != std::string::npos;
    EXPECT_EQ(saysLimited, c.limited) << run.Output;
    if (c.limited) {
        EXPECT_LT(measured.IntegratedLufs, c.target - 0.5) << run.Output;
        EXPECT_GT(measured.TruePeakDb, -1 - 0.5) << "the ceiling was not reached: " << run.Output;
    } else {
        EXPECT_NEAR(measured.IntegratedLufs, c.target, 0.5) << run.Output;
    }
    std::printf("[ loudness ] %s: target %d LUFS, measured %.1f LUFS, true peak %.1f dBTP\n",
                c.name, c.target, measured.IntegratedLufs, measured.TruePeakDb);
    const auto time = TimeValues(run.Output);
    ASSERT_GE(time.size(), 1u);
    for (size_t i = 1; i < time.size(); ++i) {
        EXPECT_GE(time[i], time[i - 1]) << "progress went back across the passes";
    }
    EXPECT_NEAR(time.back(), 20.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoudnessTest,
    ::testing::Values(LoudnessCase{"QuietSpeechToFlac", QuietSpeech, ".flac", -16, false},
                      LoudnessCase{"QuietSpeechToMp3", QuietSpeech, ".mp3", -23, false},
                      LoudnessCase{"LoudClippedToFlac", LoudClipped, ".flac", -14, false},
                      LoudnessCase{"LoudClippedToMp3", LoudClipped, ".mp3", -18, false},
                      LoudnessCase{"DynamicToFlac", Dynamic, ".flac", -14, true},
                      LoudnessCase{"DynamicToOpus", Dynamic, ".opus", -16, true}),
    CaseName());

TEST(LoudnessOptionsTest, TargetsOutsideTheRangeFailAtOnce) {
    const std::string folder = EngineSources::NewOutputFolder();
    for (const char* target : {"-80", "0", "-1e3", "loud"}) {
        const auto run = EngineRun::Run({"-i", EngineSources::Get(SourceKind::Wav), "-loudness",
                                         target, "-y", folder + "/out.flac"});
        EXPECT_NE(run.ExitCode, 0) << target;
        EXPECT_NE(run.Output.find("-loudness needs"), std::string::npos) << run.Output;
    }
}

} // namespace

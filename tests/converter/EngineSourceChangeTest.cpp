#include "tempoutputs/TempOutputFiles.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/converter/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kReason[] = "the source changed or was cut short while converting";

// What happens to the source while the engine, held still for the moment, is converting it.
struct ChangeCase {
    const char* name;
    std::function<void(const std::string& source)> change;
    // Options after the input, before -y.
    std::vector<std::string> options;
    // KESTRUNE_ENGINE_SPLIT: "0" one piece, "1" two parts.
    const char* split;
    bool fails;
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

void CutTo(const std::string& path, double fraction) {
    const auto size = fs::file_size(path);
    fs::resize_file(path, std::uintmax_t(double(size) * fraction));
}

void Append(const std::string& path, size_t bytes) {
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(bytes, '\0');
}

void Touch(const std::string& path) {
    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class SourceChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SourceChangeTest, FailsOnlyWhenTheSourceWasCutShort) {
    const ChangeCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string source = folder + "/source.flac";
    fs::copy_file(EngineSources::Get(SourceKind::LongFlac), source);
    const std::string output = folder + "/converted.mp3";
    std::vector<std::string> arguments{"-i", source, "-vn"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"-y", output});

    setenv("KESTRUNE_ENGINE_SPLIT", c.split, 1);
    EngineRun engine(arguments);
    unsetenv("KESTRUNE_ENGINE_SPLIT");
    ASSERT_TRUE(engine.WaitForOutput("time=")) << "the engine ended before it made progress";
    // Held still, so the change comes long before it could have read the whole source.
    engine.SendSignal(SIGSTOP);
    c.change(source);
    engine.SendSignal(SIGCONT);
    const auto result = engine.Finish();

    if (c.fails) {
        EXPECT_EQ(result.ExitCode, 1) << result.Output;
        EXPECT_NE(result.Output.find(std::string("Error: ") + kReason), std::string::npos)
            << result.Output;
        EXPECT_FALSE(fs::exists(output));
    } else {
        EXPECT_EQ(result.ExitCode, 0) << result.Output;
        EXPECT_TRUE(fs::exists(output));
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(IsTempOutputName(entry.path().filename().string())) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceChangeTest,
    ::testing::Values(
        ChangeCase{"CutInOnePiece", [](const std::string& s) { CutTo(s, 0.4); }, {}, "0", true},
        ChangeCase{"CutInTwoParts", [](const std::string& s) { CutTo(s, 0.4); }, {}, "1", true},
        ChangeCase{"CutWithinTheAskedWindow",
                   [](const std::string& s) { CutTo(s, 0.4); },
                   {"-ss", "10", "-t", "400"},
                   "0",
                   true},
        // The cut comes after the asked window ends: everything asked for is there.
        ChangeCase{"CutAfterTheAskedWindow",
                   [](const std::string& s) { CutTo(s, 0.5); },
                   {"-t", "30"},
                   "0",
                   false},
        ChangeCase{"Grown", [](const std::string& s) { Append(s, 1 << 20); }, {}, "0", false},
        ChangeCase{"Touched", [](const std::string& s) { Touch(s); }, {}, "0", false}),
    CaseName());

// Containers whose length is an estimate, or more than the file holds from the start, still
// convert what they hold: no change happened while converting.
struct EstimateCase {
    const char* name;
    // ffmpeg arguments that make the file from the tone; empty for a built-in source.
    std::vector<std::string> make;
    const char* fileName;
    SourceKind builtIn;
    friend void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }
};

class EstimatedLengthTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimatedLengthTest, ConvertsWithoutAFalseFailure) {
    const EstimateCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    std::string source = EngineSources::Get(c.builtIn);
    if (!c.make.empty()) {
        source = folder + "/" + c.fileName;
        std::vector<std::string> words{"-i", EngineSources::Get(SourceKind::Wav)};
        words.insert(words.end(), c.make.begin(), c.make.end());
        words.push_back(source);
        ASSERT_TRUE(TestMediaFolder::Ffmpeg(words)) << "cannot make " << c.fileName;
    }
    const auto run = EngineRun::Run({"-i", source, "-vn", "-y", folder + "/out.mp3"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EstimatedLengthTest,
    ::testing::Values(
        EstimateCase{"VbrMp3WithoutHeader",
                     {"-c:a", "libmp3lame", "-q:a", "6", "-write_xing", "0"},
                     "vbr.mp3",
                     SourceKind::Wav},
        EstimateCase{"AdtsAac", {"-c:a", "aac", "-b:a", "96k"}, "stream.aac", SourceKind::Wav},
        EstimateCase{"MpegTransportStream", {"-c:a", "mp2"}, "stream.ts", SourceKind::Wav},
        EstimateCase{"OpusInWebm", {"-c:a", "libopus"}, "voice.webm", SourceKind::Wav},
        EstimateCase{"Mp3InAvi", {"-c:a", "libmp3lame"}, "clip.avi", SourceKind::Wav},
        EstimateCase{"Flac", {}, "", SourceKind::Flac},
        EstimateCase{"Video", {}, "", SourceKind::Video}),
    CaseName());

// A file that holds clearly less than its header says from the start (a download or copy cut
// short, a file still being copied) fails as cut short, unless a short source is accepted;
// then what it holds is converted.
struct CutCase {
    const char* name;
    SourceKind kind;
    const char* fileName;
    double keep;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutBeforeTheStartTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBeforeTheStartTest, FailsAsCutShortUnlessAccepted) {
    const CutCase& c = GetParam();
    const std::string folder = EngineSources::NewOutputFolder();
    const std::string source = folder + "/" + c.fileName;
    fs::copy_file(EngineSources::Get(c.kind), source);
    CutTo(source, c.keep);
    const auto strict = EngineRun::Run({"-i", source, "-vn", "-y", folder + "/out.mp3"});
    EXPECT_EQ(strict.ExitCode, 1) << strict.Output;
    EXPECT_NE(strict.Output.find("Error: the source is cut short: it holds"), std::string::npos)
        << strict.Output;
    EXPECT_FALSE(fs::exists(folder + "/out.mp3"));
    const auto accepted =
        EngineRun::Run({"-i", source, "-vn", "-accept-short", "-y", folder + "/out.mp3"});
    EXPECT_EQ(accepted.ExitCode, 0) << accepted.Output;
    EXPECT_TRUE(fs::exists(folder + "/out.mp3"));
}

INSTANTIATE_TEST_SUITE_P(Table, CutBeforeTheStartTest,
                         ::testing::Values(CutCase{"Wav", SourceKind::Wav, "cut.wav", 0.5},
                                           CutCase{"Flac", SourceKind::Flac, "cut.flac", 0.3}),
                         CaseName());

} // namespace

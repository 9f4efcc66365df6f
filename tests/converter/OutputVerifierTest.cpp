/*
 * Converts a generated three-second tone to each output format with ffmpeg at 44.1 kHz. It then
 * damages the file, or misstates the sample count the verifier should expect, and checks that
 * VerifyOutput passes only whole outputs that match. A failure's message must start with a fixed
 * phrase. A separate test checks the environment switch that turns verification off.
 */
#include "converter/verify/OutputVerifier.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

// kSeconds * kRate gives the 132300 samples the verifier is told to expect.
constexpr double kSeconds = 3.0;
constexpr int kRate = 44100;

// The Claims values leave the file intact and change only the expected sample count; the others
// change the file's bytes.
enum class Damage {
    None,
    CutInHalf,
    LastSamplesCut,
    ClaimsTwiceTheSamples,
    ClaimsHalfTheSamples,
    Emptied,
    TextInstead
};

struct VerifyCase {
    const char* name;
    const char* extension;
    Damage damage;
    // The verdict VerifyOutput must return for this case.
    bool passes;

    friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class OutputVerifierTest : public ::testing::TestWithParam<VerifyCase> {
protected:
    TestMediaFolder m_media;
};

TEST_P(OutputVerifierTest, PassesWholeOutputsOnly) {
    const VerifyCase& c = GetParam();
    const std::string tone = m_media.File("tone.wav");
    TestMediaFolder::WriteTone(tone, kSeconds);
    const std::string output = m_media.File(std::string("out.") + c.extension);
    ASSERT_TRUE(TestMediaFolder::Ffmpeg({"-i", tone, "-ar", std::to_string(kRate), output}));
    const auto size = std::filesystem::file_size(output);
    switch (c.damage) {
    case Damage::CutInHalf:
        std::filesystem::resize_file(output, size / 2);
        break;
    case Damage::LastSamplesCut:
        // A thousand 16-bit stereo sample frames.
        std::filesystem::resize_file(output, size - 4000);
        break;
    case Damage::Emptied:
        std::filesystem::resize_file(output, 0);
        break;
    case Damage::TextInstead:
        // Truncating and writing text leaves a file with no audio that any decoder could find.
        std::ofstream(output, std::ios::trunc) << "not audio at all\n";
        break;
    case Damage::None:
    case Damage::ClaimsTwiceTheSamples:
    case Damage::ClaimsHalfTheSamples:
        break;
    }
    ExpectedOutput expected;
    // 3.0 * 44100 = 132300, doubled to 264600 or halved to 66150 for the Claims cases.
    expected.EncodedSamples = static_cast<int64_t>(kSeconds * kRate);
    if (c.damage == Damage::ClaimsTwiceTheSamples) {
        expected.EncodedSamples *= 2;
    } else if (c.damage == Damage::ClaimsHalfTheSamples) {
        expected.EncodedSamples /= 2;
    }
    expected.SampleRate = kRate;
    // PCM must come back to the sample; the others get room for the largest priming and frame
    // of the six encoders.
    const bool pcm = std::string(c.extension) == "wav";
    // Zero allows no slack, so a WAV output must match to the sample.
    expected.FrameSize = pcm ? 0 : 2048;
    expected.InitialPadding = pcm ? 0 : 2048;

    // VerifyOutput reads through an open descriptor, and the test closes it after the call.
    const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string error;
    const bool passed = VerifyOutput(fd, output, expected, error);
    ::close(fd);
    EXPECT_EQ(passed, c.passes) << error;
    if (!passed) {
        // rfind with position 0 succeeds only at the start, so this checks the message's prefix.
        EXPECT_EQ(error.rfind("the output failed verification: ", 0), 0u) << error;
    }
}

// Misstated counts are tried on MP3 and WAV, and cutting the last samples only on WAV.
INSTANTIATE_TEST_SUITE_P(
    Formats, OutputVerifierTest,
    ::testing::Values(VerifyCase{"Mp3Whole", "mp3", Damage::None, true},
                      VerifyCase{"Mp3Cut", "mp3", Damage::CutInHalf, false},
                      VerifyCase{"Mp3Short", "mp3", Damage::ClaimsTwiceTheSamples, false},
                      VerifyCase{"OggWhole", "ogg", Damage::None, true},
                      VerifyCase{"OggCut", "ogg", Damage::CutInHalf, false},
                      VerifyCase{"AacWhole", "aac", Damage::None, true},
                      VerifyCase{"AacCut", "aac", Damage::CutInHalf, false},
                      VerifyCase{"Ac3Whole", "ac3", Damage::None, true},
                      VerifyCase{"Ac3Cut", "ac3", Damage::CutInHalf, false},
                      VerifyCase{"WmaWhole", "wma", Damage::None, true},
                      VerifyCase{"WmaCut", "wma", Damage::CutInHalf, false},
                      VerifyCase{"WavWhole", "wav", Damage::None, true},
                      VerifyCase{"WavCut", "wav", Damage::CutInHalf, false},
                      VerifyCase{"WavShort", "wav", Damage::ClaimsTwiceTheSamples, false},
                      VerifyCase{"WavLong", "wav", Damage::ClaimsHalfTheSamples, false},
                      VerifyCase{"WavLastSamplesCut", "wav", Damage::LastSamplesCut, false},
                      VerifyCase{"Emptied", "mp3", Damage::Emptied, false},
                      VerifyCase{"TextInstead", "mp3", Damage::TextInstead, false}),
    CaseName());

// Unset or "1" leaves verification on, and only "0" turns it off. The variable is unset again at
// the end so later tests see the default.
TEST(OutputVerification, OnlyZeroTurnsItOff) {
    ::unsetenv("KESTRUNE_ENGINE_VERIFY");
    EXPECT_TRUE(OutputVerificationEnabled());
    ::setenv("KESTRUNE_ENGINE_VERIFY", "1", 1);
    EXPECT_TRUE(OutputVerificationEnabled());
    ::setenv("KESTRUNE_ENGINE_VERIFY", "0", 1);
    EXPECT_FALSE(OutputVerificationEnabled());
    ::unsetenv("KESTRUNE_ENGINE_VERIFY");
}

} // namespace

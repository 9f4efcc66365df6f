#include "PacketVerifier.h"
#include "AvHandles.h"
#include "MediaInput.h"
#include "TableCase.h"
#include "TestMediaFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSeconds = 3.0;
constexpr int kRate = 48000;

enum class Fault {
    None,
    // The file on disk changes after it was written: one byte in its middle, or its second half.
    ByteFlipped,
    CutInHalf,
    // A packet that was written but does not decode.
    GarbagePacket,
    ClaimsTwiceTheSamples,
};

struct PacketCase {
    const char* name;
    const char* extension;
    const char* codec;
    Fault fault;
    bool passes;
    // The start of the reason for a failure, after the common prefix.
    const char* reason;

    friend void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }
};

class PacketVerifierTest : public ::testing::TestWithParam<PacketCase> {
protected:
    TestMediaFolder m_media;
};

void Damage(const std::string& path, Fault fault) {
    const auto size = std::filesystem::file_size(path);
    if (fault == Fault::CutInHalf) {
        std::filesystem::resize_file(path, size / 2);
    } else if (fault == Fault::ByteFlipped) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(std::streamoff(size / 2));
        const char byte = char(file.get() ^ 0x5a);
        file.seekp(std::streamoff(size / 2));
        file.put(byte);
    }
}

// The packets of a file made by the ffmpeg tool stand in for those an encoder handed the
// muxer: the verifier is given each, as the muxer would, then the file itself.
TEST_P(PacketVerifierTest, PassesOnlyWhatWasWrittenAndDecodes) {
    const PacketCase& c = GetParam();
    const std::string tone = m_media.File("tone.wav");
    TestMediaFolder::WriteTone(tone, kSeconds);
    const std::string output = m_media.File(std::string("out.") + c.extension);
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(
        {"-i", tone, "-ar", std::to_string(kRate), "-c:a", c.codec, output}));

    std::string error;
    const std::unique_ptr<MediaInput> written = MediaInput::OpenFile(output, error);
    ASSERT_TRUE(written) << error;
    const CodecContextPtr encoder(avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(encoder);
    ASSERT_GE(avcodec_parameters_to_context(encoder.get(), written->AudioStream()->codecpar), 0);
    encoder->time_base = written->AudioStream()->time_base;
    const std::unique_ptr<PacketVerifier> verifier = PacketVerifier::Start(*encoder, error);
    ASSERT_TRUE(verifier) << error;
    const PacketPtr packet(av_packet_alloc());
    while (av_read_frame(written->Format(), packet.get()) >= 0) {
        if (packet->stream_index == written->AudioStreamIndex()) {
            ASSERT_TRUE(verifier->Add(*packet));
        }
        av_packet_unref(packet.get());
    }
    if (c.fault == Fault::GarbagePacket) {
        std::vector<uint8_t> garbage(417 + AV_INPUT_BUFFER_PADDING_SIZE, 0x33);
        ASSERT_GE(av_new_packet(packet.get(), 417), 0);
        std::copy(garbage.begin(), garbage.begin() + 417, packet->data);
        ASSERT_TRUE(verifier->Add(*packet));
        av_packet_unref(packet.get());
    }
    Damage(output, c.fault);

    ExpectedOutput expected;
    expected.EncodedSamples = static_cast<int64_t>(kSeconds * kRate);
    if (c.fault == Fault::ClaimsTwiceTheSamples) {
        expected.EncodedSamples *= 2;
    }
    expected.SampleRate = kRate;
    // Room for the largest priming and frame of these encoders.
    expected.FrameSize = 4608;
    expected.InitialPadding = 2048;
    const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const bool passed = verifier->Confirm(fd, output, expected, error);
    ::close(fd);
    EXPECT_EQ(passed, c.passes) << error;
    if (!c.passes) {
        EXPECT_EQ(error.rfind(kVerificationFailed + c.reason, 0), 0u) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PacketVerifierTest,
    ::testing::Values(
        PacketCase{"FlacWhole", "flac", "flac", Fault::None, true, ""},
        PacketCase{"FlacByteFlipped", "flac", "flac", Fault::ByteFlipped, false,
                   "its packets read back other"},
        PacketCase{"FlacCut", "flac", "flac", Fault::CutInHalf, false, "it reads back"},
        PacketCase{"FlacGarbage", "flac", "flac", Fault::GarbagePacket, false,
                   "a packet does not decode"},
        PacketCase{"FlacShort", "flac", "flac", Fault::ClaimsTwiceTheSamples, false,
                   "it decodes to"},
        PacketCase{"AlacWhole", "m4a", "alac", Fault::None, true, ""},
        PacketCase{"AlacByteFlipped", "m4a", "alac", Fault::ByteFlipped, false,
                   "its packets read back other"},
        PacketCase{"AacM4aWhole", "m4a", "aac", Fault::None, true, ""},
        PacketCase{"AacM4aCut", "m4a", "aac", Fault::CutInHalf, false, "it cannot be read back"},
        PacketCase{"OpusWhole", "opus", "libopus", Fault::None, true, ""},
        PacketCase{"OpusCut", "opus", "libopus", Fault::CutInHalf, false, "it reads back"},
        PacketCase{"Mp3Whole", "mp3", "libmp3lame", Fault::None, true, ""},
        PacketCase{"Mp3ByteFlipped", "mp3", "libmp3lame", Fault::ByteFlipped, false,
                   "its packets read back other"},
        PacketCase{"Mp3Garbage", "mp3", "libmp3lame", Fault::GarbagePacket, false,
                   "a packet does not decode"},
        PacketCase{"OggWhole", "ogg", "libvorbis", Fault::None, true, ""},
        PacketCase{"WmaWhole", "wma", "wmav2", Fault::None, true, ""},
        PacketCase{"Ac3Whole", "ac3", "ac3", Fault::None, true, ""}),
    CaseName());

} // namespace

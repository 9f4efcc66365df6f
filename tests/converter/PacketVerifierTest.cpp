#include "converter/verify/PacketVerifier.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/AvHandles.h"
#include "converter/input/MediaInput.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kToneSeconds = 3.0;
constexpr int kToneRate = 48000;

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

// A file's packets, as an encoder would have handed them to the muxer, and its decoder's
// parameters.
struct EncodedStream {
    CodecContextPtr Encoder;
    std::vector<PacketPtr> Packets;
};

EncodedStream ReadEncoded(const std::string& path) {
    EncodedStream stream;
    std::string error;
    const std::unique_ptr<MediaInput> input = MediaInput::OpenFile(path, error);
    EXPECT_TRUE(input) << error;
    stream.Encoder.reset(avcodec_alloc_context3(nullptr));
    if (!input || !stream.Encoder ||
        avcodec_parameters_to_context(stream.Encoder.get(), input->AudioStream()->codecpar) < 0) {
        ADD_FAILURE() << "cannot read " << path;
        return stream;
    }
    stream.Encoder->time_base = input->AudioStream()->time_base;
    for (PacketPtr packet = MakePacket(); av_read_frame(input->Format(), packet.get()) >= 0;
         packet = MakePacket()) {
        if (packet->stream_index == input->AudioStreamIndex()) {
            stream.Packets.push_back(std::move(packet));
        }
    }
    return stream;
}

// The packets of a file made by the ffmpeg tool stand in for those an encoder handed the
// muxer: the verifier is given each, as the muxer would, then the file itself.
TEST_P(PacketVerifierTest, PassesOnlyWhatWasWrittenAndDecodes) {
    const PacketCase& c = GetParam();
    const std::string tone = m_media.File("tone.wav");
    TestMediaFolder::WriteTone(tone, kToneSeconds);
    const std::string output = m_media.File(std::string("out.") + c.extension);
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(
        {"-i", tone, "-ar", std::to_string(kToneRate), "-c:a", c.codec, output}));

    const EncodedStream written = ReadEncoded(output);
    ASSERT_TRUE(written.Encoder);
    std::string error;
    const std::unique_ptr<PacketVerifier> verifier =
        PacketVerifier::Start(*written.Encoder, std::nullopt, error);
    ASSERT_TRUE(verifier) << error;
    for (const PacketPtr& packet : written.Packets) {
        ASSERT_TRUE(verifier->Add(*packet));
    }
    const PacketPtr packet(av_packet_alloc());
    if (c.fault == Fault::GarbagePacket) {
        std::vector<uint8_t> garbage(417 + AV_INPUT_BUFFER_PADDING_SIZE, 0x33);
        ASSERT_GE(av_new_packet(packet.get(), 417), 0);
        std::copy(garbage.begin(), garbage.begin() + 417, packet->data);
        ASSERT_TRUE(verifier->Add(*packet));
        av_packet_unref(packet.get());
    }
    Damage(output, c.fault);

    ExpectedOutput expected;
    expected.EncodedSamples = static_cast<int64_t>(kToneSeconds * kToneRate);
    if (c.fault == Fault::ClaimsTwiceTheSamples) {
        expected.EncodedSamples *= 2;
    }
    expected.SampleRate = kToneRate;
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

// What one decoder, from the first packet to the last, makes of them.
int64_t DecodedInOnePiece(const EncodedStream& stream) {
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    std::string error;
    if (!parameters ||
        avcodec_parameters_from_context(parameters.get(), stream.Encoder.get()) < 0) {
        ADD_FAILURE() << "out of memory";
        return -1;
    }
    const std::unique_ptr<AudioDecoder> decoder =
        AudioDecoder::Open(*parameters, stream.Encoder->time_base, error);
    const FramePtr frame = MakeFrame();
    if (!decoder || !frame) {
        ADD_FAILURE() << error;
        return -1;
    }
    int64_t samples = 0;
    int failure = 0;
    for (const PacketPtr& packet : stream.Packets) {
        EXPECT_TRUE(DecodeCounting(*decoder, *frame, packet.get(), samples, failure));
    }
    EXPECT_TRUE(DecodeCounting(*decoder, *frame, nullptr, samples, failure));
    return samples;
}

enum class ApartFault {
    None,
    // A packet that does not decode, numbered from the join: early in the output's own share,
    // just after the join (still decoded in the output's order), or among those the run's
    // decoder counts.
    GarbageEarly,
    GarbageAfterJoin,
    GarbageInRun,
    // In the run's packets before the join, which are not written: the run's decoder only
    // warms up on them, and the output is whole.
    GarbageInRunBeforeJoin,
    // The run is said to join one packet off from where it does.
    JoinedOneOff,
};

struct ApartCase {
    const char* name;
    const char* extension;
    const char* codec;
    ApartFault fault;
    // The start of the reason for a failure, after the common prefix; null when it passes.
    const char* reason;

    friend void PrintTo(const ApartCase& c, std::ostream* os) { *os << c.name; }
};

class PacketVerifierApartTest : public ::testing::TestWithParam<ApartCase> {
protected:
    TestMediaFolder m_media;
};

// The output's later packets, made apart as a run that starts before the join (as a split's
// second part does) and decoded as they are made, while the earlier ones are decoded in the
// output's order: every written packet is still decoded, and the length is exactly what one
// decoder makes of the whole output (the test allows no priming and no frame of difference).
TEST_P(PacketVerifierApartTest, DecodesARunMadeApartToExactlyTheSameLength) {
    const ApartCase& c = GetParam();
    const std::string tone = m_media.File("tone.wav");
    TestMediaFolder::WriteTone(tone, 20.0);
    const std::string output = m_media.File(std::string("out.") + c.extension);
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(
        {"-i", tone, "-ar", std::to_string(kToneRate), "-c:a", c.codec, output}));
    EncodedStream stream = ReadEncoded(output);
    ASSERT_TRUE(stream.Encoder);
    const auto total = int64_t(stream.Packets.size());
    ASSERT_GE(total, 3 * PacketVerifier::kLeadIn);
    const int64_t whole = DecodedInOnePiece(stream);
    ASSERT_GT(whole, 0);

    // Where the run joins, and how many of its packets come before that.
    struct Join {
        int64_t at;
        int64_t before;
    };
    const std::vector<Join> joins = c.fault == ApartFault::None
                                        ? std::vector<Join>{{0, 0},
                                                            {total / 2, 0},
                                                            {total / 2, 30},
                                                            {total - PacketVerifier::kLeadIn, 30}}
                                        : std::vector<Join>{{total / 2, 30}};
    PacketPtr garbage = MakePacket();
    ASSERT_GE(av_new_packet(garbage.get(), 417), 0);
    std::fill_n(garbage->data, 417, uint8_t(0x33));
    for (const Join join : joins) {
        SCOPED_TRACE("joined at " + std::to_string(join.at) + " of " + std::to_string(total) +
                     ", " + std::to_string(join.before) + " made before");
        std::vector<const AVPacket*> written;
        for (const PacketPtr& packet : stream.Packets) {
            written.push_back(packet.get());
        }
        const int64_t runStart = join.at - join.before;
        std::vector<const AVPacket*> run(written.begin() + runStart, written.end());
        switch (c.fault) {
        case ApartFault::GarbageEarly:
            written[5] = garbage.get();
            break;
        case ApartFault::GarbageAfterJoin:
            written[size_t(join.at + 10)] = run[size_t(join.before + 10)] = garbage.get();
            break;
        case ApartFault::GarbageInRun: {
            const int64_t at = join.at + PacketVerifier::kLeadIn + 10;
            written[size_t(at)] = run[size_t(at - runStart)] = garbage.get();
            break;
        }
        case ApartFault::GarbageInRunBeforeJoin:
            run[5] = garbage.get();
            break;
        default:
            break;
        }

        std::string error;
        const std::unique_ptr<PacketVerifier> verifier =
            PacketVerifier::Start(*stream.Encoder, std::nullopt, error);
        ASSERT_TRUE(verifier) << error;
        // The run is made on a thread of its own while the output's first packets are written.
        std::jthread maker([&] {
            for (const AVPacket* packet : run) {
                ASSERT_TRUE(verifier->AddApart(*packet));
            }
        });
        for (int64_t i = 0; i < join.at; ++i) {
            ASSERT_TRUE(verifier->Add(*written[size_t(i)]));
        }
        maker.join();
        verifier->JoinApart(join.at, join.before + (c.fault == ApartFault::JoinedOneOff));
        for (size_t i = size_t(join.at); i < written.size(); ++i) {
            ASSERT_TRUE(verifier->Add(*written[i]));
        }

        ExpectedOutput expected;
        expected.EncodedSamples = whole;
        expected.SampleRate = kToneRate;
        const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const bool passed = verifier->Confirm(fd, output, expected, error);
        ::close(fd);
        if (!c.reason) {
            EXPECT_TRUE(passed) << error;
        } else {
            EXPECT_FALSE(passed);
            EXPECT_EQ(error.rfind(kVerificationFailed + c.reason, 0), 0u) << error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PacketVerifierApartTest,
    ::testing::Values(ApartCase{"Mp3", "mp3", "libmp3lame", ApartFault::None, nullptr},
                      ApartCase{"Wma", "wma", "wmav2", ApartFault::None, nullptr},
                      ApartCase{"Vorbis", "ogg", "libvorbis", ApartFault::None, nullptr},
                      ApartCase{"Opus", "opus", "libopus", ApartFault::None, nullptr},
                      ApartCase{"Flac", "flac", "flac", ApartFault::None, nullptr},
                      ApartCase{"AacM4a", "m4a", "aac", ApartFault::None, nullptr},
                      ApartCase{"Mp3GarbageEarly", "mp3", "libmp3lame", ApartFault::GarbageEarly,
                                "a packet does not decode"},
                      ApartCase{"Mp3GarbageAfterJoin", "mp3", "libmp3lame",
                                ApartFault::GarbageAfterJoin, "a packet does not decode"},
                      ApartCase{"Mp3GarbageInRun", "mp3", "libmp3lame", ApartFault::GarbageInRun,
                                "a packet does not decode"},
                      ApartCase{"Mp3GarbageInRunBeforeJoin", "mp3", "libmp3lame",
                                ApartFault::GarbageInRunBeforeJoin, nullptr},
                      ApartCase{"Mp3JoinedOneOff", "mp3", "libmp3lame", ApartFault::JoinedOneOff,
                                "the packets decoded apart are not"}),
    CaseName());

} // namespace

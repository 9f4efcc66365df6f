#include "PacketVerifier.h"
#include "AudioDecoder.h"
#include "AvHandles.h"
#include "MediaInput.h"
#include "TableCase.h"
#include "TestMediaFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>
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

enum class RestFault {
    None,
    // A packet that does not decode, numbered from the share: early in the verifier's own
    // share, in the lead-in the rest's decoder only warms up on, or among the packets it counts.
    GarbageEarly,
    GarbageInLeadIn,
    GarbageInRest,
    // The rest is handed from one packet too late.
    HandedFromTheWrongPacket,
    Stopped,
};

struct RestCase {
    const char* name;
    const char* extension;
    const char* codec;
    RestFault fault;
    // The start of the reason for a failure, after the common prefix; null when it passes.
    const char* reason;

    friend void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }
};

class PacketVerifierRestTest : public ::testing::TestWithParam<RestCase> {
protected:
    TestMediaFolder m_media;
};

// Split between two decoders, every packet is still decoded once, and the length decoded is
// exactly what one decoder makes of the whole: the test allows no priming and no frame of
// difference. The shares range from the first the rest can start at to the very end.
TEST_P(PacketVerifierRestTest, DecodesTheRestApartToExactlyTheSameLength) {
    const RestCase& c = GetParam();
    const std::string tone = m_media.File("tone.wav");
    TestMediaFolder::WriteTone(tone, 20.0);
    const std::string output = m_media.File(std::string("out.") + c.extension);
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(
        {"-i", tone, "-ar", std::to_string(kRate), "-c:a", c.codec, output}));
    EncodedStream stream = ReadEncoded(output);
    ASSERT_TRUE(stream.Encoder);
    const auto total = int64_t(stream.Packets.size());
    ASSERT_GE(total, 3 * PacketVerifier::kLeadIn);
    const int64_t whole = DecodedInOnePiece(stream);
    ASSERT_GT(whole, 0);

    const std::vector<int64_t> shares =
        c.fault == RestFault::None
            ? std::vector<int64_t>{PacketVerifier::kLeadIn, PacketVerifier::kLeadIn + 1, total / 2,
                                   total - 1, total}
            : std::vector<int64_t>{total / 2};
    for (const int64_t share : shares) {
        SCOPED_TRACE("share " + std::to_string(share) + " of " + std::to_string(total));
        std::vector<const AVPacket*> written;
        for (const PacketPtr& packet : stream.Packets) {
            written.push_back(packet.get());
        }
        PacketPtr garbage = MakePacket();
        ASSERT_GE(av_new_packet(garbage.get(), 417), 0);
        std::fill_n(garbage->data, 417, uint8_t(0x33));
        const int64_t damaged = c.fault == RestFault::GarbageEarly      ? 5
                                : c.fault == RestFault::GarbageInLeadIn ? share - 10
                                : c.fault == RestFault::GarbageInRest   ? share + 10
                                                                        : -1;
        if (damaged >= 0) {
            written[size_t(damaged)] = garbage.get();
        }

        std::string error;
        const std::unique_ptr<PacketVerifier> verifier =
            PacketVerifier::Start(*stream.Encoder, error);
        ASSERT_TRUE(verifier) << error;
        verifier->LeaveRestFrom(share);
        const int64_t restFrom =
            share - PacketVerifier::kLeadIn + (c.fault == RestFault::HandedFromTheWrongPacket);
        std::jthread rest([&](const std::stop_token& stop) {
            verifier->DecodeRest(
                [&](const PacketVerifier::PacketSink& sink, std::string& readError) {
                    for (size_t i = size_t(restFrom); i < written.size(); ++i) {
                        PacketPtr copy(av_packet_clone(written[i]));
                        if (!copy || !sink(*copy, readError)) {
                            return false;
                        }
                    }
                    return true;
                },
                stop);
        });
        if (c.fault == RestFault::Stopped) {
            rest.request_stop();
        }
        for (const AVPacket* packet : written) {
            ASSERT_TRUE(verifier->Add(*packet));
        }
        rest.join();

        ExpectedOutput expected;
        expected.EncodedSamples = whole;
        expected.SampleRate = kRate;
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
    Formats, PacketVerifierRestTest,
    ::testing::Values(RestCase{"Mp3", "mp3", "libmp3lame", RestFault::None, nullptr},
                      RestCase{"Wma", "wma", "wmav2", RestFault::None, nullptr},
                      RestCase{"Vorbis", "ogg", "libvorbis", RestFault::None, nullptr},
                      RestCase{"Opus", "opus", "libopus", RestFault::None, nullptr},
                      RestCase{"Flac", "flac", "flac", RestFault::None, nullptr},
                      RestCase{"AacM4a", "m4a", "aac", RestFault::None, nullptr},
                      RestCase{"Mp3GarbageEarly", "mp3", "libmp3lame", RestFault::GarbageEarly,
                               "a packet does not decode"},
                      RestCase{"Mp3GarbageInLeadIn", "mp3", "libmp3lame",
                               RestFault::GarbageInLeadIn, "a packet does not decode"},
                      RestCase{"Mp3GarbageInRest", "mp3", "libmp3lame", RestFault::GarbageInRest,
                               "a packet does not decode"},
                      RestCase{"Mp3HandedFromTheWrongPacket", "mp3", "libmp3lame",
                               RestFault::HandedFromTheWrongPacket,
                               "the packets decoded apart are not"},
                      RestCase{"Mp3Stopped", "mp3", "libmp3lame", RestFault::Stopped,
                               "it was not decoded to the end"}),
    CaseName());

} // namespace

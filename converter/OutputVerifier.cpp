#include "OutputVerifier.h"

#include "AudioDecoder.h"
#include "AvError.h"
#include "AvHandles.h"
#include "MediaInput.h"

#include <cstdlib>
#include <cstring>

namespace {

const std::string kPrefix = "the output failed verification: ";

// Drains every frame the decoder has ready, counting samples; false on a decode error.
bool ReceiveAll(AudioDecoder& decoder, AVFrame& frame, int64_t& samples, int& error) {
    for (;;) {
        const int result = decoder.ReceiveFrame(&frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            error = result;
            return false;
        }
        samples += frame.nb_samples;
        av_frame_unref(&frame);
    }
}

} // namespace

int64_t AllowedLengthDifference(const ExpectedOutput& expected) {
    return int64_t(expected.InitialPadding) + expected.FrameSize;
}

bool OutputVerificationEnabled() {
    const char* value = std::getenv("KESTRUNE_ENGINE_VERIFY");
    return !value || std::strcmp(value, "0") != 0;
}

bool VerifyOutput(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                  std::string& error) {
    std::string reason;
    const std::unique_ptr<MediaInput> output = MediaInput::OpenDescriptor(fd, pathHint, reason);
    if (!output) {
        error = kPrefix + "it cannot be read back (" + reason + ")";
        return false;
    }
    const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(output->AudioStream(), reason);
    if (!decoder) {
        error = kPrefix + reason;
        return false;
    }
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame = MakeFrame();
    if (!packet || !frame) {
        error = "out of memory";
        return false;
    }
    int64_t samples = 0;
    int failure = 0;
    for (;;) {
        const int read = av_read_frame(output->Format(), packet.get());
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            error = kPrefix + "reading it back failed: " + AvErrorText(read);
            return false;
        }
        if (packet->stream_index != output->AudioStreamIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = decoder->SendPacket(packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            failure = sent;
        }
        if (failure != 0 || !ReceiveAll(*decoder, *frame, samples, failure)) {
            error = kPrefix + "a packet does not decode (" + AvErrorText(failure) + ")";
            return false;
        }
    }
    decoder->SendPacket(nullptr);
    if (!ReceiveAll(*decoder, *frame, samples, failure)) {
        error = kPrefix + "its end does not decode (" + AvErrorText(failure) + ")";
        return false;
    }
    const int rate = decoder->Context()->sample_rate;
    if (rate > 0 && expected.SampleRate > 0 && rate != expected.SampleRate) {
        samples = av_rescale(samples, expected.SampleRate, rate);
    }
    const int64_t difference = samples - expected.EncodedSamples;
    if (difference > AllowedLengthDifference(expected) ||
        -difference > AllowedLengthDifference(expected)) {
        error = kPrefix + "it decodes to " + std::to_string(samples) + " samples, but " +
                std::to_string(expected.EncodedSamples) + " were encoded";
        return false;
    }
    return true;
}

/*
 * Reads a finished output back through its descriptor, counts the samples its audio stream yields,
 * and compares that count with how many were encoded. PCM is counted from packet sizes alone. Any
 * other codec is decoded in full with AudioDecoder, and the decoder is flushed at the end so that
 * frames it holds back are counted too. ForEachAudioPacket gives both paths their audio packets,
 * and CheckDecodedLength makes the final comparison within a tolerance. OutputVerificationEnabled
 * reads an environment switch.
 */
#include "OutputVerifier.h"

#include "AudioDecoder.h"
#include "AvError.h"
#include "AvHandles.h"
#include "EncoderChoice.h"
#include "MediaInput.h"

#include <cstdlib>
#include <cstring>

// Prefix shared by every verification failure message.
const std::string kVerificationFailed = "the output failed verification: ";

// Takes every frame the decoder has ready, adds up its samples, and frees each frame so the same
// frame can be reused. A decoder error is stored in error and returns false.
bool ReceiveDecodedSamples(AudioDecoder& decoder, AVFrame& frame, int64_t& samples, int& error) {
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

bool CheckDecodedLength(int64_t samples, int decodedRate, const ExpectedOutput& expected,
                        std::string& error) {
    // Counts from a different decoded rate are brought to the expected rate first. For example,
    // 96000 samples at 48000 Hz become 88200 when the expected rate is 44100.
    if (decodedRate > 0 && expected.SampleRate > 0 && decodedRate != expected.SampleRate) {
        samples = av_rescale(samples, expected.SampleRate, decodedRate);
    }
    const int64_t difference = samples - expected.EncodedSamples;
    // The tolerance applies in both directions, for an output that is too long as well as one too
    // short.
    if (difference > AllowedLengthDifference(expected) ||
        -difference > AllowedLengthDifference(expected)) {
        error = kVerificationFailed + "it decodes to " + std::to_string(samples) +
                " samples, but " + std::to_string(expected.EncodedSamples) + " were encoded";
        return false;
    }
    return true;
}

int64_t AllowedLengthDifference(const ExpectedOutput& expected) {
    // The tolerance is the sum of the two fields. For example, InitialPadding 1024 plus FrameSize
    // 1024 allows ±2048 samples.
    return int64_t(expected.InitialPadding) + expected.FrameSize;
}

bool OutputVerificationEnabled() {
    const char* value = std::getenv("KESTRUNE_ENGINE_VERIFY");
    // Verification stays on when the variable is unset, and is switched off only by the exact
    // value "0".
    return !value || std::strcmp(value, "0") != 0;
}

std::unique_ptr<MediaInput> OpenForReadBack(int fd, const std::string& pathHint,
                                            std::string& error) {
    std::string reason;
    std::unique_ptr<MediaInput> output = MediaInput::OpenDescriptor(fd, pathHint, reason);
    if (!output) {
        error = kVerificationFailed + "it cannot be read back (" + reason + ")";
    }
    return output;
}

// Reads packets until EOF and hands only those from the audio stream to visit, so a cover stream
// is skipped. The first false from visit stops the read.
bool ForEachAudioPacket(const MediaInput& output, const std::function<bool(const AVPacket&)>& visit,
                        std::string& error) {
    const PacketPtr packet(av_packet_alloc());
    if (!packet) {
        error = "out of memory";
        return false;
    }
    for (;;) {
        const int read = av_read_frame(output.Format(), packet.get());
        if (read == AVERROR_EOF) {
            return true;
        }
        if (read < 0) {
            error = kVerificationFailed + "reading it back failed: " + AvErrorText(read);
            return false;
        }
        const bool ok = packet->stream_index != output.AudioStreamIndex() || visit(*packet);
        av_packet_unref(packet.get());
        if (!ok) {
            return false;
        }
    }
}

bool VerifyOutput(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                  std::string& error) {
    const std::unique_ptr<MediaInput> output = OpenForReadBack(fd, pathHint, error);
    if (!output) {
        return false;
    }
    int64_t samples = 0;
    // PCM decodes to its own bytes: that each packet holds whole sample frames is all there
    // is to check, and copying them out would double the cost of reading them back.
    AVCodecParameters& parameters = *output->AudioStream()->codecpar;
    if (IsPcmCodec(parameters.codec_id)) {
        const auto countSamples = [&](const AVPacket& packet) {
            // Gives the number of sample frames the packet's bytes hold. A packet whose size is
            // not a multiple of block_align holds a partial sample and fails.
            const int frames = av_get_audio_frame_duration2(&parameters, packet.size);
            if (frames <= 0 ||
                (parameters.block_align > 0 && packet.size % parameters.block_align != 0)) {
                error = kVerificationFailed + "a packet does not hold whole samples";
                return false;
            }
            samples += frames;
            return true;
        };
        return ForEachAudioPacket(*output, countSamples, error) &&
               CheckDecodedLength(samples, parameters.sample_rate, expected, error);
    }
    std::string reason;
    const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(output->AudioStream(), reason);
    if (!decoder) {
        error = kVerificationFailed + reason;
        return false;
    }
    const FramePtr frame = MakeFrame();
    if (!frame) {
        error = "out of memory";
        return false;
    }
    int failure = 0;
    const auto decode = [&](const AVPacket& packet) {
        const int sent = decoder->SendPacket(&packet);
        // EAGAIN from sending is not an error. Receiving below frees the decoder's room again.
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            failure = sent;
        }
        if (failure != 0 || !ReceiveDecodedSamples(*decoder, *frame, samples, failure)) {
            error = kVerificationFailed + "a packet does not decode (" + AvErrorText(failure) + ")";
            return false;
        }
        return true;
    };
    if (!ForEachAudioPacket(*output, decode, error)) {
        return false;
    }
    // The null packet flushes the decoder, so frames it still holds are counted at the end.
    decoder->SendPacket(nullptr);
    if (!ReceiveDecodedSamples(*decoder, *frame, samples, failure)) {
        error = kVerificationFailed + "its end does not decode (" + AvErrorText(failure) + ")";
        return false;
    }
    return CheckDecodedLength(samples, decoder->Context()->sample_rate, expected, error);
}

/*
 * Checks a finished output by reading it back through its own demuxer and comparing the samples it
 * yields with the count given to the encoder. A PCM output is only counted, from a seek near its
 * expected end. Any other output is decoded in full. ForEachAudioPacket hands each audio packet to
 * DecodeCounting, which feeds the decoder and drains its frames into a running count and an
 * optional DecodedPeak. A final call with a null packet must follow the last packet, so that
 * frames the decoder still holds are counted. CheckDecodedLength then accepts the total within the
 * codec's priming plus one frame.
 */
#include "converter/verify/OutputVerifier.h"

#include "converter/encode/EncoderChoice.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/AvError.h"
#include "converter/input/AvHandles.h"
#include "converter/input/MediaInput.h"
#include "converter/verify/DecodedPeak.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Prefixed to every failure message built below, so a caller can tell a verification failure from
// a resource failure such as "out of memory".
const std::string kVerificationFailed = "the output failed verification: ";

bool DecodeCounting(AudioDecoder& decoder, AVFrame& frame, const AVPacket* packet, int64_t& samples,
                    int& error, DecodedPeak* peak) {
    // Every frame is taken after each packet, so the decoder never turns one away as full.
    if (const int sent = decoder.SendPacket(packet); sent < 0 && sent != AVERROR(EAGAIN)) {
        error = sent;
        return false;
    }
    for (;;) {
        const int result = decoder.ReceiveFrame(&frame);
        // EAGAIN means the decoder wants another packet. EOF comes only after the null packet has
        // drained it, so both end this call without error.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            error = result;
            return false;
        }
        samples += frame.nb_samples;
        std::string ignored;
        // The peak's own message is dropped, and the caller gets ENOMEM for any failure to
        // measure.
        const bool measured = !peak || peak->Add(frame, ignored);
        av_frame_unref(&frame);
        if (!measured) {
            error = AVERROR(ENOMEM);
            return false;
        }
    }
}

bool CheckDecodedLength(int64_t samples, int decodedRate, const ExpectedOutput& expected,
                        std::string& error) {
    // The decoder may report another rate than the encoder took, so the count is rescaled to the
    // expected rate. For example, 441000 samples decoded at 44100 against an expected 48000 become
    // 480000. An unknown rate on either side leaves the count as it is.
    if (decodedRate > 0 && expected.SampleRate > 0 && decodedRate != expected.SampleRate) {
        samples = av_rescale(samples, expected.SampleRate, decodedRate);
    }
    // The difference may go either way. With InitialPadding 1024 and FrameSize 1024 the allowance
    // is 2048, so against 100000 encoded samples a count of 102048 passes and 102049 fails.
    const int64_t difference = samples - expected.EncodedSamples;
    if (difference > AllowedLengthDifference(expected) ||
        -difference > AllowedLengthDifference(expected)) {
        error = kVerificationFailed + "it decodes to " + std::to_string(samples) +
                " samples, but " + std::to_string(expected.EncodedSamples) + " were encoded";
        return false;
    }
    return true;
}

int64_t AllowedLengthDifference(const ExpectedOutput& expected) {
    return int64_t(expected.InitialPadding) + expected.FrameSize;
}

bool OutputVerificationEnabled() {
    const char* value = std::getenv("KESTRUNE_ENGINE_VERIFY");
    // Verification stays on when the variable is unset or holds anything but exactly "0".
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
        // Packets of other streams are skipped without calling visit. Each packet is unreferenced
        // before the next read reuses it.
        const bool ok = packet->stream_index != output.AudioStreamIndex() || visit(*packet);
        av_packet_unref(packet.get());
        if (!ok) {
            return false;
        }
    }
}

namespace {

// PCM decodes to its own bytes, so reading all of them back would prove no more than their
// count does, at the cost of copying the whole file: the demuxer seeks to a second before the
// expected end (its position there is a count of whole sample frames from the header on) and
// reads from there to the last byte of the data, in whole sample frames. A file cut short, a
// header that claims more or less, or a torn last frame all show in that count.
bool CountPcmSamples(const MediaInput& output, const ExpectedOutput& expected, int64_t& samples,
                     std::string& error) {
    AVStream& stream = *output.AudioStream();
    AVCodecParameters& parameters = *stream.codecpar;
    const int rate = parameters.sample_rate;
    if (rate <= 0) {
        error = kVerificationFailed + "it has no sample rate";
        return false;
    }
    const AVRational sampleTime{1, rate};
    // Seeks back one second of samples. At 44100 with 441000 expected, near is 396900, then
    // converted to the stream's time base. An output expected shorter than a second gives 0, and
    // no seek is made, so counting starts at the first packet.
    const int64_t near = std::max<int64_t>(0, expected.EncodedSamples - rate);
    const int64_t target = av_rescale_q(near, sampleTime, stream.time_base);
    if (target > 0 &&
        av_seek_frame(output.Format(), stream.index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        error = kVerificationFailed + "it cannot be read near its end";
        return false;
    }
    bool first = true;
    const auto count = [&](const AVPacket& packet) {
        const int frames = av_get_audio_frame_duration2(&parameters, packet.size);
        if (frames <= 0 ||
            (parameters.block_align > 0 && packet.size % parameters.block_align != 0)) {
            error = kVerificationFailed + "a packet does not hold whole samples";
            return false;
        }
        // Only the first packet after the seek is placed by its pts. Every later one just adds its
        // frames, so a gap or overlap in the data shows up in the total.
        if (first) {
            if (packet.pts == AV_NOPTS_VALUE) {
                error = kVerificationFailed + "its samples cannot be placed";
                return false;
            }
            samples = av_rescale_q(packet.pts, stream.time_base, sampleTime);
            first = false;
        }
        samples += frames;
        return true;
    };
    return ForEachAudioPacket(output, count, error);
}

} // namespace

bool VerifyOutput(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                  std::string& error, float* truePeak) {
    const std::unique_ptr<MediaInput> output = OpenForReadBack(fd, pathHint, error);
    if (!output) {
        return false;
    }
    int64_t samples = 0;
    AVCodecParameters& parameters = *output->AudioStream()->codecpar;
    // A PCM output is never decoded, so no peak is measured and truePeak is left as it was.
    if (IsPcmCodec(parameters.codec_id)) {
        return CountPcmSamples(*output, expected, samples, error) &&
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
    std::unique_ptr<DecodedPeak> peak;
    // The peak is measured only when a ceiling is expected, and must be created from the opened
    // decoder's format and rate.
    if (expected.PeakCeilingDb) {
        peak = DecodedPeak::Create(*decoder->Context(), *expected.PeakCeilingDb);
        if (!peak) {
            error = "out of memory";
            return false;
        }
    }
    int failure = 0;
    const auto decode = [&](const AVPacket& packet) {
        if (!DecodeCounting(*decoder, *frame, &packet, samples, failure, peak.get())) {
            error = kVerificationFailed + "a packet does not decode (" + AvErrorText(failure) + ")";
            return false;
        }
        return true;
    };
    if (!ForEachAudioPacket(*output, decode, error)) {
        return false;
    }
    // The null packet drains the frames the decoder still holds after the last packet, which would
    // otherwise be missing from the count.
    if (!DecodeCounting(*decoder, *frame, nullptr, samples, failure, peak.get())) {
        error = kVerificationFailed + "its end does not decode (" + AvErrorText(failure) + ")";
        return false;
    }
    if (peak) {
        // Finish must come before TakePeak, since the oversampling holds back the last few frames
        // until then.
        if (!peak->Finish(error)) {
            return false;
        }
        if (truePeak) {
            *truePeak = peak->TakePeak();
        }
    }
    return CheckDecodedLength(samples, decoder->Context()->sample_rate, expected, error);
}

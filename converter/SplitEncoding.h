#pragma once

#include "AudioProducer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class MediaInput;
class AudioEncoder;
class OutputMuxer;
class ProgressReporter;
struct AVCodecContext;
struct ConverterOptions;
struct EncoderSettings;
struct OutputContainer;

// A long input encoded as two parts on two threads and joined near the middle into one
// stream. The second part starts a little before the middle, so that its encoder has
// settled by then (its first packets depend on audio it never saw); the first part starts
// at the beginning and runs on past the middle until it reaches a packet where the two can
// be joined, and stops there. Should no such packet come within a stretch past the middle,
// the first part simply goes on to the end and is the whole output: nothing is encoded a
// third time.
class SplitEncoding {
public:
    // How two encodings of the same audio are joined between frames, by output format.
    enum class JoinRule {
        // Frames carry no bits for one another; the join needs both parts to have windowed
        // the frame before it alike.
        Aac,
        // As Aac, and a frame reads its first bytes from the frames before it, which the
        // join hands over.
        Mp3,
        // Vorbis: the encoder chooses long and short blocks as the audio asks, so packets
        // join only where both parts chose the same blocks on the same samples (see
        // VorbisBlockKey). After a transient both choose alike again.
        Vorbis,
        // Fixed-length frames, each coded on its own from its samples and those of the frame
        // before it (WMA as libavcodec encodes it): any two frames placed on the same
        // samples join.
        Fixed,
    };
    // Joined: both parts written as one stream. Whole: no join came, and the first part,
    // which then ran to the end, was written alone.
    enum class Result { Joined, Whole, NotStarted, Failed };

    // The split for this conversion, or none when it is not worth making or cannot be made
    // exactly (see the definition).
    static std::optional<SplitEncoding> Plan(const OutputContainer& container,
                                             const MediaInput& input, const AVCodecContext& decoder,
                                             const AudioEncoder& encoder,
                                             const ConverterOptions& options);

    // Encodes both parts and writes them to output as one stream, freeing encoder (the
    // output's own) once they have started; NotStarted when the parts cannot be started
    // (nothing written then). samples is the length written.
    Result Run(const ConverterOptions& options, const OutputContainer& container,
               const EncoderSettings& settings, std::unique_ptr<AudioEncoder>& encoder,
               OutputMuxer& output, ProgressReporter& progress, int64_t& samples,
               std::string& error) const;

    // Made because KESTRUNE_ENGINE_SPLIT=1 asked for it: the outcome is then reported, as
    // that is how comparisons and tests tell a join from a conversion in one piece whose
    // bytes may be the same.
    bool Forced() const { return m_forced; }

private:
    SplitEncoding() = default;

    JoinRule m_rule = JoinRule::Aac;
    bool m_forced = false;
    // In output samples from the start of the conversion: where the second part starts,
    // the first sample a join may fall on, how far before it packets are kept for the join
    // and how far after it one is looked for.
    int64_t m_secondStart = 0;
    int64_t m_middle = 0;
    int64_t m_keepBefore = 0;
    int64_t m_span = 0;
    AudioProducer::Window m_first;
    AudioProducer::Window m_second;
};

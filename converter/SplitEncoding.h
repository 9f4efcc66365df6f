#pragma once

#include "AudioProducer.h"

#include <cstdint>
#include <optional>
#include <string>

class MediaInput;
class OutputEncoder;
class ProgressReporter;
struct AVCodecContext;
struct ConverterOptions;
struct EncoderSettings;
struct OutputContainer;

// A long input encoded as two parts on two threads and joined near the middle into one
// stream. The first part runs past the middle and the second starts before it, so that the
// join can fall on any of the frames they share and each encoder has settled before it:
// the second one's first frames depend on audio it never saw.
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
        // Fixed-length frames, each coded on its own from its samples and those of the frame
        // before it (WMA as libavcodec encodes it): any two frames placed on the same
        // samples join.
        Fixed,
    };
    enum class Result { Joined, NoJoin, Failed };

    // The split for this conversion, or none when it is not worth making or cannot be made
    // exactly (see the definition).
    static std::optional<SplitEncoding> Plan(const OutputContainer& container,
                                             const MediaInput& input, const AVCodecContext& decoder,
                                             const OutputEncoder& encoder,
                                             const ConverterOptions& options);

    // Encodes both parts and writes them to output as one stream; NoJoin when no frame near
    // the middle joins them cleanly (nothing written then). samples is the length written.
    Result Run(const ConverterOptions& options, const OutputContainer& container,
               const EncoderSettings& settings, OutputEncoder& output, ProgressReporter& progress,
               int64_t& samples, std::string& error) const;

    // Made because KESTRUNE_ENGINE_SPLIT=1 asked for it: the outcome is then reported, as
    // that is how comparisons and tests tell a join from a conversion in one piece whose
    // bytes may be the same.
    bool Forced() const { return m_forced; }

private:
    SplitEncoding() = default;

    JoinRule m_rule = JoinRule::Aac;
    bool m_forced = false;
    int m_frameSize = 0;
    int64_t m_middleFrame = 0;
    int64_t m_secondStartFrame = 0;
    AudioProducer::Window m_first;
    AudioProducer::Window m_second;
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class KeptPackets;
struct AVCodecContext;
struct OutputContainer;

// The output formats whose encodings of the same audio can be joined between packets.
enum class JoinCodec { Aac, Mp3, Vorbis, Wma };

// The format a container holds, when its encodings can be joined.
std::optional<JoinCodec> JoinCodecFor(const OutputContainer& container);

// How two encodings of the same audio, made with the same headers, are joined: packet k-1
// of the first, then packet j of the second, both stamped alike. The first part's packets
// are its own to change; the second part's are only read.
class JoinRule {
public:
    // Null when the encoder's headers cannot be read.
    static std::unique_ptr<JoinRule> For(JoinCodec codec, const AVCodecContext& encoder);
    virtual ~JoinRule() = default;

    // Asked once, when the second part's kept packets are all there: false when none from
    // time stamp `from` on (in the second part's samples) is likely to join, so that the
    // first part goes on alone at once.
    virtual bool MayJoin(const KeptPackets& /*second*/, int64_t /*from*/) { return true; }
    // Whether packet j of the second part can follow packet k-1 of the first, making it so
    // where the join has to change packet k-1.
    virtual bool Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) = 0;
};

/*
 * Chooses the joinable codec from the container's muxer name and builds the matching join rule.
 * The Vorbis rule is the only one built from the encoder's state.
 */
#include "converter/split/JoinRule.h"

#include "converter/encode/OutputContainer.h"
#include "converter/split/AacJoin.h"
#include "converter/split/Mp3Join.h"
#include "converter/split/VorbisJoin.h"
#include "converter/split/WmaJoin.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

std::optional<JoinCodec> JoinCodecFor(const OutputContainer& container) {
    static constexpr struct {
        const char* Muxer;
        JoinCodec Codec;
    } kCodecs[] = {{"adts", JoinCodec::Aac},
                   {"mp3", JoinCodec::Mp3},
                   {"ogg", JoinCodec::Vorbis},
                   {"asf", JoinCodec::Wma}};
    // The match is exact and case-sensitive. Any other muxer gives nullopt, so its encodings are
    // never joined.
    for (const auto& entry : kCodecs) {
        if (std::strcmp(container.Muxer, entry.Muxer) == 0) {
            return entry.Codec;
        }
    }
    return std::nullopt;
}

std::unique_ptr<JoinRule> JoinRule::For(JoinCodec codec, const AVCodecContext& encoder) {
    switch (codec) {
    case JoinCodec::Aac:
        return std::make_unique<AacJoin>();
    case JoinCodec::Mp3:
        return std::make_unique<Mp3Join>();
    case JoinCodec::Vorbis:
        // Vorbis needs the encoder's extradata (its headers), and Create's result, null included,
        // is passed on unchanged.
        return VorbisJoin::Create(encoder.extradata, encoder.extradata_size);
    case JoinCodec::Wma:
        return std::make_unique<WmaJoin>();
    }
    // Reached only for a value outside the four enumerators.
    return nullptr;
}

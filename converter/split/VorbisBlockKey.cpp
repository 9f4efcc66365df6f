#include "converter/split/VorbisBlockKey.h"

extern "C" {
#include <libavcodec/vorbis_parser.h>
}

std::unique_ptr<VorbisBlockKey> VorbisBlockKey::Create(const uint8_t* extradata, int size) {
    AVVorbisParseContext* parser =
        extradata && size > 0 ? av_vorbis_parse_init(extradata, size) : nullptr;
    return parser ? std::unique_ptr<VorbisBlockKey>(new VorbisBlockKey(parser)) : nullptr;
}

VorbisBlockKey::~VorbisBlockKey() {
    av_vorbis_parse_free(&m_parser);
}

int VorbisBlockKey::Key(const uint8_t* data, int size) {
    // The parser gives a packet's length as (previous block + this block) / 4, taking the
    // previous block's size from a long block's own flag and otherwise from the packet it
    // saw before. With that set to a short block each time, the three outcomes (short;
    // long after short; long after long) are three different numbers.
    av_vorbis_parse_reset(m_parser);
    int flags = 0;
    const int duration = av_vorbis_parse_frame_flags(m_parser, data, size, &flags);
    return flags == 0 && duration > 0 ? duration : -1;
}

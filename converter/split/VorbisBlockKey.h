#pragma once

#include <cstdint>
#include <memory>

struct AVVorbisParseContext;

// How a Vorbis audio packet is windowed, read with the stream's own setup header: one key
// for the packet's block size and, for a long block, the size its window expects before
// it. Two encodings of the same audio made with the same headers can be joined between
// packets k-1 and k where both have the same keys at k-1 and k on the same samples: the
// windows on either side of the join then fit as they do within one encoding.
class VorbisBlockKey {
public:
    // Null when the headers (libavcodec's extradata of three laced packets) cannot be read.
    static std::unique_ptr<VorbisBlockKey> Create(const uint8_t* extradata, int size);
    ~VorbisBlockKey();
    VorbisBlockKey(const VorbisBlockKey&) = delete;
    VorbisBlockKey& operator=(const VorbisBlockKey&) = delete;

    // A positive key, or a negative number for a packet that is not audio or not valid.
    int Key(const uint8_t* data, int size);

private:
    explicit VorbisBlockKey(AVVorbisParseContext* parser) : m_parser(parser) {}

    AVVorbisParseContext* m_parser;
};

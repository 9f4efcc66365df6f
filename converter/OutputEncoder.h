#pragma once

#include "AvHandles.h"

#include <cstdint>
#include <memory>
#include <string>

struct EncoderSettings;
struct OutputContainer;

// The encoder and the muxer of the output file. Opening it tries the encoder with the
// chosen settings, so an impossible combination fails before any work is done.
class OutputEncoder {
public:
    static std::unique_ptr<OutputEncoder> Open(const OutputContainer& container,
                                               const EncoderSettings& settings, std::string& error);

    // Samples per frame the encoder takes (the last frame may be shorter).
    int FrameSize() const { return m_frameSize; }
    const AVCodecContext* Codec() const { return m_codec.get(); }

    // Writes the header with the tags, and the cover picture where the container carries
    // one, to io.
    bool Start(AVIOContext* io, const AVDictionary* tags, const AVStream* cover,
               std::string& error);
    bool Encode(const AVFrame& frame, std::string& error);
    // Flushes the encoder and writes the trailer.
    bool Finish(std::string& error);
    int64_t BytesWritten() const;

private:
    OutputEncoder() = default;
    bool Send(const AVFrame* frame, std::string& error);

    const OutputContainer* m_container = nullptr;
    OutputFormatPtr m_format;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    AVStream* m_stream = nullptr;
    int m_frameSize = 0;
};

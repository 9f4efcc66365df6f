#pragma once

#include "AvHandles.h"

#include <cstdint>
#include <functional>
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

    // Encoded packets go to sink instead of the output file (for a part of the input that is
    // encoded apart and written later); Drain then flushes the encoder into it.
    using PacketSink = std::function<bool(AVPacket& packet, std::string& error)>;
    void SetPacketSink(PacketSink sink) { m_sink = std::move(sink); }
    bool Drain(std::string& error) { return EncodeEnd(error); }
    // Writes a packet this encoder, or one opened with the same settings, has made.
    bool WritePacket(AVPacket& packet, std::string& error);
    // Every packet will come from encoders opened with the same settings: this one's state
    // (a few megabytes for some encoders) is freed, and Codec() is null from then on.
    void ReleaseEncoder() { m_codec.reset(); }

private:
    OutputEncoder() = default;
    bool Send(const AVFrame* frame, std::string& error);
    // After the last frame: what the encoder still holds goes out.
    bool EncodeEnd(std::string& error);
    // A whole frame of silence starting at pts, with the first `copied` samples taken from
    // `from`; null when out of memory.
    FramePtr PaddedFrame(int64_t pts, const AVFrame* from, int copied) const;

    const OutputContainer* m_container = nullptr;
    OutputFormatPtr m_format;
    CodecContextPtr m_codec;
    // libavcodec's WMA encoders cannot give out the last frame's audio (see EncodeEnd);
    // true until the frame of silence after the audio has been encoded.
    bool m_needsTail = false;
    int64_t m_nextPts = AV_NOPTS_VALUE;
    AVRational m_timeBase{};
    PacketPtr m_packet;
    AVStream* m_stream = nullptr;
    int m_frameSize = 0;
    PacketSink m_sink;
};

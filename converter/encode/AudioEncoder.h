#pragma once

#include "converter/input/AvHandles.h"

#include <functional>
#include <memory>
#include <string>

struct EncoderSettings;
struct OutputContainer;

// The output's audio encoder. Every encoder of one output is opened by Open, the one that
// feeds the muxer and each part's of a split alike: the parts' packets are only valid for
// the headers the muxer wrote when their encoders are set up exactly as its own. Opening
// tries the encoder with the chosen settings, so an impossible combination fails before any
// work is done.
class AudioEncoder {
public:
    static std::unique_ptr<AudioEncoder> Open(const OutputContainer& container,
                                              const EncoderSettings& settings, std::string& error);

    // Samples per frame the encoder takes (the last frame may be shorter).
    int FrameSize() const { return m_frameSize; }
    const AVCodecContext* Codec() const { return m_codec.get(); }

    // Where encoded packets go, set before the first frame; it may change between frames.
    using PacketSink = std::function<bool(AVPacket& packet, std::string& error)>;
    void SetPacketSink(PacketSink sink) { m_sink = std::move(sink); }
    bool Encode(const AVFrame& frame, std::string& error);
    // This encoder's first frame is the output's first, not a later part's: where the
    // codec's decoders lose the first frame's worth of audio, a frame of silence goes first.
    void StartsOutput() { m_needsLead = m_losesFirstFrame; }
    // After the last frame: what the encoder still holds goes to the sink.
    bool Drain(std::string& error);

private:
    AudioEncoder() = default;
    bool Send(const AVFrame* frame, std::string& error);
    // Encodes a whole frame of silence starting at pts, with the first `copied` samples taken
    // from `from`.
    bool SendPadded(int64_t pts, const AVFrame* from, int copied, std::string& error);

    CodecContextPtr m_codec;
    PacketPtr m_packet;
    int m_frameSize = 0;
    // libavcodec's WMA encoders cannot give out the last frame's audio (see Drain); true
    // until the frame of silence after the audio has been encoded.
    bool m_needsTail = false;
    // What libavcodec's WMA encoders make of the first frame never comes out of a decoder:
    // without a frame of silence before the audio, its first 2,048 samples (at 44.1 kHz)
    // would be lost.
    bool m_losesFirstFrame = false;
    bool m_needsLead = false;
    int64_t m_nextPts = AV_NOPTS_VALUE;
    PacketSink m_sink;
};

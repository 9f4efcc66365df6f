#pragma once

#include "converter/input/AvHandles.h"

#include <memory>
#include <string>

// The decoder of one audio stream.
class AudioDecoder {
public:
    static std::unique_ptr<AudioDecoder> Open(const AVStream* stream, std::string& error);
    // A decoder for packets described by parameters, stamped in packetTimeBase.
    static std::unique_ptr<AudioDecoder> Open(const AVCodecParameters& parameters,
                                              AVRational packetTimeBase, std::string& error);

    // A null packet starts draining. Returns the library's code.
    int SendPacket(const AVPacket* packet) { return avcodec_send_packet(m_context.get(), packet); }
    // 0 with a frame, AVERROR(EAGAIN) when more input is needed, AVERROR_EOF when drained.
    int ReceiveFrame(AVFrame* frame) { return avcodec_receive_frame(m_context.get(), frame); }
    const AVCodecContext* Context() const { return m_context.get(); }

private:
    AudioDecoder() = default;
    CodecContextPtr m_context;
};

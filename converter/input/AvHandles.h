#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>

// Owning pointers for the FFmpeg objects the engine holds; each frees with the library's own
// function so that no error path can leak or double-free a context.
struct AvInputFormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AvOutputFormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct AvCodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvCodecParametersDeleter {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AvAudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct AvDictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
// The I/O buffer may have been replaced by the library, so it is freed through the context.
struct AvioContextDeleter {
    void operator()(AVIOContext* context) const {
        if (context) {
            av_freep(&context->buffer);
        }
        avio_context_free(&context);
    }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, AvInputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, AvOutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AvAudioFifoDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, AvDictionaryDeleter>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;

inline FramePtr MakeFrame() {
    return FramePtr(av_frame_alloc());
}
// A frame with room for `samples` samples of this layout and format; null when out of memory.
inline FramePtr MakeAudioFrame(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate,
                               int samples) {
    FramePtr frame = MakeFrame();
    if (!frame) {
        return nullptr;
    }
    frame->format = format;
    frame->sample_rate = sampleRate;
    frame->nb_samples = samples;
    if (av_channel_layout_copy(&frame->ch_layout, &layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    return frame;
}
inline PacketPtr MakePacket() {
    return PacketPtr(av_packet_alloc());
}

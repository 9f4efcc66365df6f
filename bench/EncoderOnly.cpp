// Encodes raw 16-bit stereo PCM that is already in memory with libmp3lame, exactly as the
// engine configures it, and prints the seconds the encoding took: the floor that the
// engine's WAV to MP3 time is compared with.
// Usage: bench_encoder_only PCM_FILE SAMPLE_RATE BIT_RATE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PCM_FILE SAMPLE_RATE BIT_RATE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> pcm((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t frames = pcm.size() / 4;

    // Split into planes before the clock starts, so only feeding the encoder is timed.
    std::vector<int16_t> left(frames);
    std::vector<int16_t> right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = samples[i * 2];
        right[i] = samples[i * 2 + 1];
    }

    const auto started = std::chrono::steady_clock::now();
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = std::atoi(argv[2]);
    context->bit_rate = std::atoll(argv[3]);
    context->sample_fmt = AV_SAMPLE_FMT_S16P;
    context->time_base = AVRational{1, context->sample_rate};
    av_channel_layout_default(&context->ch_layout, 2);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        std::fprintf(stderr, "cannot open libmp3lame\n");
        return 1;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    size_t bytes = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            bytes += size_t(packet->size);
            av_packet_unref(packet);
        }
    };
    for (size_t at = 0; at < frames; at += size_t(context->frame_size)) {
        frame->nb_samples = int(std::min(frames - at, size_t(context->frame_size)));
        frame->format = context->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        av_frame_get_buffer(frame, 0);
        std::memcpy(frame->data[0], left.data() + at, size_t(frame->nb_samples) * 2);
        std::memcpy(frame->data[1], right.data() + at, size_t(frame->nb_samples) * 2);
        frame->pts = int64_t(at);
        avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "%zu bytes of MP3\n", bytes);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return 0;
}

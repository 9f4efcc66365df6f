/*
 * Opens a media file with FFmpeg and reads back what a test checks about it. It picks the best
 * audio stream and records the container, codec, rate, channel count, tags and any attached
 * picture. It then decodes that whole stream, adding up per-channel power and, when asked, copies
 * of the samples. If opening, probing or finding audio fails, the result comes back with Opened
 * false. If only the decoder fails to open, Opened is true but nothing is decoded. SampleAt turns
 * one sample of any supported layout into a double, and CopyTags merges metadata into one map.
 */
#include "tests/converter/MediaInspection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <memory>

namespace {

// Returns one sample scaled to [-1, 1). Planar formats keep each channel in its own plane, indexed
// by sample. Packed formats interleave channels in plane 0, so stereo channel 1 of sample 3 is
// element 3 * 2 + 1 = 7. Integers are divided by 2^15 or 2^31. Any other format, unsigned 8-bit
// for example, reads as 0.
double SampleAt(const AVFrame& frame, int channel, int index) {
    const auto format = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    const uint8_t* plane = frame.extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(plane)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(plane)[at];
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<const double*>(plane)[at];
    default:
        return 0;
    }
}

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry. emplace keeps the first value of a
// repeated key, so container tags copied first win over stream tags.
void CopyTags(const AVDictionary* source, std::map<std::string, std::string>& tags) {
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(source, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        tags.emplace(tag->key, tag->value);
    }
}

} // namespace

MediaInspection InspectMedia(const std::string& path, bool keepChannel0, bool keepIntegerSamples) {
    MediaInspection result;
    AVFormatContext* raw = nullptr;
    // The "file:" prefix makes FFmpeg treat the path as a local file even if it contains a colon.
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
        return result;
    }
    // Closes the context on every return from here on. avformat_close_input needs a pointer to the
    // pointer, so the lambda passes the address of its copy.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        return result;
    }
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        return result;
    }
    result.Opened = true;
    result.Container = raw->iformat->name;
    const AVStream* stream = raw->streams[index];
    result.Codec = avcodec_get_name(stream->codecpar->codec_id);
    result.SampleRate = stream->codecpar->sample_rate;
    result.Channels = stream->codecpar->ch_layout.nb_channels;
    CopyTags(raw->metadata, result.Tags);
    CopyTags(stream->metadata, result.Tags);
    // With several attached pictures, the last one found is kept.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* other = raw->streams[i];
        if (other->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            result.Cover.assign(reinterpret_cast<const char*>(other->attached_pic.data),
                                size_t(other->attached_pic.size));
        }
    }

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return result;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    // Sums of squares gather here and are divided by the total sample count at the end, giving
    // mean power.
    result.ChannelPower.assign(size_t(result.Channels), 0.0);
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame) == 0) {
            // Clamped to the stream's channel count, so ChannelPower is never indexed past its
            // size.
            const int channels = std::min(frame->ch_layout.nb_channels, result.Channels);
            const AVSampleFormat packed = av_get_packed_sample_fmt(AVSampleFormat(frame->format));
            // Scaling back by 2^31 puts a 16-bit value in the upper half: S16 value 1 becomes
            // 65536.
            if (keepIntegerSamples &&
                (packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32)) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        result.IntegerSamples.push_back(
                            int32_t(std::llround(SampleAt(*frame, c, i) * 2147483648.0)));
                    }
                }
            }
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const double value = SampleAt(*frame, c, i);
                    result.ChannelPower[size_t(c)] += value * value;
                    if (c == 0 && keepChannel0) {
                        result.Channel0.push_back(float(value));
                    }
                    // samples counts everything decoded before this frame, so samples + i is the
                    // absolute index; only indices 0 to 7 of S16 audio are kept.
                    if (c == 0 && samples + i < 8 &&
                        av_get_packed_sample_fmt(AVSampleFormat(frame->format)) ==
                            AV_SAMPLE_FMT_S16) {
                        result.FirstSamples.push_back(int(std::lround(value * 32768)));
                    }
                }
            }
            samples += frame->nb_samples;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(raw, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet);
            take();
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, so take() collects the frames it still held.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (samples > 0) {
        for (double& power : result.ChannelPower) {
            power /= double(samples);
        }
    }
    // For example, 132300 samples at 44100 Hz give 3.0 seconds.
    result.DecodedSeconds = result.SampleRate > 0 ? double(samples) / result.SampleRate : 0;
    return result;
}

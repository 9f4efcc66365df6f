/*
 * Opens an encoder and the output muxer for one output type, then moves audio through them in a
 * fixed order: Open, then Start for the header and cover, then Encode for each frame, then Finish.
 * Each frame goes through Send, which pulls every packet the encoder has ready. A packet goes to
 * the packet sink if one is set, and otherwise is written to the muxer. For fixed-frame WMA
 * encoders, Encode records where the audio ends in m_nextPts, and EncodeEnd then adds one frame of
 * silence before flushing. m_packet is reused for every packet and is unreferenced after each one.
 */
#include "OutputEncoder.h"

#include "AvError.h"
#include "EncoderChoice.h"
#include "OutputContainer.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Encoders that take any frame size get frames of this many samples.
constexpr int kVariableFrameSize = 4096;

// Gives the settings as text for error messages, such as "44100 Hz, 2 channels, 128 kb/s". The bit
// rate is left out when it is 0, and integer division turns 96000 into "96 kb/s".
std::string Describe(const EncoderSettings& settings) {
    std::string text = std::to_string(settings.SampleRate) + " Hz, " +
                       std::to_string(settings.Layout.nb_channels) + " channel" +
                       (settings.Layout.nb_channels == 1 ? "" : "s");
    if (settings.BitRate > 0) {
        text += ", " + std::to_string(settings.BitRate / 1000) + " kb/s";
    }
    return text;
}

// Opens a throwaway context with the same fields Open sets, so a probe gives the same answer the
// real open would. The context is freed when codec goes out of scope.
bool Opens(const EncoderSettings& settings, int flags) {
    CodecContextPtr codec(avcodec_alloc_context3(settings.Codec));
    if (!codec || av_channel_layout_copy(&codec->ch_layout, &settings.Layout) < 0) {
        return false;
    }
    codec->sample_rate = settings.SampleRate;
    codec->sample_fmt = settings.SampleFormat;
    codec->bit_rate = settings.BitRate;
    codec->time_base = AVRational{1, settings.SampleRate};
    codec->flags |= flags;
    return avcodec_open2(codec.get(), settings.Codec, nullptr) >= 0;
}

// Encoders that list no sample rates can still refuse some with a given bit rate; the
// reason then names the common rates that do work, found by trying them.
std::string WorkingRates(EncoderSettings settings, int flags) {
    // Tried in ascending order, so the list reads like "22050, 44100, 48000". Each one that opens
    // is appended with a comma before all but the first.
    static constexpr int kCommonRates[] = {8000,  11025, 16000, 22050, 32000,
                                           44100, 48000, 54000, 96000};
    std::string list;
    for (const int rate : kCommonRates) {
        settings.SampleRate = rate;
        if (Opens(settings, flags)) {
            list += (list.empty() ? "" : ", ") + std::to_string(rate);
        }
    }
    return list;
}

} // namespace

// Allocates the muxer, then the encoder, then the output stream. Any failure returns null with
// error set, and the unique_ptr frees whatever was already made.
std::unique_ptr<OutputEncoder> OutputEncoder::Open(const OutputContainer& container,
                                                   const EncoderSettings& settings,
                                                   std::string& error) {
    std::unique_ptr<OutputEncoder> encoder(new OutputEncoder());
    encoder->m_container = &container;
    AVFormatContext* format = nullptr;
    // The muxer is looked up by its short name from the container table. This fails when the
    // library was built without that muxer.
    if (avformat_alloc_output_context2(&format, nullptr, container.Muxer, nullptr) < 0) {
        error = std::string("cannot write ") + container.Extension + " files";
        return nullptr;
    }
    encoder->m_format.reset(format);
    encoder->m_codec.reset(avcodec_alloc_context3(settings.Codec));
    encoder->m_packet = MakePacket();
    if (!encoder->m_codec || !encoder->m_packet) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* codec = encoder->m_codec.get();
    codec->sample_rate = settings.SampleRate;
    codec->sample_fmt = settings.SampleFormat;
    codec->bit_rate = settings.BitRate;
    codec->time_base = AVRational{1, settings.SampleRate};
    if (av_channel_layout_copy(&codec->ch_layout, &settings.Layout) < 0) {
        error = "out of memory";
        return nullptr;
    }
    // This must be set before avcodec_open2. Muxers that want codec headers up front only get
    // extradata when the encoder opens with this flag.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int result = avcodec_open2(codec, settings.Codec, nullptr);
    if (result < 0) {
        error = std::string("the ") + settings.Codec->name + " encoder cannot use " +
                Describe(settings);
        // When the encoder lists its rates, the library's own error text is given. Otherwise the
        // rates that do open are found by probing, and none is appended when no common rate opens.
        if (!settings.Codec->supported_samplerates) {
            // codec->flags is passed so that each probe carries the global-header flag, just as
            // the real open did.
            const std::string rates = WorkingRates(settings, codec->flags);
            error += rates.empty()
                         ? ""
                         : "; with the same bit rate and channels it accepts " + rates + " Hz";
        } else {
            error += ": " + AvErrorText(result);
        }
        return nullptr;
    }
    // Encoders that accept any frame size, or report none, are fed 4096 samples per frame.
    // Otherwise the encoder's fixed frame_size is used.
    const bool variable =
        (settings.Codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || codec->frame_size <= 0;
    encoder->m_frameSize = variable ? kVariableFrameSize : codec->frame_size;
    // The tail frame is needed only for WMA encoders that IsWmaCodec picks out and that have a
    // fixed frame size.
    encoder->m_needsTail = !variable && IsWmaCodec(settings.Codec->id);

    encoder->m_stream = avformat_new_stream(format, nullptr);
    if (!encoder->m_stream ||
        avcodec_parameters_from_context(encoder->m_stream->codecpar, codec) < 0) {
        error = "out of memory";
        return nullptr;
    }
    // The stream time base is only a request, because avformat_write_header may replace it. For
    // that reason WritePacket rescales every packet.
    encoder->m_stream->time_base = codec->time_base;
    // The encoder's time base is kept apart so that WritePacket still works after ReleaseEncoder
    // has freed m_codec.
    encoder->m_timeBase = codec->time_base;
    return encoder;
}

bool OutputEncoder::Start(AVIOContext* io, const AVDictionary* tags, const AVStream* cover,
                          std::string& error) {
    AVFormatContext* format = m_format.get();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Left at its default, the muxer flushes the I/O buffer after every packet of ours,
    // which turns a PCM output into one small write per encoder frame.
    format->flush_packets = 0;
    // The tags are copied into both the container's and the stream's metadata, so muxers that read
    // either one find them.
    if (av_dict_copy(&format->metadata, tags, 0) < 0 ||
        av_dict_copy(&m_stream->metadata, tags, 0) < 0) {
        error = "out of memory";
        return false;
    }
    AVStream* coverOut = nullptr;
    // A cover is ignored without error when the container cannot carry one.
    if (cover && m_container->CarriesCover) {
        coverOut = avformat_new_stream(format, nullptr);
        if (!coverOut || avcodec_parameters_copy(coverOut->codecpar, cover->codecpar) < 0 ||
            av_dict_copy(&coverOut->metadata, cover->metadata, 0) < 0) {
            error = "out of memory";
            return false;
        }
        // The input container's codec tag may mean nothing to the output muxer. Clearing it lets
        // the muxer choose its own tag.
        coverOut->codecpar->codec_tag = 0;
        coverOut->disposition = AV_DISPOSITION_ATTACHED_PIC;
        coverOut->time_base = cover->time_base;
    }
    int result = avformat_write_header(format, nullptr);
    if (result < 0) {
        error = "cannot write the output file: " + AvErrorText(result);
        return false;
    }
    if (coverOut) {
        // The picture is written once, after the header, as a keyframe at time 0 on its own
        // stream.
        PacketPtr picture(av_packet_clone(&cover->attached_pic));
        if (!picture) {
            error = "out of memory";
            return false;
        }
        picture->stream_index = coverOut->index;
        picture->pts = picture->dts = 0;
        picture->flags |= AV_PKT_FLAG_KEY;
        result = av_write_frame(format, picture.get());
        if (result < 0) {
            error = "cannot write the cover picture: " + AvErrorText(result);
            return false;
        }
    }
    return true;
}

bool OutputEncoder::Encode(const AVFrame& frame, std::string& error) {
    if (!m_needsTail) {
        return Send(&frame, error);
    }
    // Records where the audio ends, so that EncodeEnd can place the silent frame right after it.
    m_nextPts = frame.pts + frame.nb_samples;
    if (frame.nb_samples >= m_frameSize) {
        return Send(&frame, error);
    }
    // The last, short frame: filled up with silence here, as the encoder would, so that the
    // frame of silence can still follow it.
    const FramePtr padded = PaddedFrame(frame.pts, &frame, frame.nb_samples);
    if (!padded) {
        error = "out of memory";
        return false;
    }
    m_nextPts = frame.pts + m_frameSize;
    return Send(padded.get(), error);
}

// Allocates a full m_frameSize frame, copies `copied` samples from the start of `from`, and
// silences the rest. Called with null and 0, it gives a frame of pure silence. It reads m_codec,
// so it must not run after ReleaseEncoder.
FramePtr OutputEncoder::PaddedFrame(int64_t pts, const AVFrame* from, int copied) const {
    FramePtr frame =
        MakeAudioFrame(m_codec->ch_layout, m_codec->sample_fmt, m_codec->sample_rate, m_frameSize);
    if (!frame) {
        return nullptr;
    }
    const int channels = m_codec->ch_layout.nb_channels;
    if (from && copied > 0) {
        av_samples_copy(frame->extended_data, from->extended_data, 0, 0, copied, channels,
                        m_codec->sample_fmt);
    }
    av_samples_set_silence(frame->extended_data, copied, m_frameSize - copied, channels,
                           m_codec->sample_fmt);
    frame->pts = pts;
    return frame;
}

bool OutputEncoder::EncodeEnd(std::string& error) {
    // libavcodec's WMA encoders keep back the second half of each frame's window until the
    // next frame and cannot flush it, and the decoder gives out a frame's audio only with
    // the next frame: without a frame of silence after the audio, its last frame's worth
    // (46 ms at 44.1 kHz) would be cut off the end of the file.
    if (m_needsTail && m_nextPts != AV_NOPTS_VALUE) {
        const FramePtr silence = PaddedFrame(m_nextPts, nullptr, 0);
        if (!silence) {
            error = "out of memory";
            return false;
        }
        m_needsTail = false;
        if (!Send(silence.get(), error)) {
            return false;
        }
    }
    // A null frame puts the encoder into draining. libavcodec refuses a second null with
    // AVERROR_EOF, so Finish relies on ReleaseEncoder having cleared m_codec after a Drain.
    return Send(nullptr, error);
}

bool OutputEncoder::Send(const AVFrame* frame, std::string& error) {
    int result = avcodec_send_frame(m_codec.get(), frame);
    if (result < 0) {
        error = "encoding failed: " + AvErrorText(result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        // EAGAIN means the encoder needs more input, and EOF means it has been fully drained. In
        // both cases every ready packet has gone out.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            error = "encoding failed: " + AvErrorText(result);
            return false;
        }
        const bool written = m_sink ? m_sink(*m_packet, error) : WritePacket(*m_packet, error);
        av_packet_unref(m_packet.get());
        if (!written) {
            return false;
        }
    }
}

bool OutputEncoder::WritePacket(AVPacket& packet, std::string& error) {
    // The packet moves from the encoder's time base to the one the muxer settled on. For example,
    // pts 44100 in 1/44100 becomes 1000 if the muxer chose 1/1000.
    av_packet_rescale_ts(&packet, m_timeBase, m_stream->time_base);
    packet.stream_index = m_stream->index;
    const int result = av_write_frame(m_format.get(), &packet);
    if (result < 0) {
        error = "cannot write the output file: " + AvErrorText(result);
        return false;
    }
    return true;
}

bool OutputEncoder::Finish(std::string& error) {
    // A null m_codec means the encoder was released and drained into a sink, so only the trailer
    // remains.
    if (m_codec && !EncodeEnd(error)) {
        return false;
    }
    int result = av_write_trailer(m_format.get());
    if (result < 0) {
        error = "cannot finish the output file: " + AvErrorText(result);
        return false;
    }
    // Buffered write errors are recorded in pb->error rather than returned, so the flush must come
    // before that check.
    avio_flush(m_format->pb);
    if (m_format->pb->error < 0) {
        error = "cannot write the output file: " + AvErrorText(m_format->pb->error);
        return false;
    }
    return true;
}

int64_t OutputEncoder::BytesWritten() const {
    // The trailer may seek back to patch the header, so the end is the size, not the position.
    return m_format->pb ? std::max(avio_tell(m_format->pb), avio_size(m_format->pb)) : 0;
}

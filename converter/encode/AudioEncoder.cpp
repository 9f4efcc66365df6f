#include "converter/encode/AudioEncoder.h"

#include "converter/encode/EncoderChoice.h"
#include "converter/encode/OutputContainer.h"
#include "converter/input/AvError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Encoders that take any frame size get frames of this many samples.
constexpr int kVariableFrameSize = 4096;

std::string Describe(const EncoderSettings& settings) {
    std::string text = std::to_string(settings.SampleRate) + " Hz, " +
                       std::to_string(settings.Layout.nb_channels) + " channel" +
                       (settings.Layout.nb_channels == 1 ? "" : "s");
    if (settings.BitRate > 0) {
        text += ", " + std::to_string(settings.BitRate / 1000) + " kb/s";
    }
    return text;
}

// The one set-up of an encoder's context, for the output's encoders and for the trials that
// find the rates an encoder accepts; null when out of memory.
CodecContextPtr ConfiguredContext(const EncoderSettings& settings, int flags) {
    CodecContextPtr codec(avcodec_alloc_context3(settings.Codec));
    if (!codec || av_channel_layout_copy(&codec->ch_layout, &settings.Layout) < 0) {
        return nullptr;
    }
    codec->sample_rate = settings.SampleRate;
    codec->sample_fmt = settings.SampleFormat;
    codec->bit_rate = settings.BitRate;
    codec->bits_per_raw_sample = settings.BitsPerRawSample;
    codec->compression_level = settings.CompressionLevel;
    codec->time_base = AVRational{1, settings.SampleRate};
    codec->flags |= flags;
    return codec;
}

// Encoders that list no sample rates can still refuse some with a given bit rate; the
// reason then names the common rates that do work, found by trying them.
std::string WorkingRates(EncoderSettings settings, int flags) {
    static constexpr int kCommonRates[] = {8000,  11025, 16000, 22050, 32000,
                                           44100, 48000, 54000, 96000};
    std::string list;
    for (const int rate : kCommonRates) {
        settings.SampleRate = rate;
        const CodecContextPtr codec = ConfiguredContext(settings, flags);
        if (codec && avcodec_open2(codec.get(), settings.Codec, nullptr) >= 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(rate);
        }
    }
    return list;
}

} // namespace

std::unique_ptr<AudioEncoder> AudioEncoder::Open(const OutputContainer& container,
                                                 const EncoderSettings& settings,
                                                 std::string& error) {
    // The container decides whether the codec's headers go once into the file's header.
    const AVOutputFormat* format = av_guess_format(container.Muxer, nullptr, nullptr);
    if (!format) {
        error = std::string("cannot write ") + container.Extension + " files";
        return nullptr;
    }
    std::unique_ptr<AudioEncoder> encoder(new AudioEncoder());
    encoder->m_codec = ConfiguredContext(
        settings, format->flags & AVFMT_GLOBALHEADER ? AV_CODEC_FLAG_GLOBAL_HEADER : 0);
    encoder->m_packet = MakePacket();
    if (!encoder->m_codec || !encoder->m_packet) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* codec = encoder->m_codec.get();
    const int result = avcodec_open2(codec, settings.Codec, nullptr);
    if (result < 0) {
        error = std::string("the ") + settings.Codec->name + " encoder cannot use " +
                Describe(settings);
        if (!settings.Codec->supported_samplerates) {
            const std::string rates = WorkingRates(settings, codec->flags);
            error += rates.empty()
                         ? ""
                         : "; with the same bit rate and channels it accepts " + rates + " Hz";
        } else {
            error += ": " + AvErrorText(result);
        }
        return nullptr;
    }
    const bool variable =
        (settings.Codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || codec->frame_size <= 0;
    encoder->m_frameSize = variable ? kVariableFrameSize : codec->frame_size;
    encoder->m_needsTail = !variable && IsWmaCodec(settings.Codec->id);
    encoder->m_losesFirstFrame = encoder->m_needsTail;
    return encoder;
}

bool AudioEncoder::Encode(const AVFrame& frame, std::string& error) {
    if (m_needsLead) {
        // Stamped before the audio, so that the audio's packets keep the stamps they have
        // without it, and a later part's packets still line up with this part's.
        m_needsLead = false;
        if (!SendPadded(frame.pts - m_frameSize, nullptr, 0, error)) {
            return false;
        }
    }
    if (!m_needsTail) {
        return Send(&frame, error);
    }
    m_nextPts = frame.pts + frame.nb_samples;
    if (frame.nb_samples >= m_frameSize) {
        return Send(&frame, error);
    }
    // The last, short frame: filled up with silence here, as the encoder would, so that the
    // frame of silence can still follow it.
    m_nextPts = frame.pts + m_frameSize;
    return SendPadded(frame.pts, &frame, frame.nb_samples, error);
}

bool AudioEncoder::SendPadded(int64_t pts, const AVFrame* from, int copied, std::string& error) {
    const FramePtr frame =
        MakeAudioFrame(m_codec->ch_layout, m_codec->sample_fmt, m_codec->sample_rate, m_frameSize);
    if (!frame) {
        error = "out of memory";
        return false;
    }
    const int channels = m_codec->ch_layout.nb_channels;
    if (from && copied > 0) {
        av_samples_copy(frame->extended_data, from->extended_data, 0, 0, copied, channels,
                        m_codec->sample_fmt);
    }
    av_samples_set_silence(frame->extended_data, copied, m_frameSize - copied, channels,
                           m_codec->sample_fmt);
    frame->pts = pts;
    return Send(frame.get(), error);
}

bool AudioEncoder::Drain(std::string& error) {
    // libavcodec's WMA encoders keep back the second half of each frame's window until the
    // next frame and cannot flush it, and the decoder gives out a frame's audio only with
    // the next frame: without a frame of silence after the audio, its last frame's worth
    // (46 ms at 44.1 kHz) would be cut off the end of the file.
    if (m_needsTail && m_nextPts != AV_NOPTS_VALUE) {
        m_needsTail = false;
        if (!SendPadded(m_nextPts, nullptr, 0, error)) {
            return false;
        }
    }
    return Send(nullptr, error);
}

bool AudioEncoder::Send(const AVFrame* frame, std::string& error) {
    int result = avcodec_send_frame(m_codec.get(), frame);
    if (result < 0) {
        error = "encoding failed: " + AvErrorText(result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            error = "encoding failed: " + AvErrorText(result);
            return false;
        }
        const bool written = m_sink(*m_packet, error);
        av_packet_unref(m_packet.get());
        if (!written) {
            return false;
        }
    }
}

/*
 * Converts decoded frames with a libswresample context that Configure rebuilds whenever a frame's
 * sample format, rate or channel layout differs from the last one. Before rebuilding, it drains
 * the old context so that its buffered samples come out ahead of the new ones. Convert points at a
 * slice of the frame, and Run writes into a pending output frame after the samples it already
 * holds. Reserve keeps that frame, swaps it for a fresh pooled one, or makes a larger one-off
 * frame when one conversion could yield more than a pooled frame holds. Filled frames are appended
 * to the caller's vector. SetLevel and SetDither take effect only when a context is next built.
 */
#include "converter/encode/AudioResampler.h"

#include "converter/input/AvError.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {
// Beyond these a stream is not audio anyone can hear, only a way to make us allocate.
constexpr int kMaxInputRate = 1536000;
constexpr int kMaxInputChannels = 64;
// Samples per pooled output frame; a conversion that may yield more than this gets a frame of its
// own in Reserve.
constexpr int kOutputFrameSamples = 8192;
} // namespace

AudioResampler::AudioResampler(const AVChannelLayout& layout, AVSampleFormat format, int sampleRate)
    : m_outFormat(format), m_outRate(sampleRate),
      m_pool(layout, format, sampleRate, kOutputFrameSamples) {
    // m_outLayout gets its own copy, so the caller's layout need not outlive the resampler.
    av_channel_layout_copy(&m_outLayout, &layout);
}

AudioResampler::~AudioResampler() {
    av_channel_layout_uninit(&m_outLayout);
    // m_inLayout stays zero-initialised until a context is first built, so uninit frees nothing in
    // that case.
    av_channel_layout_uninit(&m_inLayout);
}

bool AudioResampler::Configure(const AVFrame& frame, std::vector<FramePtr>& out,
                               std::string& error) {
    AVChannelLayout layout{};
    // An unspecified order gives only a channel count, so the default layout for that count is
    // used in its place.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
        error = "out of memory";
        return false;
    }
    // A null m_swr makes the first frame always build a context; later frames rebuild only on a
    // real change, releasing the copy just made.
    const bool same = m_swr && frame.format == m_inFormat && frame.sample_rate == m_inRate &&
                      av_channel_layout_compare(&layout, &m_inLayout) == 0;
    if (same) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    // The limits are checked only when a context is about to be built; the format range also
    // guards the cast to AVSampleFormat below.
    if (frame.sample_rate <= 0 || frame.sample_rate > kMaxInputRate || layout.nb_channels <= 0 ||
        layout.nb_channels > kMaxInputChannels || frame.format < 0 ||
        frame.format >= AV_SAMPLE_FMT_NB) {
        av_channel_layout_uninit(&layout);
        error = "the input's audio has an unusable format";
        return false;
    }
    // What the old settings still hold belongs before the first samples in the new ones.
    if (m_swr && !Drain(out, error)) {
        av_channel_layout_uninit(&layout);
        return false;
    }
    SwrContext* swr = nullptr;
    int result = swr_alloc_set_opts2(&swr, &m_outLayout, m_outFormat, m_outRate, &layout,
                                     AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    // m_swr takes the new context here, replacing the drained one.
    m_swr.reset(swr);
    // Only after SetLevel: the gain goes into the remix matrix, and the matrix limit is raised so
    // that a downmix is not scaled down.
    if (result >= 0 && m_level > 0) {
        // The largest remix coefficient the library allows before it scales the mix down.
        constexpr double kUnscaled = 1000;
        result = av_opt_set_double(swr, "rematrix_volume", m_level, 0);
        if (result >= 0) {
            result = av_opt_set_double(swr, "rematrix_maxval", kUnscaled, 0);
        }
    }
    if (result >= 0 && m_ditherBits > 0) {
        result = av_opt_set_int(swr, "dither_method", SWR_DITHER_TRIANGULAR, 0);
        // The library knows the bits of a 16-bit output from its format; a 24-bit output is
        // held in 32-bit samples, whose lowest 8 bits the encoder drops.
        if (result >= 0 && av_get_packed_sample_fmt(m_outFormat) == AV_SAMPLE_FMT_S32 &&
            m_ditherBits < 32) {
            // For example, m_ditherBits 24 with an S32 output puts the dither at bit 24, matching
            // the 8 low bits the encoder drops.
            result = av_opt_set_int(swr, "output_sample_bits", m_ditherBits, 0);
        }
    }
    if (result >= 0) {
        result = swr_init(swr);
    }
    // On failure m_inLayout, m_inFormat and m_inRate keep the previous frame's values.
    if (result < 0) {
        av_channel_layout_uninit(&layout);
        error = "the input's audio cannot be converted: " + AvErrorText(result);
        return false;
    }
    av_channel_layout_uninit(&m_inLayout);
    // The struct is taken over rather than copied, so layout is not uninitialised on this path.
    m_inLayout = layout;
    m_inFormat = AVSampleFormat(frame.format);
    m_inRate = frame.sample_rate;
    return true;
}

void AudioResampler::SetLevel(double gain) {
    m_level = gain;
}

bool AudioResampler::Convert(const AVFrame& frame, int offset, int count,
                             std::vector<FramePtr>& out, std::string& error) {
    // Configure runs even when count is 0, so a format change is noticed and drained before any
    // samples are converted.
    if (!Configure(frame, out, error)) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    const int channels = m_inLayout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(m_inFormat);
    // Bytes per sample position in each plane. For packed S16 stereo with offset 100, step is 2*2
    // and the input starts 400 bytes in; for planar float, step is 4 and each plane starts 400
    // bytes in.
    const int step = av_get_bytes_per_sample(m_inFormat) * (planar ? 1 : channels);
    std::vector<const uint8_t*> planes(size_t(planar ? channels : 1));
    for (size_t i = 0; i < planes.size(); ++i) {
        planes[i] = frame.extended_data[i] + size_t(offset) * size_t(step);
    }
    return Run(planes.data(), count, out, error);
}

bool AudioResampler::Drain(std::vector<FramePtr>& out, std::string& error) {
    // A null input with count 0 makes swr_convert flush what the context still buffers into the
    // pending frame.
    if (m_swr && !Run(nullptr, 0, out, error)) {
        return false;
    }
    if (m_pending && m_pending->nb_samples > 0) {
        out.push_back(std::move(m_pending));
    }
    // After a drain, the next Reserve starts a fresh frame.
    m_pending.reset();
    return true;
}

bool AudioResampler::Reserve(int samples, std::vector<FramePtr>& out, std::string& error) {
    // m_pendingRoom is the capacity of the current pending frame. With a capacity of 8192, a frame
    // holding 8000 samples stays for 150 more but is handed on for 300.
    if (m_pending && m_pending->nb_samples + samples <= m_pendingRoom) {
        return true;
    }
    if (m_pending && m_pending->nb_samples > 0) {
        out.push_back(std::move(m_pending));
    }
    if (samples <= m_pool.Capacity()) {
        m_pending = m_pool.Get();
        m_pendingRoom = m_pool.Capacity();
        if (!m_pending) {
            error = "out of memory";
            return false;
        }
        return true;
    }
    // More than a pooled frame holds: a frame of its own.
    m_pending = MakeAudioFrame(m_outLayout, m_outFormat, m_outRate, samples);
    if (!m_pending) {
        error = "out of memory";
        return false;
    }
    m_pendingRoom = samples;
    // Set explicitly, because Run counts filled samples from nb_samples.
    m_pending->nb_samples = 0;
    return true;
}

bool AudioResampler::Run(const uint8_t** input, int count, std::vector<FramePtr>& out,
                         std::string& error) {
    // The upper bound of output for count more input samples plus whatever the context buffers, so
    // the pending frame is reserved for the worst case.
    const int room = swr_get_out_samples(m_swr.get(), count);
    if (room < 0) {
        error = "the input's audio cannot be converted: " + AvErrorText(room);
        return false;
    }
    if (room == 0) {
        return true;
    }
    if (!Reserve(room, out, error)) {
        return false;
    }
    const bool planar = av_sample_fmt_is_planar(m_outFormat);
    const int channels = m_outLayout.nb_channels;
    // Output is appended after the samples the pending frame already holds, with the same
    // per-sample step as in Convert.
    const size_t offset = size_t(m_pending->nb_samples) *
                          size_t(av_get_bytes_per_sample(m_outFormat) * (planar ? 1 : channels));
    std::vector<uint8_t*> planes(size_t(planar ? channels : 1));
    for (size_t i = 0; i < planes.size(); ++i) {
        planes[i] = m_pending->extended_data[i] + offset;
    }
    const int got = swr_convert(m_swr.get(), planes.data(), room, input, count);
    if (got < 0) {
        error = "the input's audio cannot be converted: " + AvErrorText(got);
        return false;
    }
    // got never exceeds room, so nb_samples stays within m_pendingRoom.
    m_pending->nb_samples += got;
    return true;
}

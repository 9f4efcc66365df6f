#include "converter/verify/DecodedPeak.h"

#include "converter/loudness/TruePeakScan.h"

namespace {

// Packed float samples of the same channels and rate, as the scan takes them.
SwrContextPtr MakeConverter(const AVChannelLayout& given, AVSampleFormat format, int rate) {
    AVChannelLayout layout{};
    if (given.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, given.nb_channels);
    } else if (av_channel_layout_copy(&layout, &given) < 0) {
        return nullptr;
    }
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                              format, rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    SwrContextPtr converter(raw);
    if (allocated < 0 || !converter || swr_init(converter.get()) < 0) {
        return nullptr;
    }
    return converter;
}

} // namespace

std::unique_ptr<DecodedPeak> DecodedPeak::Create(const AVCodecContext& decoder, double ceilingDb) {
    std::unique_ptr<DecodedPeak> peak(new DecodedPeak());
    peak->m_channels = decoder.ch_layout.nb_channels;
    peak->m_format = decoder.sample_fmt;
    peak->m_toFloat = MakeConverter(decoder.ch_layout, decoder.sample_fmt, decoder.sample_rate);
    peak->m_scan = TruePeakScan::Create(peak->m_channels, decoder.sample_rate);
    if (!peak->m_toFloat || !peak->m_scan) {
        return nullptr;
    }
    peak->m_scan->SetThresholdDb(ceilingDb);
    return peak;
}

DecodedPeak::~DecodedPeak() = default;

bool DecodedPeak::Add(const AVFrame& frame, std::string& error) {
    if (frame.nb_samples <= 0) {
        return true;
    }
    // The converter reads as many planes as its format has: a frame of other channels could
    // not be measured as the same audio, and one of another format needs a converter of its
    // own.
    if (frame.ch_layout.nb_channels != m_channels) {
        error = "the output's channels changed";
        return false;
    }
    if (frame.format != m_format) {
        m_toFloat = MakeConverter(frame.ch_layout, AVSampleFormat(frame.format), frame.sample_rate);
        m_format = AVSampleFormat(frame.format);
        if (!m_toFloat) {
            error = "out of memory";
            return false;
        }
    }
    // The format only changes, so as many frames come out as go in.
    m_packed.resize(size_t(frame.nb_samples) * size_t(m_channels));
    auto* out = reinterpret_cast<uint8_t*>(m_packed.data());
    const int made =
        swr_convert(m_toFloat.get(), &out, frame.nb_samples,
                    const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (made < 0) {
        error = "the output's true peak cannot be measured";
        return false;
    }
    return m_scan->Add(m_packed.data(), made, error);
}

bool DecodedPeak::Finish(std::string& error) {
    return m_scan->Finish(error);
}

float DecodedPeak::TakePeak() {
    return m_scan->TakePeak();
}

#include "converter/verify/DecodedPeak.h"

#include "converter/loudness/TruePeakScan.h"


std::unique_ptr<DecodedPeak> DecodedPeak::Create(const AVCodecContext& decoder, double ceilingDb) {
    std::unique_ptr<DecodedPeak> peak(new DecodedPeak());
    AVChannelLayout layout{};
    if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, decoder.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &decoder.ch_layout) < 0) {
        return nullptr;
    }
    SwrContext* raw = nullptr;
    const int allocated =
        swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, decoder.sample_rate, &layout,
                            decoder.sample_fmt, decoder.sample_rate, 0, nullptr);
    peak->m_toFloat.reset(raw);
    peak->m_channels = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    if (allocated < 0 || !peak->m_toFloat || swr_init(peak->m_toFloat.get()) < 0) {
        return nullptr;
    }
    peak->m_scan = TruePeakScan::Create(peak->m_channels, decoder.sample_rate);
    if (!peak->m_scan) {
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

#include "converter/loudness/TruePeakScan.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Taps per phase: BS.1770's own interpolator has 12; the default 32 costs twice as much for
// no peak it would miss.
constexpr int kFilterTaps = 16;
// Judged as one: long enough that the frames its filter reaches beyond it cost little, short
// enough that a loud moment does not drag much quiet audio through the oversampler with it.
constexpr int kBlockFrames = 4096;
// Fed before a block measured after an unmeasured one, and after a measured block followed by
// an unmeasured one. The filter reaches kFilterTaps / 2 frames either side, and the
// oversampler holds back as many until it has the frames after them; what is dropped at a
// splice (see Block) comes out of the first of these frames.
constexpr int kEdgeFrames = 32;
static_assert(kEdgeFrames >= 2 * (kFilterTaps / 2 + 1) && kEdgeFrames <= kBlockFrames);

// True peaks are sought at 176.4 kHz or more, as BS.1770 asks.
int OversamplingFactor(int sampleRate) {
    return sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1;
}

SwrContextPtr MakeOversampler(int channels, int sampleRate, int factor) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, sampleRate * factor,
                                              &layout, AV_SAMPLE_FMT_FLT, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    SwrContextPtr oversampler(raw);
    if (allocated < 0 || !oversampler ||
        av_opt_set_int(oversampler.get(), "filter_size", kFilterTaps, 0) < 0 ||
        swr_init(oversampler.get()) < 0) {
        return nullptr;
    }
    return oversampler;
}

// The largest sum of tap magnitudes over the filter's phases, read from its response to one
// unit sample: no oversampled value exceeds the largest input magnitude it reaches times this.
// Less than zero on failure.
float WorstGain(int sampleRate, int factor) {
    SwrContextPtr oversampler = MakeOversampler(1, sampleRate, factor);
    if (!oversampler) {
        return -1;
    }
    std::vector<float> impulse(2 * kFilterTaps + 1, 0.0f);
    impulse[kFilterTaps] = 1;
    std::vector<float> response(size_t(4 * kFilterTaps * factor + 64), 0.0f);
    auto* out = reinterpret_cast<uint8_t*>(response.data());
    const auto* in = reinterpret_cast<const uint8_t*>(impulse.data());
    const int room = int(response.size());
    const int made = swr_convert(oversampler.get(), &out, room, &in, int(impulse.size()));
    if (made < 0) {
        return -1;
    }
    out = reinterpret_cast<uint8_t*>(response.data() + made);
    const int flushed = swr_convert(oversampler.get(), &out, room - made, nullptr, 0);
    if (flushed < 0) {
        return -1;
    }
    std::vector<double> sums(size_t(factor), 0.0);
    for (int i = 0; i < made + flushed; ++i) {
        sums[size_t(i % factor)] += std::abs(double(response[size_t(i)]));
    }
    // The filter sums in single precision; this covers its rounding many times over.
    constexpr double kRounding = 1e-3;
    return float(*std::max_element(sums.begin(), sums.end()) * (1 + kRounding));
}

} // namespace

std::unique_ptr<TruePeakScan> TruePeakScan::Create(int channels, int sampleRate) {
    if (channels <= 0 || sampleRate <= 0) {
        return nullptr;
    }
    const int factor = OversamplingFactor(sampleRate);
    SwrContextPtr oversampler = MakeOversampler(channels, sampleRate, factor);
    const float worstGain = WorstGain(sampleRate, factor);
    if (!oversampler || worstGain < 1) {
        return nullptr;
    }
    return std::unique_ptr<TruePeakScan>(
        new TruePeakScan(std::move(oversampler), channels, sampleRate, factor, worstGain));
}

void TruePeakScan::SetThresholdDb(double db) {
    m_threshold = float(std::pow(10.0, db / 20));
}

float TruePeakScan::MaxMagnitude(const float* values, size_t count) {
    // On the bits: a float's magnitude orders as its bits do with the sign cleared, and
    // integer maxima vectorise where floating-point ones may not. NaN counts as infinity.
    using Lanes = uint32_t __attribute__((vector_size(16)));
    constexpr uint32_t kMagnitude = 0x7fffffff;
    constexpr uint32_t kInfinity = 0x7f800000;
    const Lanes magnitude = {kMagnitude, kMagnitude, kMagnitude, kMagnitude};
    const Lanes infinity = {kInfinity, kInfinity, kInfinity, kInfinity};
    Lanes first = {0, 0, 0, 0};
    Lanes second = first;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Lanes a;
        Lanes b;
        std::memcpy(&a, values + i, sizeof a);
        std::memcpy(&b, values + i + 4, sizeof b);
        a &= magnitude;
        b &= magnitude;
        a = a > infinity ? infinity : a;
        b = b > infinity ? infinity : b;
        first = a > first ? a : first;
        second = b > second ? b : second;
    }
    first = second > first ? second : first;
    uint32_t best = std::max({first[0], first[1], first[2], first[3]});
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        best = std::max(best, std::min(bits & kMagnitude, kInfinity));
    }
    float result;
    std::memcpy(&result, &best, sizeof result);
    return result;
}

bool TruePeakScan::Add(const float* samples, int frames, std::string& error) {
    if (frames <= 0) {
        return true;
    }
    m_pending.insert(m_pending.end(), samples, samples + size_t(frames) * size_t(m_channels));
    return Process(false, error);
}

bool TruePeakScan::Finish(std::string& error) {
    return Process(true, error);
}

bool TruePeakScan::Process(bool atEnd, std::string& error) {
    const auto channels = size_t(m_channels);
    for (;;) {
        const size_t pendingFrames = (m_pending.size() - m_pendingStart) / channels;
        const size_t after = pendingFrames - size_t(m_tailFrames);
        if (after == 0 || (!atEnd && after < size_t(kBlockFrames + kEdgeFrames))) {
            break;
        }
        const int block = int(std::min(after, size_t(kBlockFrames)));
        const int next = int(std::min(after - size_t(block), size_t(kEdgeFrames)));
        const bool last = atEnd && after == size_t(block);
        if (!Block(m_pending.data() + m_pendingStart, m_tailFrames, block, next, last, error)) {
            return false;
        }
        const int judged = m_tailFrames + block;
        m_tailFrames = std::min(judged, kEdgeFrames);
        m_pendingStart += size_t(judged - m_tailFrames) * channels;
    }
    // Dropped only once it is at least half the buffer, so each sample is moved at most once
    // on average.
    if (m_pendingStart > 0 && m_pendingStart * 2 >= m_pending.size()) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(m_pendingStart));
        m_pendingStart = 0;
    }
    return true;
}

bool TruePeakScan::Block(const float* tail, int tailFrames, int blockFrames, int nextFrames,
                         bool last, std::string& error) {
    const auto channels = size_t(m_channels);
    const float* block = tail + size_t(tailFrames) * channels;
    const float bound =
        MaxMagnitude(tail, size_t(tailFrames + blockFrames + nextFrames) * channels) * m_worstGain;
    if (bound <= std::max(m_peak, m_threshold)) {
        m_skippedBound = std::max(m_skippedBound, bound);
        if (m_running) {
            // The values at the end of the measured block before need the frames after it.
            m_running = false;
            const int after = std::min(blockFrames + nextFrames, kEdgeFrames);
            if (!Oversample(block, after, error)) {
                return false;
            }
            // At the end of the audio, what is held back is let out against silence, as an
            // unbroken oversampling would.
            return !(last && after == blockFrames + nextFrames) || Oversample(nullptr, 0, error);
        }
        return true;
    }
    if (!m_running && tailFrames > 0) {
        // The oversampler carries on where it stopped (making it anew would cost more than
        // the block): the values it still owes for the audio before the splice, and those
        // whose filter reaches back across it, are dropped.
        const int64_t owed = swr_get_delay(m_oversampler.get(), int64_t(m_sampleRate) * m_factor);
        m_discard = int(std::max<int64_t>(owed, 0)) + (kFilterTaps / 2 + 1) * m_factor;
        if (!Oversample(tail, tailFrames, error)) {
            return false;
        }
    }
    m_running = true;
    if (!Oversample(block, blockFrames, error)) {
        return false;
    }
    return !last || Oversample(nullptr, 0, error);
}

bool TruePeakScan::Oversample(const float* samples, int frames, std::string& error) {
    const int room = swr_get_out_samples(m_oversampler.get(), frames);
    if (room < 0) {
        error = "the true peak cannot be measured";
        return false;
    }
    m_out.resize(size_t(room) * size_t(m_channels));
    auto* out = reinterpret_cast<uint8_t*>(m_out.data());
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(m_oversampler.get(), &out, room, samples ? &in : nullptr, frames);
    if (made < 0) {
        error = "the true peak cannot be measured";
        return false;
    }
    const int dropped = std::min(made, m_discard);
    m_discard -= dropped;
    const auto channels = size_t(m_channels);
    m_peak = std::max(m_peak, MaxMagnitude(m_out.data() + size_t(dropped) * channels,
                                           size_t(made - dropped) * channels));
    return true;
}

#include "converter/loudness/TruePeakScan.h"
#include "tests/common/TableCase.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// The highest magnitude of the whole audio oversampled four times in one unbroken run, with
// the filter the scan uses: what every value the scan measures must equal.
float UnbrokenPeak(const std::vector<float>& samples) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, kChannels);
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, kRate * 4, &layout, AV_SAMPLE_FMT_FLT,
                        kRate, 0, nullptr);
    av_opt_set_int(swr, "filter_size", 16, 0);
    swr_init(swr);
    const int frames = int(samples.size() / kChannels);
    std::vector<float> out(size_t(frames + 64) * 4 * kChannels);
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    const auto* i = reinterpret_cast<const uint8_t*>(samples.data());
    const int made = swr_convert(swr, &o, frames * 4 + 64, &i, frames);
    o = reinterpret_cast<uint8_t*>(out.data() + size_t(made) * kChannels);
    const int flushed = swr_convert(swr, &o, frames * 4 + 64 - made, nullptr, 0);
    swr_free(&swr);
    float peak = 0;
    for (size_t k = 0; k < size_t(made + flushed) * kChannels; ++k) {
        peak = std::max(peak, std::fabs(out[k]));
    }
    return peak;
}

// Quiet noise on both channels with a tone at a quarter of the rate, sampled 45 degrees off
// its crests (so its true peak is 3 dB over its samples), laid over [from, to).
struct Burst {
    int from;
    int to;
    float amplitude;
};

std::vector<float> Audio(int frames, float noise, const std::vector<Burst>& bursts) {
    std::vector<float> samples(size_t(frames) * kChannels);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-noise, noise);
    for (float& sample : samples) {
        sample = spread(random);
    }
    for (const Burst& burst : bursts) {
        for (int n = burst.from; n < burst.to; ++n) {
            const auto value =
                float(burst.amplitude * std::sin(std::numbers::pi / 2 * n + std::numbers::pi / 4));
            samples[size_t(n) * kChannels + size_t(n % kChannels)] += value;
        }
    }
    return samples;
}

struct ScanCase {
    const char* name;
    int frames;
    float noise;
    std::vector<Burst> bursts;
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

// Fed in uneven pieces, as decoders hand frames over.
void Feed(TruePeakScan& scan, const std::vector<float>& samples) {
    const int pieces[] = {1, 1152, 4096, 7, 4608, 333, 8192};
    size_t at = 0;
    for (size_t k = 0; at < samples.size(); ++k) {
        const size_t frames =
            std::min(size_t(pieces[k % std::size(pieces)]), (samples.size() - at) / kChannels);
        std::string error;
        ASSERT_TRUE(scan.Add(samples.data() + at, int(frames), error)) << error;
        at += frames * kChannels;
    }
    std::string error;
    ASSERT_TRUE(scan.Finish(error)) << error;
}

// A scan of all of samples, with the threshold given; null if it could not be made.
std::unique_ptr<TruePeakScan> Scanned(const std::vector<float>& samples, float threshold) {
    std::unique_ptr<TruePeakScan> scan = TruePeakScan::Create(kChannels, kRate);
    if (scan) {
        scan->SetThreshold(threshold);
        Feed(*scan, samples);
    }
    return scan;
}

class TruePeakScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(TruePeakScanTest, MeasuresWhatCanMatterExactlyAndBoundsTheRest) {
    const ScanCase& c = GetParam();
    const std::vector<float> samples = Audio(c.frames, c.noise, c.bursts);
    const float unbroken = UnbrokenPeak(samples);
    ASSERT_GT(unbroken, 0);

    // Nothing allowed to go unmeasured but what cannot beat the peak: the peak itself.
    const std::unique_ptr<TruePeakScan> everything = Scanned(samples, 0);
    ASSERT_TRUE(everything);
    EXPECT_FLOAT_EQ(everything->Peak(), unbroken);
    EXPECT_EQ(everything->SkippedBound(), 0);

    // A threshold under the true peak: whatever reaches over it is measured exactly.
    const std::unique_ptr<TruePeakScan> under = Scanned(samples, unbroken * 0.9f);
    ASSERT_TRUE(under);
    EXPECT_FLOAT_EQ(under->Peak(), unbroken);
    EXPECT_EQ(under->SkippedBound(), 0);

    // A threshold over it: much may go unmeasured, but the bound given still holds.
    const std::unique_ptr<TruePeakScan> over = Scanned(samples, unbroken * 4);
    ASSERT_TRUE(over);
    EXPECT_LE(over->Peak(), unbroken * (1 + 1e-6f));
    EXPECT_GE(std::max(over->Peak(), over->SkippedBound()), unbroken);
    EXPECT_LE(std::max(over->Peak(), over->SkippedBound()), unbroken * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TruePeakScanTest,
    ::testing::Values(
        ScanCase{"SteadyNoise", 100000, 0.3f, {}},
        // Across the seam of two blocks, where measuring resumes after unmeasured audio.
        ScanCase{"BurstOverABlockSeam", 100000, 0.001f, {{4096 * 12 - 40, 4096 * 12 + 40, 0.7f}}},
        ScanCase{"BurstInTheFirstFrames", 50000, 0.001f, {{0, 30, 0.7f}}},
        ScanCase{"BurstInTheLastFrames", 50003, 0.001f, {{49990, 50003, 0.7f}}},
        // Just past a block's end: only its filter's reach joins it to the block before.
        ScanCase{"BurstJustAfterABlock", 60000, 0.001f, {{4096 * 5 + 3, 4096 * 5 + 9, 0.7f}}},
        ScanCase{"QuieterBurstThenLouder",
                 120000,
                 0.001f,
                 {{10000, 10100, 0.2f}, {30000, 30050, 0.5f}, {90000, 90020, 0.8f}}},
        ScanCase{"ShorterThanABlock", 1000, 0.001f, {{500, 520, 0.6f}}}),
    CaseName());

TEST(TruePeakScanTest, SkipsQuietAudioUnderAThresholdAndSaysItGaveOnlyABound) {
    // The noise before the burst could never reach 0.3, so it was left out; the burst's true
    // peak is over it, so the burst was measured, and nothing left out could beat it.
    const std::vector<float> samples = Audio(200000, 0.01f, {{150000, 150100, 0.5f}});
    const std::unique_ptr<TruePeakScan> burst = Scanned(samples, 0.3f);
    ASSERT_TRUE(burst);
    EXPECT_FLOAT_EQ(burst->Peak(), UnbrokenPeak(samples));
    EXPECT_EQ(burst->SkippedBound(), 0);

    const std::unique_ptr<TruePeakScan> quiet = Scanned(Audio(200000, 0.01f, {}), 0.9f);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->Peak(), 0) << "noise far under the threshold was oversampled";
    EXPECT_GT(quiet->SkippedBound(), 0.01f);
    EXPECT_LT(quiet->SkippedBound(), 0.9f);
}

TEST(TruePeakScanTest, MaxMagnitudeFindsTheLargestWhereverItIs) {
    EXPECT_EQ(TruePeakScan::MaxMagnitude(nullptr, 0), 0);
    for (size_t count = 1; count <= 19; ++count) {
        for (size_t at = 0; at < count; ++at) {
            std::vector<float> values(count, 0.25f);
            values[at] = at % 2 ? -0.75f : 0.5f;
            EXPECT_EQ(TruePeakScan::MaxMagnitude(values.data(), count), std::fabs(values[at]))
                << count << " values, the largest at " << at;
        }
    }
    const float odd[] = {-0.0f, 0.1f, std::numeric_limits<float>::quiet_NaN(), -0.2f, 0, 0, 0, 0};
    EXPECT_EQ(TruePeakScan::MaxMagnitude(odd, std::size(odd)),
              std::numeric_limits<float>::infinity())
        << "a NaN must not hide the peak";
}

} // namespace

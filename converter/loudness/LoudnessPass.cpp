#include "converter/loudness/LoudnessPass.h"

#include "converter/ConverterOptions.h"
#include "converter/encode/AudioProducer.h"
#include "converter/encode/AudioResampler.h"
#include "converter/encode/EncodeLoop.h"
#include "converter/encode/FrameQueue.h"
#include "converter/encode/ProgressReporter.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/MediaInput.h"
#include "converter/loudness/LoudnessMeter.h"
#include "converter/loudness/TruePeakScan.h"
#include "converter/split/SplitConditions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr size_t kQueueBatches = 8;
// Shorter windows are measured in one piece: two readers and decoders would cost more than
// they save.
constexpr double kShortestHalves = 60;
// The second half starts this much early, so that the true-peak interpolator has the audio
// before the seam rather than silence (which would ring over a loud seam); counted twice in
// the loudness, it is far too short to move it.
constexpr double kSeamPreroll = 0.01;

using FrameSink = std::function<bool(const AVFrame&, std::string&)>;

// Decodes one stretch of the input, as the conversion will bring it to the output's rate and
// channels, into sink. afterBatch gets the samples decoded so far.
bool MeasureStretch(const ConverterOptions& options, const AVChannelLayout& layout, int sampleRate,
                    AudioProducer::Window window, const FrameSink& sink,
                    const std::function<void(int64_t)>& afterBatch, int64_t& samples,
                    std::string& error) {
    std::unique_ptr<MediaInput> input = MediaInput::OpenFile(options.InputPath, error);
    if (!input) {
        return false;
    }
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(input->AudioStream(), error);
    if (!decoder) {
        return false;
    }
    AudioResampler resampler(layout, AV_SAMPLE_FMT_FLT, sampleRate);
    resampler.SetLevel(1.0);
    FrameQueue queue(kQueueBatches);
    AudioProducer producer(*input, *decoder, resampler, queue, window, sampleRate);
    std::jthread thread = StartWithoutStopSignals(
        [&producer](const std::stop_token&) { producer.Run(); }, "Converter-dec");
    samples = 0;
    bool ok = true;
    for (FrameBatch batch = queue.Pop(); ok && !batch.empty(); batch = queue.Pop()) {
        for (const FramePtr& frame : batch) {
            ok = ok && sink(*frame, error);
            samples += frame->nb_samples;
        }
        if (!ok) {
            queue.Abort();
            break;
        }
        afterBatch(samples);
    }
    thread.join();
    if (!ok) {
        return false;
    }
    if (producer.Failed()) {
        error = producer.Error();
        return false;
    }
    return true;
}

// Two halves on two cores when the machine has one to spare, as the two-part encoding does.
bool MeasureInHalves(const AudioProducer::Window& window, int64_t inputDuration,
                     double& halfSeconds) {
    const SplitSwitch asked = SplitSwitchFromEnvironment();
    if (asked == SplitSwitch::Off) {
        return false;
    }
    const std::optional<double> seconds = window.SecondsOf(inputDuration);
    if (!seconds ||
        *seconds < (asked == SplitSwitch::Forced ? 2 * kSeamPreroll + 1 : kShortestHalves)) {
        return false;
    }
    halfSeconds = *seconds / 2;
    return asked == SplitSwitch::Forced || CoreIsFree();
}

// The stretches the asked window is measured in: the whole, or two halves on two cores.
struct Stretches {
    std::vector<AudioProducer::Window> Windows;
    // Samples the second half measures twice.
    int64_t Overlap = 0;
};

Stretches StretchesFor(const ConverterOptions& options, int64_t inputDuration, int sampleRate) {
    const AudioProducer::Window window{options.StartSeconds, options.DurationSeconds};
    double half = 0;
    if (!MeasureInHalves(window, inputDuration, half)) {
        return {{window}, 0};
    }
    const double seam = options.StartSeconds + half;
    const AudioProducer::Window secondWindow{
        seam - kSeamPreroll,
        options.DurationSeconds
            ? std::optional<double>(*options.DurationSeconds - half + kSeamPreroll)
            : std::nullopt};
    return {{{options.StartSeconds, half}, secondWindow}, int64_t(kSeamPreroll * sampleRate)};
}

// Decodes every stretch into its own sink, the second on its own thread; progress gets the
// samples decoded so far over all of them. Gives the samples of the window measured.
bool MeasureStretches(const ConverterOptions& options, const AVChannelLayout& layout,
                      int sampleRate, const Stretches& stretches,
                      const std::vector<FrameSink>& sinks,
                      const std::function<void(int64_t)>& progress, int64_t& samples,
                      std::string& error) {
    if (stretches.Windows.size() == 1) {
        return MeasureStretch(options, layout, sampleRate, stretches.Windows[0], sinks[0], progress,
                              samples, error);
    }
    std::atomic<int64_t> secondDone{0};
    int64_t firstSamples = 0;
    int64_t secondSamples = 0;
    bool secondOk = false;
    std::string secondError;
    {
        std::jthread secondThread = StartWithoutStopSignals(
            [&](const std::stop_token&) {
                secondOk = MeasureStretch(
                    options, layout, sampleRate, stretches.Windows[1], sinks[1],
                    [&](int64_t done) { secondDone.store(done, std::memory_order_relaxed); },
                    secondSamples, secondError);
            },
            "Converter-lm2");
        const bool firstOk = MeasureStretch(
            options, layout, sampleRate, stretches.Windows[0], sinks[0],
            [&](int64_t done) { progress(done + secondDone.load(std::memory_order_relaxed)); },
            firstSamples, error);
        secondThread.join();
        if (!firstOk) {
            return false;
        }
    }
    if (!secondOk) {
        error = secondError;
        return false;
    }
    samples = firstSamples + std::max<int64_t>(0, secondSamples - stretches.Overlap);
    return true;
}

// The first pass judged the true peak by the loudness measured as it went, and left out audio
// that the final loudness says could still matter: the true peak is looked for again, now
// only where it could bind the gain. Rare: the end of the recording was much quieter than the
// rest.
bool MeasurePeaksAgain(const ConverterOptions& options, const AVChannelLayout& layout,
                       int sampleRate, const Stretches& stretches, double thresholdDb,
                       LoudnessMeasure& measure, std::string& error) {
    std::vector<std::unique_ptr<TruePeakScan>> scans;
    std::vector<FrameSink> sinks;
    for (size_t i = 0; i < stretches.Windows.size(); ++i) {
        scans.push_back(TruePeakScan::Create(layout.nb_channels, sampleRate));
        if (!scans.back()) {
            error = "out of memory";
            return false;
        }
        TruePeakScan& scan = *scans.back();
        scan.SetThresholdDb(thresholdDb);
        sinks.emplace_back([&scan](const AVFrame& frame, std::string& sinkError) {
            return scan.Add(reinterpret_cast<const float*>(frame.data[0]), frame.nb_samples,
                            sinkError);
        });
    }
    int64_t samples = 0;
    if (!MeasureStretches(
            options, layout, sampleRate, stretches, sinks, [](int64_t) {}, samples, error)) {
        return false;
    }
    float peak = 0;
    float skipped = 0;
    for (const std::unique_ptr<TruePeakScan>& scan : scans) {
        if (!scan->Finish(error)) {
            return false;
        }
        peak = std::max(peak, scan->Peak());
        skipped = std::max(skipped, scan->SkippedBound());
    }
    SetTruePeak(measure, peak, skipped);
    return true;
}

} // namespace

bool MeasureLoudness(const ConverterOptions& options, int64_t inputDuration,
                     const AVChannelLayout& layout, int sampleRate, ProgressReporter& progress,
                     double share, LoudnessMeasure& measure, std::string& error) {
    const Stretches stretches = StretchesFor(options, inputDuration, sampleRate);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<FrameSink> sinks;
    for (size_t i = 0; i < stretches.Windows.size(); ++i) {
        meters.push_back(LoudnessMeter::Create(layout.nb_channels, sampleRate));
        if (!meters.back()) {
            error = "the loudness of " + std::to_string(layout.nb_channels) + " channels at " +
                    std::to_string(sampleRate) + " Hz cannot be measured";
            return false;
        }
        LoudnessMeter& meter = *meters.back();
        // A peak tag needs the true peak itself.
        if (options.LoudnessLufs && !options.ReplayGain) {
            meter.WatchPeaksFor(*options.LoudnessLufs, options.TruePeakDb);
        }
        sinks.emplace_back([&meter](const AVFrame& frame, std::string& sinkError) {
            return meter.Add(frame, sinkError);
        });
    }
    int64_t samples = 0;
    if (!MeasureStretches(
            options, layout, sampleRate, stretches, sinks,
            [&](int64_t done) { progress.Update(int64_t(double(done) * share), 0); }, samples,
            error)) {
        return false;
    }
    for (const std::unique_ptr<LoudnessMeter>& meter : meters) {
        if (!meter->Finish(error)) {
            return false;
        }
    }
    measure =
        meters.size() == 1 ? meters[0]->Result() : LoudnessMeter::Combined(*meters[0], *meters[1]);
    measure.Samples = samples;
    if (!options.LoudnessLufs || !measure.TruePeakIsBound ||
        !std::isfinite(measure.IntegratedLufs)) {
        return true;
    }
    // Below this, a bound on the true peak is all the gain needs.
    const double bindsAbove =
        PeakBindsAbove(measure.IntegratedLufs, *options.LoudnessLufs, options.TruePeakDb);
    if (measure.TruePeakDb <= bindsAbove) {
        return true;
    }
    return MeasurePeaksAgain(options, layout, sampleRate, stretches, bindsAbove, measure, error);
}

/*
 * Measures the loudness and true peak of the requested window of the input before the conversion
 * encodes it. Each stretch opens its own input and decoder and runs an AudioProducer on a thread.
 * The producer fills a FrameQueue with audio already at the output's rate and layout, and what is
 * popped goes to a LoudnessMeter. A long enough window may be measured as two halves on two
 * threads; their meters are combined and their sample counts summed with the seam's overlap
 * removed. Progress is reported as samples measured times share.
 */
#include "LoudnessPass.h"

#include "AudioDecoder.h"
#include "AudioProducer.h"
#include "AudioResampler.h"
#include "ConverterOptions.h"
#include "EncodeLoop.h"
#include "FrameQueue.h"
#include "LoudnessMeter.h"
#include "MediaInput.h"
#include "ProgressReporter.h"
#include "SplitConditions.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Fixed capacity of each stretch's queue: a full queue blocks the decoding thread until the meter
// catches up.
constexpr size_t kQueueBatches = 8;
// Shorter windows are measured in one piece: two readers and decoders would cost more than
// they save.
constexpr double kShortestHalves = 60;
// The second half starts this much early, so that the true-peak interpolator has the audio
// before the seam rather than silence (which would ring over a loud seam); counted twice in
// the loudness, it is far too short to move it.
constexpr double kSeamPreroll = 0.01;

// Decodes one stretch of the input, as the conversion will bring it to the output's rate and
// channels, into its own meter. afterBatch gets the samples measured so far.
bool MeasureStretch(const ConverterOptions& options, const AVChannelLayout& layout, int sampleRate,
                    AudioProducer::Window window, LoudnessMeter& meter,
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
    // Unity level: the measure is of the audio before any normalising gain is chosen.
    resampler.SetLevel(1.0);
    FrameQueue queue(kQueueBatches);
    AudioProducer producer(*input, *decoder, resampler, queue, window, sampleRate);
    std::jthread thread = StartWithoutStopSignals(
        [&producer](const std::stop_token&) { producer.Run(); }, "Converter-dec");
    samples = 0;
    bool ok = true;
    for (FrameBatch batch = queue.Pop(); ok && !batch.empty(); batch = queue.Pop()) {
        for (const FramePtr& frame : batch) {
            ok = ok && meter.Add(*frame, error);
            samples += frame->nb_samples;
        }
        if (!ok) {
            // Aborting wakes a producer blocked on the full queue, so the join below can return.
            queue.Abort();
            break;
        }
        afterBatch(samples);
    }
    // The producer's failure is read only after the join, and the meter's own error comes first.
    thread.join();
    if (!ok) {
        return false;
    }
    if (producer.Failed()) {
        error = producer.Error();
        return false;
    }
    // Flushes the oversampler so the last samples count toward the true peak.
    return meter.Finish(error);
}

// Two halves on two cores when the machine has one to spare, as the two-part encoding does.
bool MeasureInHalves(const AudioProducer::Window& window, int64_t inputDuration,
                     double& halfSeconds) {
    const SplitSwitch asked = SplitSwitchFromEnvironment();
    if (asked == SplitSwitch::Off) {
        return false;
    }
    const std::optional<double> seconds = window.SecondsOf(inputDuration);
    // A window of unknown length is never split. A forced split needs 1.02 s, otherwise 60 s is
    // needed; a 300 s window gives halves of 150 s, and only a forced split skips the check for a
    // spare core.
    if (!seconds ||
        *seconds < (asked == SplitSwitch::Forced ? 2 * kSeamPreroll + 1 : kShortestHalves)) {
        return false;
    }
    halfSeconds = *seconds / 2;
    return asked == SplitSwitch::Forced || CoreIsFree();
}

} // namespace

bool MeasureLoudness(const ConverterOptions& options, int64_t inputDuration,
                     const AVChannelLayout& layout, int sampleRate, ProgressReporter& progress,
                     double share, LoudnessMeasure& measure, std::string& error) {
    std::unique_ptr<LoudnessMeter> first = LoudnessMeter::Create(layout.nb_channels, sampleRate);
    if (!first) {
        error = "the loudness of " + std::to_string(layout.nb_channels) + " channels at " +
                std::to_string(sampleRate) + " Hz cannot be measured";
        return false;
    }
    const AudioProducer::Window window{options.StartSeconds, options.DurationSeconds};
    double half = 0;
    if (!MeasureInHalves(window, inputDuration, half)) {
        int64_t samples = 0;
        if (!MeasureStretch(
                options, layout, sampleRate, window, *first,
                [&](int64_t done) { progress.Update(int64_t(double(done) * share), 0); }, samples,
                error)) {
            return false;
        }
        measure = first->Result();
        measure.Samples = samples;
        return true;
    }

    std::unique_ptr<LoudnessMeter> second = LoudnessMeter::Create(layout.nb_channels, sampleRate);
    if (!second) {
        // The same channels and rate just worked for the first meter, so a failure here is put
        // down to memory.
        error = "out of memory";
        return false;
    }
    // Example: start 10 s, duration 120 s, so half is 60. The first half covers 10–70 s; the
    // second starts at 69.99 s and lasts 60.01 s, ending at 130 s. With no duration, the second
    // half runs to the input's end.
    const double seam = options.StartSeconds + half;
    const AudioProducer::Window secondWindow{
        seam - kSeamPreroll,
        options.DurationSeconds
            ? std::optional<double>(*options.DurationSeconds - half + kSeamPreroll)
            : std::nullopt};
    // Written by the second thread and read only for progress, so relaxed ordering is enough.
    std::atomic<int64_t> secondDone{0};
    int64_t firstSamples = 0;
    int64_t secondSamples = 0;
    bool secondOk = false;
    std::string secondError;
    {
        std::jthread secondThread = StartWithoutStopSignals(
            [&](const std::stop_token&) {
                secondOk = MeasureStretch(
                    options, layout, sampleRate, secondWindow, *second,
                    [&](int64_t done) { secondDone.store(done, std::memory_order_relaxed); },
                    secondSamples, secondError);
            },
            "Converter-lm2");
        const bool firstOk = MeasureStretch(
            options, layout, sampleRate, {options.StartSeconds, half}, *first,
            [&](int64_t done) {
                progress.Update(
                    int64_t(double(done + secondDone.load(std::memory_order_relaxed)) * share), 0);
            },
            firstSamples, error);
        // Joined before any return, since the second thread uses this function's locals by
        // reference.
        secondThread.join();
        if (!firstOk) {
            return false;
        }
    }
    // When both halves fail, the first half's error is the one reported.
    if (!secondOk) {
        error = secondError;
        return false;
    }
    // The overlap at the seam in output samples: 0.01 s at 48000 Hz is 480, taken off the second
    // half's count, which is floored at 0.
    const int64_t preroll = int64_t(kSeamPreroll * sampleRate);
    measure = LoudnessMeter::Combined(*first, *second);
    measure.Samples = firstSamples + std::max<int64_t>(0, secondSamples - preroll);
    return true;
}

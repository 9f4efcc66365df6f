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

namespace {
constexpr size_t kQueueBatches = 8;
}

bool MeasureLoudness(const ConverterOptions& options, const AVChannelLayout& layout, int sampleRate,
                     ProgressReporter& progress, double share, LoudnessMeasure& measure,
                     std::string& error) {
    std::unique_ptr<MediaInput> input = MediaInput::OpenFile(options.InputPath, error);
    if (!input) {
        return false;
    }
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(input->AudioStream(), error);
    if (!decoder) {
        return false;
    }
    std::unique_ptr<LoudnessMeter> meter = LoudnessMeter::Create(layout.nb_channels, sampleRate);
    if (!meter) {
        error = "the loudness of " + std::to_string(layout.nb_channels) + " channels at " +
                std::to_string(sampleRate) + " Hz cannot be measured";
        return false;
    }
    AudioResampler resampler(layout, AV_SAMPLE_FMT_FLT, sampleRate);
    resampler.SetLevel(1.0);
    FrameQueue queue(kQueueBatches);
    AudioProducer producer(*input, *decoder, resampler, queue,
                           {options.StartSeconds, options.DurationSeconds}, sampleRate);
    std::jthread thread = StartWithoutStopSignals(
        [&producer](const std::stop_token&) { producer.Run(); }, "Converter-dec");
    int64_t samples = 0;
    bool ok = true;
    for (FrameBatch batch = queue.Pop(); ok && !batch.empty(); batch = queue.Pop()) {
        for (const FramePtr& frame : batch) {
            ok = ok && meter->Add(*frame, error);
            samples += frame->nb_samples;
        }
        if (!ok) {
            queue.Abort();
            break;
        }
        progress.Update(int64_t(double(samples) * share), 0);
    }
    thread.join();
    if (!ok) {
        return false;
    }
    if (producer.Failed()) {
        error = producer.Error();
        return false;
    }
    measure = meter->Result();
    measure.Samples = samples;
    return true;
}

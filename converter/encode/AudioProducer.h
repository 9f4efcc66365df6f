#pragma once

#include "converter/input/AvHandles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class AudioDecoder;
class AudioResampler;
class FrameQueue;
class MediaInput;

// Reads, decodes, trims to the asked window and converts the input's audio, handing the
// result to the queue. Runs on its own thread so that decoding overlaps encoding.
class AudioProducer {
public:
    struct Window {
        double StartSeconds = 0;
        std::optional<double> DurationSeconds;

        // The seconds it covers of an input inputDuration long (in AV_TIME_BASE units); none
        // when the input does not say how long it is.
        std::optional<double> SecondsOf(int64_t inputDuration) const;
    };

    AudioProducer(MediaInput& input, AudioDecoder& decoder, AudioResampler& resampler,
                  FrameQueue& queue, Window window, int outputRate);

    // Closes the queue when done; on failure aborts it and keeps the reason.
    void Run();
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    bool Produce();
    void SeekToStart();
    // false when the window is complete or the consumer has gone.
    bool TakeFrame(const AVFrame& frame, bool& more);
    bool Deliver(std::vector<FramePtr>& frames, bool& more);
    // Hands the frames gathered so far to the queue.
    bool Flush();

    MediaInput& m_input;
    AudioDecoder& m_decoder;
    AudioResampler& m_resampler;
    FrameQueue& m_queue;
    Window m_window;
    int m_outputRate;
    int64_t m_outputLimit = -1;
    int64_t m_outputSamples = 0;
    std::vector<FramePtr> m_batch;
    int64_t m_batchSamples = 0;
    bool m_anchored = false;
    // Input position of the next decoded sample, in seconds from the start of the stream.
    double m_position = 0;
    int64_t m_framesDecoded = 0;
    int64_t m_decodeErrors = 0;
    std::string m_error;
};

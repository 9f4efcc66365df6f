/*
 * Decodes the input's audio stream on its own thread, trims it to a Window given as a start and an
 * optional duration in seconds, resamples it through AudioResampler and hands the frames to a
 * FrameQueue in batches of at least kBatchSamples. The window is applied twice: in input seconds
 * in TakeFrame, and again in output samples in Deliver, so the length at outputRate is exact. Run
 * closes the queue on success and aborts it with m_error otherwise.
 */
#include "converter/encode/AudioProducer.h"

#include "converter/encode/AudioResampler.h"
#include "converter/encode/FrameQueue.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/AvError.h"
#include "converter/input/MediaInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Enough samples per hand-over that the two threads seldom need to wake each other.
constexpr int64_t kBatchSamples = 16384;
} // namespace

AudioProducer::AudioProducer(MediaInput& input, AudioDecoder& decoder, AudioResampler& resampler,
                             FrameQueue& queue, Window window, int outputRate)
    : m_input(input), m_decoder(decoder), m_resampler(resampler), m_queue(queue), m_window(window),
      m_outputRate(outputRate) {
    if (m_window.DurationSeconds) {
        // Only a duration sets the sample limit; a DurationSeconds of 2.5 at 48000 Hz gives 120000
        // samples.
        m_outputLimit = std::llround(*m_window.DurationSeconds * outputRate);
    }
}

void AudioProducer::Run() {
    if (Produce()) {
        m_queue.Close();
    } else {
        // A false result with no message comes from a Push that the queue refused in Flush.
        if (m_error.empty()) {
            m_error = "the conversion was abandoned";
        }
        m_queue.Abort();
    }
}

void AudioProducer::SeekToStart() {
    if (m_window.StartSeconds <= 0) {
        return;
    }
    const AVStream* stream = m_input.AudioStream();
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The target is counted from the stream's own start time; with a time base of 1/1000, a
    // start_time of 500 and StartSeconds of 10, it is 10500.
    const int64_t target = origin + av_rescale_q(std::llround(m_window.StartSeconds * AV_TIME_BASE),
                                                 AVRational{1, AV_TIME_BASE}, stream->time_base);
    // A file that cannot seek is decoded from its start and trimmed all the same.
    avformat_seek_file(m_input.Format(), m_input.AudioStreamIndex(), INT64_MIN, target, target, 0);
}

bool AudioProducer::Produce() {
    // Video and other streams are skipped by the demuxer instead of read and thrown away.
    AVFormatContext* format = m_input.Format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != m_input.AudioStreamIndex()) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    SeekToStart();
    PacketPtr packet = MakePacket();
    FramePtr frame = MakeFrame();
    if (!packet || !frame) {
        m_error = "out of memory";
        return false;
    }
    bool more = true;
    bool draining = false;
    while (more) {
        if (!draining) {
            const int read = av_read_frame(m_input.Format(), packet.get());
            // A null packet puts the decoder into draining, so the frames it still holds come out
            // before AVERROR_EOF.
            if (read == AVERROR_EOF || read == AVERROR_INVALIDDATA) {
                // A damaged tail ends the input like its end would.
                draining = true;
                m_decoder.SendPacket(nullptr);
            } else if (read < 0) {
                m_error = "reading the input failed: " + AvErrorText(read);
                return false;
            } else {
                const bool ours = packet->stream_index == m_input.AudioStreamIndex();
                const int sent = ours ? m_decoder.SendPacket(packet.get()) : 0;
                av_packet_unref(packet.get());
                if (sent == AVERROR(ENOMEM)) {
                    m_error = "out of memory";
                    return false;
                }
                // A packet that fails to decode is counted and skipped, and reading goes on.
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    ++m_decodeErrors;
                    continue;
                }
                // Packets from other streams give no frames, so reading resumes without asking the
                // decoder.
                if (!ours) {
                    continue;
                }
            }
        }
        for (;;) {
            const int got = m_decoder.ReceiveFrame(frame.get());
            if (got == AVERROR(EAGAIN)) {
                break;
            }
            if (got == AVERROR_EOF) {
                more = false;
                break;
            }
            if (got == AVERROR(ENOMEM)) {
                m_error = "out of memory";
                return false;
            }
            if (got < 0) {
                ++m_decodeErrors;
                // While draining, no more input can follow, so an error ends decoding.
                if (draining) {
                    more = false;
                    break;
                }
                continue;
            }
            ++m_framesDecoded;
            const bool ok = TakeFrame(*frame, more);
            av_frame_unref(frame.get());
            if (!ok) {
                return false;
            }
            // TakeFrame or Deliver clears more once the window's end is reached, which stops
            // reading as well.
            if (!more) {
                break;
            }
        }
    }
    // Decode errors fail the run only when not a single frame came out.
    if (m_framesDecoded == 0 && m_decodeErrors > 0) {
        m_error = "the input's audio could not be decoded";
        return false;
    }
    std::vector<FramePtr> rest;
    if (!m_resampler.Drain(rest, m_error)) {
        return false;
    }
    // Reading has already ended, so a cut made by Deliver here changes nothing.
    bool ignored = true;
    return Deliver(rest, ignored) && Flush();
}

bool AudioProducer::Flush() {
    if (m_batch.empty()) {
        return true;
    }
    // std::exchange moves the batch into the queue and leaves m_batch empty for the next one.
    m_batchSamples = 0;
    return m_queue.Push(std::exchange(m_batch, {}));
}

bool AudioProducer::TakeFrame(const AVFrame& frame, bool& more) {
    const int rate = frame.sample_rate;
    // Frames with no rate or no samples carry nothing to place and are skipped.
    if (rate <= 0 || frame.nb_samples <= 0) {
        return true;
    }
    // Timestamps place the first frame (after a seek they say where we landed); after that
    // the samples are counted, so that rounding in coarse time bases cannot open gaps.
    if (!m_anchored) {
        const AVStream* stream = m_input.AudioStream();
        const int64_t stamp = frame.best_effort_timestamp;
        if (stamp != AV_NOPTS_VALUE) {
            const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            // When the first frame has no timestamp, the position stays at its starting value.
            m_position = double(stamp - origin) * av_q2d(stream->time_base);
        }
        m_anchored = true;
    }
    const double frameStart = m_position;
    m_position += double(frame.nb_samples) / rate;

    const double from = m_window.StartSeconds;
    // With StartSeconds 10.0, a frame starting at 9.98 s at 48000 Hz skips round(0.02 × 48000) =
    // 960 samples; a frame wholly before the start skips all its samples and converts none.
    int64_t skip = std::llround((from - frameStart) * rate);
    skip = std::clamp<int64_t>(skip, 0, frame.nb_samples);
    int64_t end = frame.nb_samples;
    if (m_window.DurationSeconds) {
        const double until = from + *m_window.DurationSeconds;
        // With the window ending at 12.5 s, a frame starting at 12.49 s at 48000 Hz keeps its
        // first 480 samples.
        end = std::clamp<int64_t>(std::llround((until - frameStart) * rate), 0, frame.nb_samples);
        if (m_position >= until) {
            more = false;
        }
    }
    std::vector<FramePtr> converted;
    // The max keeps the count at zero when the end falls before the skip.
    if (!m_resampler.Convert(frame, int(skip), int(std::max<int64_t>(end - skip, 0)), converted,
                             m_error)) {
        return false;
    }
    return Deliver(converted, more);
}

bool AudioProducer::Deliver(std::vector<FramePtr>& frames, bool& more) {
    for (FramePtr& frame : frames) {
        // A frame past the limit is cut by shortening nb_samples: with a limit of 120000, 119000
        // already out and a frame of 4096, it keeps 1000.
        if (m_outputLimit >= 0) {
            const int64_t room = m_outputLimit - m_outputSamples;
            if (room <= 0) {
                more = false;
                return true;
            }
            if (frame->nb_samples > room) {
                frame->nb_samples = int(room);
                more = false;
            }
        }
        m_outputSamples += frame->nb_samples;
        m_batchSamples += frame->nb_samples;
        m_batch.push_back(std::move(frame));
        // A batch is handed over once it holds 16384 samples or more.
        if (m_batchSamples >= kBatchSamples && !Flush()) {
            return false;
        }
    }
    return true;
}

std::optional<double> AudioProducer::Window::SecondsOf(int64_t inputDuration) const {
    // inputDuration is in AV_TIME_BASE units; zero or less means it is unknown.
    if (inputDuration <= 0) {
        return std::nullopt;
    }
    // A 60 s input with a start of 20 s and a duration of 30 s gives min(40, 30) = 30; a start
    // past the end gives 0.
    double seconds = std::max(0.0, double(inputDuration) / AV_TIME_BASE - StartSeconds);
    if (DurationSeconds) {
        seconds = std::min(seconds, *DurationSeconds);
    }
    return seconds;
}

#include "converter/input/SourceCompleteness.h"

#include "converter/ConverterOptions.h"
#include "converter/input/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <fcntl.h>

namespace {

// Container lengths are kept to a millisecond or so, and resampling may round a few samples
// either way.
constexpr double kTimingSlackSeconds = 0.05;

std::optional<double> ContainerSeconds(const AVFormatContext& format, const AVStream& stream) {
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        return double(format.duration) / AV_TIME_BASE;
    }
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        return double(stream.duration) * av_q2d(stream.time_base);
    }
    return std::nullopt;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::optional<double> PromisedSeconds(std::optional<double> containerSeconds, double startSeconds,
                                      std::optional<double> askedSeconds) {
    std::optional<double> promised;
    if (containerSeconds) {
        promised = std::max(0.0, *containerSeconds - std::max(0.0, startSeconds));
    }
    if (askedSeconds && (!promised || *askedSeconds < *promised)) {
        promised = std::max(0.0, *askedSeconds);
    }
    return promised;
}

SourceCompleteness::SourceCompleteness(const std::string& inputPath, const MediaInput& input,
                                       const ConverterOptions& options, int outputRate,
                                       int encoderFrameSize)
    : m_atOpen(input.FileInfo()) {
    // A second look at the same file, kept only if the path still names what was opened.
    m_watch.Reset(::open(inputPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (m_watch.Valid() && (::fstat(m_watch.Get(), &now) != 0 || now.st_dev != m_atOpen.st_dev ||
                            now.st_ino != m_atOpen.st_ino)) {
        m_watch.Reset();
    }

    const AVStream& stream = *input.AudioStream();
    const std::optional<double> seconds = PromisedSeconds(
        ContainerSeconds(*input.Format(), stream), options.StartSeconds, options.DurationSeconds);
    if (seconds) {
        m_promised = std::llround(*seconds * outputRate);
    }
    // A frame's worth (the larger of the input's and the encoder's frames) and the codec's
    // own padding, which a decoder may or may not leave out.
    const AVCodecParameters& codec = *stream.codecpar;
    const int inputRate = codec.sample_rate > 0 ? codec.sample_rate : outputRate;
    const auto toOutput = [&](int64_t inputSamples) {
        return av_rescale(inputSamples, outputRate, inputRate);
    };
    const int64_t frame =
        std::max<int64_t>(toOutput(std::max(codec.frame_size, 0)), std::max(encoderFrameSize, 0));
    const int64_t padding = toOutput(std::max(codec.initial_padding, 0)) +
                            toOutput(std::max(codec.trailing_padding, 0)) +
                            toOutput(std::max(codec.seek_preroll, 0));
    m_tolerance = frame + padding + std::llround(kTimingSlackSeconds * outputRate);
}

bool SourceCompleteness::SourceChanged() const {
    struct stat now {};
    if (!m_watch.Valid() || ::fstat(m_watch.Get(), &now) != 0) {
        return false;
    }
    return now.st_size < m_atOpen.st_size || !SameTime(now.st_mtim, m_atOpen.st_mtim);
}

bool SourceCompleteness::Check(int64_t samples, std::string& error) const {
    if (!m_promised || samples + m_tolerance >= *m_promised || !SourceChanged()) {
        return true;
    }
    error = "the source changed or was cut short while converting";
    return false;
}

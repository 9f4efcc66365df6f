#include "converter/input/SourceCompleteness.h"

#include "converter/ConverterOptions.h"
#include "converter/input/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Container lengths are kept to a millisecond or so, and resampling may round a few samples
// either way.
constexpr double kTimingSlackSeconds = 0.05;
// A source may fall short of its header by a hundredth before it counts as cut short.
constexpr int64_t kShortSlackDivisor = 100;

std::optional<double> ContainerSeconds(const AVFormatContext& format, const AVStream& stream) {
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        return double(format.duration) / AV_TIME_BASE;
    }
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        return double(stream.duration) * av_q2d(stream.time_base);
    }
    return std::nullopt;
}

uint32_t Little32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// The seconds of audio a RIFF WAVE header says its data chunk holds. The library measures a
// WAV by the bytes the file holds, so a file cut short (or still being copied) would promise
// only what it has; its header still tells what it should hold. None for any other file, and
// for a header that leaves the size open (0 or all ones, as streaming writers leave it).
std::optional<double> DeclaredWavSeconds(int fd, const AVCodecParameters& codec) {
    if (fd < 0 || codec.block_align <= 0 || codec.sample_rate <= 0) {
        return std::nullopt;
    }
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    // Chunks before the data: a few, in any file a person has; the walk is bounded anyway.
    off_t at = sizeof header;
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char head[8];
        if (::pread(fd, head, sizeof head, at) != ssize_t(sizeof head)) {
            return std::nullopt;
        }
        const uint32_t size = Little32(head + 4);
        if (std::memcmp(head, "data", 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu) {
                return std::nullopt;
            }
            return double(size / uint32_t(codec.block_align)) / codec.sample_rate;
        }
        at += off_t(sizeof head) + off_t(size) + off_t(size & 1);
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
    : m_atOpen(input.FileInfo()),
      m_estimated(input.Format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE),
      m_acceptShort(options.AcceptShort), m_outputRate(std::max(outputRate, 1)) {
    // A second look at the same file, kept only if the path still names what was opened.
    m_watch.Reset(::open(inputPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (m_watch.Valid() && (::fstat(m_watch.Get(), &now) != 0 || now.st_dev != m_atOpen.st_dev ||
                            now.st_ino != m_atOpen.st_ino)) {
        m_watch.Reset();
    }

    const AVStream& stream = *input.AudioStream();
    std::optional<double> containerSeconds = ContainerSeconds(*input.Format(), stream);
    if (std::strcmp(input.Format()->iformat->name, "wav") == 0) {
        if (const std::optional<double> declared =
                DeclaredWavSeconds(m_watch.Get(), *stream.codecpar)) {
            containerSeconds = std::max(containerSeconds.value_or(0), *declared);
            m_estimated = false;
        }
    }
    const std::optional<double> seconds =
        PromisedSeconds(containerSeconds, options.StartSeconds, options.DurationSeconds);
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
    if (!m_promised || samples + m_tolerance >= *m_promised) {
        return true;
    }
    if (SourceChanged()) {
        error = "the source changed or was cut short while converting";
        return false;
    }
    // A header's length may be off by a little (an encoder's rounding, a last partial frame);
    // a source that lost a noticeable part of its audio is another matter.
    const int64_t slack = *m_promised / kShortSlackDivisor;
    if (m_estimated || m_acceptShort || samples + m_tolerance + slack >= *m_promised) {
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "the source is cut short: it holds %.1f s of the %.1f s it says it holds",
                  double(samples) / m_outputRate, double(*m_promised) / m_outputRate);
    error = text;
    return false;
}

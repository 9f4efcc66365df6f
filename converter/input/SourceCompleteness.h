#pragma once

#include "tempoutputs/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

class MediaInput;
struct ConverterOptions;

// Whether a conversion got all the audio its input promised when it was opened. A source
// that is cut short or rewritten while the engine reads it ends early, and what was read
// would otherwise pass for the whole conversion.
//
// The promise is the length the container gave at the start, after the asked start time, or
// the asked length when that is shorter (or when the container gives none). A container's
// length is often only an estimate (an MP3 without a header, streams timed by their bit
// rate), and a file may hold less than its header says from the start; such files convert
// what they hold. So falling short is a failure when the file itself shows that it changed
// under the engine (it is smaller than when it was opened, or it was written to since), or
// when the container's length is no estimate (a WAV's data size, a FLAC's sample count, an
// MP3's frame count) and the file holds clearly less than it, unless a short source is
// accepted.
class SourceCompleteness {
public:
    // Watches the file the input was opened from, from the state it had when opened.
    SourceCompleteness(const std::string& inputPath, const MediaInput& input,
                       const ConverterOptions& options, int outputRate, int encoderFrameSize);

    // False, with the reason, when samples (at the output rate) fall short of the promise by
    // more than the tolerance and the source changed since it was opened.
    bool Check(int64_t samples, std::string& error) const;

    std::optional<int64_t> PromisedSamples() const { return m_promised; }
    int64_t ToleranceSamples() const { return m_tolerance; }
    bool SourceChanged() const;

private:
    struct stat m_atOpen {};
    UniqueFd m_watch;
    std::optional<int64_t> m_promised;
    int64_t m_tolerance = 0;
    // The container's length is worked out from its bit rate and size, not read from it.
    bool m_estimated = false;
    bool m_acceptShort = false;
    int m_outputRate = 1;
};

// The length in seconds a container promises after the asked start, and at most the asked
// length; none when the container gives no length and no length was asked.
std::optional<double> PromisedSeconds(std::optional<double> containerSeconds, double startSeconds,
                                      std::optional<double> askedSeconds);

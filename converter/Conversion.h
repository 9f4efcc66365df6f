#pragma once

#include "converter/loudness/LoudnessGain.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class AudioDecoder;
class AudioEncoder;
class MediaInput;
class OutputMuxer;
class ProgressReporter;
struct ConverterOptions;

// One conversion from the input to the output path, start to finish: every check that can
// fail is made before the output is touched, and the output appears only when complete.
class Conversion {
public:
    Conversion(const ConverterOptions& options, std::FILE* progressOut);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    // false with a one-line reason. When the two parts of a split encoding run out of room
    // in the output folder, the conversion is tried once more in one piece; when a normalised
    // output decodes over its true-peak ceiling (lossy encoding adds to peaks), once more
    // with the gain lowered by the excess.
    bool Run(std::string& error);

private:
    bool Attempt(std::string& error);
    // Whether the output may be kept as far as its true peak goes: under the ceiling, or
    // over it once the gain has been lowered. Otherwise sets up the next attempt.
    bool KeepUnderCeiling(std::optional<double> ceilingDb, float truePeak, std::string& error);
    // The audio through one encoder; samples: how many it was given.
    bool EncodeInOnePiece(MediaInput& input, AudioDecoder& decoder, AudioEncoder& encoder,
                          OutputMuxer& muxer, std::optional<double> level, int ditherBits,
                          ProgressReporter& progress, int64_t& samples, std::string& error);

    const ConverterOptions& m_options;
    std::FILE* m_progressOut;
    std::unique_ptr<ProgressReporter> m_progress;
    // Set when the two parts ran out of room in the output folder; the next attempt is in
    // one piece.
    bool m_partsOutOfRoom = false;
    // The measuring pass's result, which a second attempt does not measure again.
    std::optional<LoudnessMeasure> m_measure;
    // Set when the encoded output went over the true-peak ceiling: the next attempt lowers
    // the gain by m_peakCutDb more. Only one such attempt is made.
    bool m_overCeiling = false;
    double m_peakCutDb = 0;
};

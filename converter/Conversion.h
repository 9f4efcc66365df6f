#pragma once

#include <cstdint>
#include <cstdio>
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
    // false with a one-line reason. When the two parts of a split encoding run out of room
    // in the output folder, the conversion is tried once more in one piece.
    bool Run(std::string& error);

private:
    bool Attempt(std::string& error);
    // The audio through one encoder; samples: how many it was given.
    bool EncodeInOnePiece(MediaInput& input, AudioDecoder& decoder, AudioEncoder& encoder,
                          OutputMuxer& muxer, std::optional<double> level, int ditherBits,
                          ProgressReporter& progress, int64_t& samples, std::string& error);

    const ConverterOptions& m_options;
    std::FILE* m_progressOut;
    // Set when the two parts ran out of room in the output folder; the next attempt is in
    // one piece.
    bool m_partsOutOfRoom = false;
};

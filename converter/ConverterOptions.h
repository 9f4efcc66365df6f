#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one run of the engine was asked to do. A zero or empty value lets the engine choose.
struct ConverterOptions {
    std::string InputPath;
    // Empty for a probe.
    std::string OutputPath;
    std::string AudioCodec;
    int SampleRate = 0;
    int64_t BitRate = 0;
    int Channels = 0;
    double StartSeconds = 0;
    std::optional<double> DurationSeconds;
    bool Overwrite = false;
    // Integrated loudness to normalise to, in LUFS; none leaves the level alone.
    std::optional<double> LoudnessLufs;
    // The true peak a normalised output stays under, in dBTP.
    double TruePeakDb = -1;
    // Tag the output with its track gain and peak (ReplayGain 2.0, or R128 for Opus) as
    // measured on the audio written, which the tags leave as it is.
    bool ReplayGain = false;
    // Convert what a source holds even when that is less than it says it holds.
    bool AcceptShort = false;

    // What the output's record says (see tempoutputs/OutputRecord.h): set by the program from
    // its whole argument list and the source as it found it; empty writes no record.
    std::string RecordDigest;
    std::string SourceState;

    bool MeasuresLoudness() const { return LoudnessLufs || ReplayGain; }

    bool IsProbe() const { return OutputPath.empty(); }
};

struct ParsedArguments {
    std::optional<ConverterOptions> Options;
    // One line saying what is wrong with the arguments when Options is empty.
    std::string Error;
};

// Reads the engine's argument list (without the program name). Video options are accepted
// and ignored, since the engine writes audio only. The one argument that is not an option
// is the output path; a path starting with "-" is taken as the output when it is the last
// argument.
ParsedArguments ParseConverterArguments(const std::vector<std::string>& arguments);

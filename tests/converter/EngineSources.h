#pragma once

#include <cstdint>
#include <string>

// Input files for the engine tests, each made the first time a test asks for it, in one
// temporary folder per test process.
enum class SourceKind {
    Wav,
    Mp3,
    Ogg,
    Flac,
    M4a,
    Video,
    Surround,
    Counting,
    Long,
    LongFlac,
    Opus,
    // 24-bit PCM at 96 kHz, for the lossless outputs' depth.
    Deep,
    // Silence at 48 kHz with one full-scale sample at kClickAt, for where each output's
    // audio starts.
    Click,
    // A 1 kHz tone at -80 dBFS in 24-bit PCM at 44.1 kHz, whose lowest bits a 16-bit output
    // cannot keep.
    QuietDeep,
};

class EngineSources {
public:
    static const std::string& Get(SourceKind kind);
    // A fresh, empty folder for one test's outputs.
    static std::string NewOutputFolder();
    // The tags given to every source that can carry them.
    static constexpr const char* kTags[][2] = {
        {"title", "Song Title"},  {"artist", "Some Artist"}, {"album", "An Album"},
        {"track", "7"},           {"date", "2024"},          {"genre", "Rock"},
        {"comment", "A comment"},
    };
    static constexpr double kSeconds = 3.0;
    static constexpr double kLongSeconds = 120.0;
    static constexpr int64_t kClickAt = 12345;
    static constexpr int kClickRate = 48000;
    static constexpr double kClickSeconds = 2.0;
    // Long enough that the engine is still reading it when its first progress line comes.
    static constexpr double kLongFlacSeconds = 600.0;
    static std::string CoverBytes();
};

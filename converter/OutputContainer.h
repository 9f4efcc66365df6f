#pragma once

#include <cstdint>
#include <string>

// One output type the engine writes, chosen by the output path's extension.
struct OutputContainer {
    const char* Extension;
    const char* Muxer;
    const char* DefaultEncoder;
    // Used when no -ab is given.
    int64_t DefaultBitRate;
    // The container can carry an embedded cover picture.
    bool CarriesCover;
};

// The container for a path's extension (compared without regard to case), or null.
const OutputContainer* ContainerForPath(const std::string& path);

// "mp3, wma, ogg, wav, ac3 or aac", for messages.
std::string SupportedExtensions();

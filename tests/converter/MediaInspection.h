#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a test wants to know of a file, read back with the FFmpeg libraries.
struct MediaInspection {
    bool Opened = false;
    std::string Container;
    std::string Codec;
    int SampleRate = 0;
    int Channels = 0;
    // Decoded length of the audio, less the start-up samples the file says to skip.
    double DecodedSeconds = 0;
    std::map<std::string, std::string> Tags;
    // The bytes of an attached cover picture; empty when there is none.
    std::string Cover;
    // Mean power of each channel, for telling where sound ended up after remixing.
    std::vector<double> ChannelPower;
    // The first few samples of channel 0 as 16-bit values (PCM files only).
    std::vector<int> FirstSamples;
    // Every decoded sample of channel 0, when asked for.
    std::vector<float> Channel0;
    // Every decoded sample of every channel, interleaved, as 32-bit integers (a 16-bit sample
    // in the upper half), when asked for and the decoder gives integers.
    std::vector<int32_t> IntegerSamples;
};

MediaInspection InspectMedia(const std::string& path, bool keepChannel0 = false,
                             bool keepIntegerSamples = false);

#include "converter/encode/OutputContainer.h"

#include <strings.h>
#include <vector>

namespace {

using L = LevelTagCarriage;

constexpr OutputContainer kContainers[] = {
    {".mp3", "mp3", "libmp3lame", 128000, CoverCarriage::PictureStream, L::ReplayGain},
    {".wma", "asf", "wmav2", 128000, CoverCarriage::None, L::ReplayGain},
    {".ogg", "ogg", "libvorbis", 160000, CoverCarriage::None, L::ReplayGain},
    // The WAV muxer writes only its few INFO tags, AC-3 and ADTS none at all. PCM reads back
    // in blocks of the demuxer's own size, and ADTS frames with their headers: neither gives
    // back the packets it was handed.
    {".wav", "wav", "pcm_s16le", 0, CoverCarriage::None, L::None, 0, false},
    {".ac3", "ac3", "ac3", 192000, CoverCarriage::None, L::None},
    {".aac", "adts", "aac", 128000, CoverCarriage::None, L::None, 0, false},
    {".flac", "flac", "flac", 0, CoverCarriage::PictureStream, L::ReplayGain},
    // Opus decoders always play at 48 kHz; another rate would only cost a resampling.
    {".opus", "opus", "libopus", 128000, CoverCarriage::PictureComment, L::R128, 48000},
    // The iPod flavour of MP4 is what phones and players tag and seek; it takes AAC and ALAC.
    // Its muxer writes only the iTunes atoms it knows, or else every tag as an mdta key that
    // iTunes-style readers do not look at: the level tags are added as freeform atoms.
    {".m4a", "ipod", "aac", 128000, CoverCarriage::PictureStream, L::ReplayGain, 0, true, true},
};

// "a, b or c".
std::string Listed(const std::vector<const char*>& extensions, const char* lastJoin) {
    std::string text;
    const size_t count = extensions.size();
    for (size_t i = 0; i < count; ++i) {
        text += extensions[i];
        text += i + 2 < count ? ", " : i + 1 < count ? lastJoin : "";
    }
    return text;
}

} // namespace

const OutputContainer* ContainerForPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return nullptr;
    }
    const std::string extension = path.substr(dot);
    for (const OutputContainer& container : kContainers) {
        if (strcasecmp(extension.c_str(), container.Extension) == 0) {
            return &container;
        }
    }
    return nullptr;
}

std::string LevelTagExtensions() {
    std::vector<const char*> carriers;
    for (const OutputContainer& container : kContainers) {
        if (container.LevelTags != LevelTagCarriage::None) {
            carriers.push_back(container.Extension);
        }
    }
    return Listed(carriers, " and ");
}

std::string SupportedExtensions() {
    std::vector<const char*> all;
    for (const OutputContainer& container : kContainers) {
        all.push_back(container.Extension);
    }
    return Listed(all, " or ");
}

#include "OutputContainer.h"

#include <strings.h>

namespace {

constexpr OutputContainer kContainers[] = {
    {".mp3", "mp3", "libmp3lame", 128000, CoverCarriage::PictureStream},
    {".wma", "asf", "wmav2", 128000, CoverCarriage::None},
    {".ogg", "ogg", "libvorbis", 160000, CoverCarriage::None},
    {".wav", "wav", "pcm_s16le", 0, CoverCarriage::None},
    {".ac3", "ac3", "ac3", 192000, CoverCarriage::None},
    {".aac", "adts", "aac", 128000, CoverCarriage::None},
    {".flac", "flac", "flac", 0, CoverCarriage::PictureStream},
    // Opus decoders always play at 48 kHz; another rate would only cost a resampling.
    {".opus", "opus", "libopus", 128000, CoverCarriage::PictureComment, 48000},
    // The iPod flavour of MP4 is what phones and players tag and seek; it takes AAC and ALAC.
    {".m4a", "ipod", "aac", 128000, CoverCarriage::PictureStream},
};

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

std::string SupportedExtensions() {
    std::string text;
    const size_t count = std::size(kContainers);
    for (size_t i = 0; i < count; ++i) {
        text += kContainers[i].Extension;
        text += i + 2 < count ? ", " : i + 1 < count ? " or " : "";
    }
    return text;
}

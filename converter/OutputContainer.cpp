#include "OutputContainer.h"

#include <strings.h>

namespace {

constexpr OutputContainer kContainers[] = {
    {".mp3", "mp3", "libmp3lame", 128000, true}, {".wma", "asf", "wmav2", 128000, false},
    {".ogg", "ogg", "libvorbis", 160000, false}, {".wav", "wav", "pcm_s16le", 0, false},
    {".ac3", "ac3", "ac3", 192000, false},       {".aac", "adts", "aac", 128000, false},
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

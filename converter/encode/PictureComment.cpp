/*
 * Builds a FLAC picture block from a stream's attached picture and returns it in base64. Its
 * big-endian fields run in order: picture type, media type, an empty description, width, height,
 * depth and colour count left at 0, then the picture data. An unknown codec, missing data or a
 * picture that is too large gives an empty string.
 */
#include "converter/encode/PictureComment.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFrontCover = 3;

// Any codec not listed gives null, which makes PictureComment return empty.
const char* MediaType(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_MJPEG:
        return "image/jpeg";
    case AV_CODEC_ID_PNG:
        return "image/png";
    case AV_CODEC_ID_GIF:
        return "image/gif";
    case AV_CODEC_ID_BMP:
        return "image/bmp";
    case AV_CODEC_ID_WEBP:
        return "image/webp";
    default:
        return nullptr;
    }
}

void PutBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(uint8_t(value >> shift));
    }
}

// A 32-bit length and then the bytes; size 0 with null data writes only the length.
void PutField(std::vector<uint8_t>& bytes, const uint8_t* data, size_t size) {
    PutBigEndian(bytes, uint32_t(size));
    bytes.insert(bytes.end(), data, data + size);
}

} // namespace

std::string PictureComment(const AVStream& cover) {
    const char* mediaType = MediaType(cover.codecpar->codec_id);
    const AVPacket& picture = cover.attached_pic;
    // Base64 makes a third more of it, and a comment's length is a 32-bit field.
    if (!mediaType || !picture.data || picture.size <= 0 || picture.size > (1 << 28)) {
        return {};
    }
    std::vector<uint8_t> block;
    // The fixed fields and the longest media type take 42 bytes, so 64 spare bytes avoid a
    // reallocation.
    block.reserve(size_t(picture.size) + 64);
    PutBigEndian(block, kFrontCover);
    PutField(block, reinterpret_cast<const uint8_t*>(mediaType), std::strlen(mediaType));
    // No description; the size is given, the colour depth and palette are left unknown.
    PutField(block, nullptr, 0);
    PutBigEndian(block, uint32_t(cover.codecpar->width));
    PutBigEndian(block, uint32_t(cover.codecpar->height));
    PutBigEndian(block, 0);
    PutBigEndian(block, 0);
    PutField(block, picture.data, size_t(picture.size));

    std::string text(size_t(AV_BASE64_SIZE(block.size())), '\0');
    if (!av_base64_encode(text.data(), int(text.size()), block.data(), int(block.size()))) {
        return {};
    }
    // AV_BASE64_SIZE leaves room for the terminating NUL, so the string is cut back to the encoded
    // text.
    text.resize(std::strlen(text.c_str()));
    return text;
}

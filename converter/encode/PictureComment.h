#pragma once

#include <string>

struct AVStream;

// The value of a METADATA_BLOCK_PICTURE comment holding an attached picture as the front
// cover: a FLAC picture block in base64. Empty when the picture's type has no media type a
// player would recognise.
std::string PictureComment(const AVStream& cover);

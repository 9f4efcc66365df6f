/*
 * Formats an AVERROR code as the library's text, using a zeroed stack buffer.
 */
#include "converter/input/AvError.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, error);
    return text;
}

/*
 * Builds a text report of an opened input: the container's name, duration, start time and bit
 * rate, then one line per stream, then the container's metadata tags. Stream lines give codec,
 * rate, layout and sample format for audio, size for video, and mark the stream the input chose as
 * its audio stream as the one converted.
 */
#include "converter/probe/ProbeReport.h"

#include "converter/input/MediaInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cinttypes>
#include <cstdio>

namespace {

// snprintf cuts anything past 255 characters and always ends the text with a null, so the result
// is at most 255 characters.
std::string Printf(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Tag text is the file's own; control characters would let it start lines of its own.
std::string OneLine(const char* text, size_t limit) {
    std::string line;
    // Stops after limit characters, so a long tag cannot swell the report.
    for (const char* c = text; *c && line.size() < limit; ++c) {
        line += static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f ? ' ' : *c;
    }
    return line;
}

std::string StreamLine(const AVStream* stream, int index, bool chosen) {
    const AVCodecParameters* codec = stream->codecpar;
    std::string line = Printf("  Stream #0:%d: ", index);
    switch (codec->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        char layout[64] = "unknown";
        av_channel_layout_describe(&codec->ch_layout, layout, sizeof layout);
        const char* format = av_get_sample_fmt_name(AVSampleFormat(codec->format));
        line += Printf("Audio: %s, %d Hz, %s, %s", avcodec_get_name(codec->codec_id),
                       codec->sample_rate, layout, format ? format : "unknown");
        if (codec->bit_rate > 0) {
            line += Printf(", %" PRId64 " kb/s", codec->bit_rate / 1000);
        }
        if (chosen) {
            line += " (converted)";
        }
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        line += Printf("Video: %s, %dx%d", avcodec_get_name(codec->codec_id), codec->width,
                       codec->height);
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            line += " (attached picture)";
        }
        break;
    default:
        line += Printf("%s: %s",
                       av_get_media_type_string(codec->codec_type)
                           ? av_get_media_type_string(codec->codec_type)
                           : "Data",
                       avcodec_get_name(codec->codec_id));
        break;
    }
    return line + "\n";
}

} // namespace

std::string FormatDuration(int64_t duration) {
    if (duration == AV_NOPTS_VALUE || duration < 0) {
        return "N/A";
    }
    // Adds half a hundredth (5000 of AV_TIME_BASE's millionths) so hundredths round to nearest:
    // 1,995,000 becomes 2,000,000 and prints as 00:00:02.00; skipped near INT64_MAX so the sum
    // cannot overflow.
    const int64_t rounded = duration <= INT64_MAX - 5000 ? duration + 5000 : duration;
    const int64_t seconds = rounded / AV_TIME_BASE;
    const int64_t hundredths = (rounded % AV_TIME_BASE) * 100 / AV_TIME_BASE;
    return Printf("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60, hundredths);
}

std::string DescribeInput(const MediaInput& input) {
    const AVFormatContext* format = input.Format();
    std::string text = Printf("Input #0, %s:\n", format->iformat->name);
    text += "  Duration: " + FormatDuration(format->duration) + ", start: ";
    if (format->start_time != AV_NOPTS_VALUE) {
        const int64_t start = format->start_time;
        // Negating start directly would overflow for INT64_MIN; adding 1 before negating and after
        // converting keeps the magnitude exact.
        const uint64_t magnitude = start < 0 ? uint64_t(-(start + 1)) + 1 : uint64_t(start);
        text += Printf("%s%" PRIu64 ".%06" PRIu64, start < 0 ? "-" : "", magnitude / AV_TIME_BASE,
                       magnitude % AV_TIME_BASE);
    } else {
        text += "N/A";
    }
    text += ", bitrate: ";
    text += format->bit_rate > 0 ? Printf("%" PRId64 " kb/s", format->bit_rate / 1000) : "N/A";
    text += "\n";
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        // The stream whose index matches the input's audio stream gets the "(converted)" mark.
        text += StreamLine(format->streams[i], int(i), int(i) == input.AudioStreamIndex());
    }
    const AVDictionaryEntry* tag = nullptr;
    bool first = true;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous tag
    // resumes after it; the header is written only before the first tag, so a file without tags
    // gets none.
    while ((tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (first) {
            text += "  Metadata:\n";
            first = false;
        }
        text += "    " + OneLine(tag->key, 64) + ": " + OneLine(tag->value, 200) + "\n";
    }
    return text;
}

/*
 * Picks the audio encoder and the settings it is opened with. FindEncoder resolves the name from
 * the options or the container and checks that the container's muxer can hold that codec.
 * CheckRequestedOptions rejects an asked-for rate, channel count or ReplayGain request that the
 * encoder or container cannot meet. ChooseEncoderSettings then fills in rate, channels, layout,
 * sample format, bit depth, dither and bit rate from the options, the container and the input
 * stream. Capability lists are read from the AVCodec, with fallbacks for an encoder that lists
 * none.
 */
#include "converter/encode/EncoderChoice.h"

#include "converter/ConverterOptions.h"
#include "converter/encode/OutputContainer.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The channel counts offered when a non-WMA encoder lists no layouts.
constexpr int kMaxChannels = 8;

bool IsWma(const AVCodec* codec) {
    return IsWmaCodec(codec->id);
}

// Lossless encoders have no bit rate to choose, so -ab is accepted and ignored there.
bool IsLossless(const AVCodec* codec) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    return IsPcmCodec(codec->id) || (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS));
}

// The bits of a source's samples; 0 for a lossy source, which has no depth of its own.
int SourceBits(const AVCodecParameters& input) {
    // bits_per_raw_sample wins when set; for example, 24-bit audio held in 32-bit words gives 24
    // rather than 32.
    return input.bits_per_raw_sample > 0 ? input.bits_per_raw_sample : input.bits_per_coded_sample;
}

// A source of more than 16 bits, whose lowest bits a lossless output must keep.
bool IsDeepSource(const AVCodecParameters& input) {
    return SourceBits(input) > 16;
}

// The integer bits an output sample keeps; 0 where it keeps floating point, as the lossy
// encoders take it.
int StoredBits(const EncoderSettings& settings) {
    // Comparing packed forms makes planar float count as float too.
    const AVSampleFormat packed = av_get_packed_sample_fmt(settings.SampleFormat);
    if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL) {
        return 0;
    }
    // For PCM the codec fixes the width, so pcm_s24le gives 24. For other codecs it is the
    // BitsPerRawSample that ChooseEncoderSettings set (0, 16 or 24).
    return IsPcmCodec(settings.Codec->id) ? av_get_bits_per_sample(settings.Codec->id)
                                          : settings.BitsPerRawSample;
}

// An empty list means any rate up to MaxSampleRate.
std::vector<int> ListedSampleRates(const AVCodec* codec) {
    std::vector<int> rates;
    // A null list means none is listed; a listed one ends at 0.
    for (const int* rate = codec->supported_samplerates; rate && *rate; ++rate) {
        rates.push_back(*rate);
    }
    // Sorted and without duplicates, so that lower_bound in ChooseEncoderSettings finds the next
    // higher rate and Listed shows each rate once.
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
}

// The WMA encoders list no rates but refuse anything above 48 kHz when opened.
int MaxSampleRate(const AVCodec* codec) {
    return IsWma(codec) ? 48000 : 768000;
}

std::set<int> ChannelCounts(const AVCodec* codec) {
    std::set<int> counts;
    // The layout list ends at an entry with zero channels.
    for (const AVChannelLayout* layout = codec->ch_layouts; layout && layout->nb_channels;
         ++layout) {
        counts.insert(layout->nb_channels);
    }
    // No layouts listed: 1 to 8 channels, or only 1 and 2 for WMA.
    if (counts.empty()) {
        const int most = IsWma(codec) ? 2 : kMaxChannels;
        for (int count = 1; count <= most; ++count) {
            counts.insert(count);
        }
    }
    return counts;
}

bool AcceptsRate(const AVCodec* codec, int rate) {
    const std::vector<int> rates = ListedSampleRates(codec);
    if (rates.empty()) {
        return rate <= MaxSampleRate(codec);
    }
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

template <typename Container> std::string Listed(const Container& values) {
    std::string text;
    size_t index = 0;
    for (const int value : values) {
        if (index > 0) {
            // ", " between values and " or " before the last one: {1, 2, 6} gives "1, 2 or 6"; a
            // single value stands alone.
            text += index + 1 == values.size() ? " or " : ", ";
        }
        text += std::to_string(value);
        ++index;
    }
    return text;
}

// Without a list, the input's layout is used if it is native with the right count, else the
// default for the count. With a list, whichever of those two appears first in the codec's list is
// used. Failing both, it is the first listed layout of that count when native, else the default.
// Only native layouts are returned from input or the list, and these hold no allocated channel map
// to own.
AVChannelLayout ChooseLayout(const AVCodec* codec, int channels, const AVChannelLayout& input) {
    AVChannelLayout standard{};
    av_channel_layout_default(&standard, channels);
    const bool inputUsable =
        input.nb_channels == channels && input.order == AV_CHANNEL_ORDER_NATIVE;
    if (!codec->ch_layouts) {
        return inputUsable ? input : standard;
    }
    const AVChannelLayout* firstWithCount = nullptr;
    for (const AVChannelLayout* layout = codec->ch_layouts; layout->nb_channels; ++layout) {
        if (inputUsable && av_channel_layout_compare(layout, &input) == 0) {
            return input;
        }
        if (av_channel_layout_compare(layout, &standard) == 0) {
            return standard;
        }
        if (!firstWithCount && layout->nb_channels == channels) {
            firstWithCount = layout;
        }
    }
    return firstWithCount && firstWithCount->order == AV_CHANNEL_ORDER_NATIVE ? *firstWithCount
                                                                              : standard;
}

// Lossless encoders that store 16 or 24 bits take 16-bit samples unless the source is
// deeper; a lossy source decoded to floating point is then kept at 16 bits.
AVSampleFormat ChooseLosslessFormat(const AVCodec* codec, bool deep) {
    // Compared in packed form, so a codec listing only S16P or S32P still matches; NONE when
    // neither is listed.
    const AVSampleFormat wanted = deep ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
         ++format) {
        if (av_get_packed_sample_fmt(*format) == wanted) {
            return *format;
        }
    }
    return AV_SAMPLE_FMT_NONE;
}

AVSampleFormat ChooseSampleFormat(const AVCodec* codec, AVSampleFormat input) {
    if (!codec->sample_fmts) {
        // With no list, the input's own format is kept, or S16 when the input gives none.
        return input == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_S16 : input;
    }
    const AVSampleFormat packed = av_get_packed_sample_fmt(input);
    const AVSampleFormat planar = av_get_planar_sample_fmt(input);
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
         ++format) {
        // An exact match, or the packed or planar variant of the input's format. For example, FLTP
        // input to a codec listing FLT gives FLT; with no match the codec's first format is used.
        if (*format == input || *format == packed || *format == planar) {
            return *format;
        }
    }
    return codec->sample_fmts[0];
}

} // namespace

// The PCM codec ids come first among the audio ids.
bool IsPcmCodec(AVCodecID id) {
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

bool IsWmaCodec(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2;
}

const AVCodec* FindEncoder(const OutputContainer& container, const ConverterOptions& options,
                           std::string& error) {
    const std::string name =
        options.AudioCodec.empty() ? container.DefaultEncoder : options.AudioCodec;
    // An AVCodec of another media type is refused below as well, not only a missing name.
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
        error = "there is no audio encoder named " + name;
        return nullptr;
    }
    const AVOutputFormat* muxer = av_guess_format(container.Muxer, nullptr, nullptr);
    // Some muxers answer the query only for the codecs other than their own.
    if (!muxer || (muxer->audio_codec != codec->id &&
                   avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 1)) {
        error = std::string("a ") + container.Extension + " file cannot hold audio from the " +
                name + " encoder";
        return nullptr;
    }
    return codec;
}

bool CheckRequestedOptions(const AVCodec* codec, const OutputContainer& container,
                           const ConverterOptions& options, std::string& error) {
    // Skipped when the container fixes the rate, since ChooseEncoderSettings then ignores the
    // asked-for rate.
    if (options.SampleRate > 0 && container.FixedSampleRate == 0 &&
        !AcceptsRate(codec, options.SampleRate)) {
        const std::vector<int> rates = ListedSampleRates(codec);
        error = std::string("the ") + codec->name + " encoder cannot use " +
                std::to_string(options.SampleRate) + " Hz; it accepts " +
                (rates.empty() ? "up to " + std::to_string(MaxSampleRate(codec)) : Listed(rates)) +
                " Hz";
        return false;
    }
    if (options.ReplayGain && container.LevelTags == LevelTagCarriage::None) {
        error = std::string("a ") + container.Extension + " file cannot hold ReplayGain tags; " +
                LevelTagExtensions() + " files can";
        return false;
    }
    if (options.Channels > 0) {
        const std::set<int> counts = ChannelCounts(codec);
        if (!counts.count(options.Channels)) {
            error = std::string("the ") + codec->name + " encoder cannot write " +
                    std::to_string(options.Channels) + " channels; it accepts " + Listed(counts) +
                    " channels";
            return false;
        }
    }
    return true;
}

EncoderSettings ChooseEncoderSettings(const AVCodec* codec, const OutputContainer& container,
                                      const ConverterOptions& options,
                                      const AVCodecParameters& input) {
    EncoderSettings settings;
    settings.Codec = codec;

    // A container's fixed rate overrides any asked-for rate.
    settings.SampleRate =
        container.FixedSampleRate > 0 ? container.FixedSampleRate : options.SampleRate;
    if (settings.SampleRate <= 0) {
        const std::vector<int> rates = ListedSampleRates(codec);
        // The input's rate when the encoder takes it; otherwise the encoder's maximum when it
        // lists none, e.g. 96000 Hz to WMA gives 48000. Otherwise the next listed rate up, or the
        // highest listed when the input is above them all.
        if (AcceptsRate(codec, input.sample_rate)) {
            settings.SampleRate = input.sample_rate;
        } else if (rates.empty()) {
            settings.SampleRate = MaxSampleRate(codec);
        } else {
            const auto higher = std::lower_bound(rates.begin(), rates.end(), input.sample_rate);
            settings.SampleRate = higher != rates.end() ? *higher : rates.back();
        }
    }

    int channels = options.Channels;
    if (channels <= 0) {
        const std::set<int> counts = ChannelCounts(codec);
        // The input's count when the encoder has it, else stereo, else the smallest count; for
        // example, 6-channel input to WMA gives 2.
        channels = counts.count(input.ch_layout.nb_channels) ? input.ch_layout.nb_channels
                   : counts.count(2)                         ? 2
                                                             : *counts.begin();
    }
    settings.Layout = ChooseLayout(codec, channels, input.ch_layout);
    settings.SampleFormat = ChooseSampleFormat(codec, AVSampleFormat(input.format));
    // Only for non-PCM lossless encoders with a format list. For example, a 24-bit source to FLAC
    // gets S32 with BitsPerRawSample 24, and a 16-bit or lossy source gets S16 with 16.
    if (!IsPcmCodec(codec->id) && IsLossless(codec) && codec->sample_fmts) {
        const bool deep = IsDeepSource(input);
        const AVSampleFormat lossless = ChooseLosslessFormat(codec, deep);
        if (lossless != AV_SAMPLE_FMT_NONE) {
            settings.SampleFormat = lossless;
            settings.BitsPerRawSample = deep ? 24 : 16;
        }
    }
    if (codec->id == AV_CODEC_ID_FLAC) {
        settings.CompressionLevel = 5;
    }
    // Dither only when integer output keeps fewer bits than the source has. A 24-bit source to
    // pcm_s16le gives DitherBits 16; float output (0) or a lossy source (SourceBits 0) gives none.
    if (const int stored = StoredBits(settings); stored > 0 && SourceBits(input) > stored) {
        settings.DitherBits = stored;
    }

    // Lossless encoders keep BitRate 0 even when a bit rate was asked for.
    if (!IsLossless(codec)) {
        settings.BitRate = options.BitRate > 0 ? options.BitRate : container.DefaultBitRate;
    }
    return settings;
}

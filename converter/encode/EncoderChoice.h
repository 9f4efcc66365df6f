#pragma once

#include "converter/input/AvHandles.h"

#include <string>

struct ConverterOptions;
struct OutputContainer;

// What the encoder is opened with.
struct EncoderSettings {
    const AVCodec* Codec = nullptr;
    int SampleRate = 0;
    AVChannelLayout Layout{};
    AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
    int64_t BitRate = 0;
    // 24 where a lossless encoder keeps a source deeper than 16 bits; 0 otherwise.
    int BitsPerRawSample = 0;
    int CompressionLevel = FF_COMPRESSION_DEFAULT;
    // The output keeps fewer integer bits than the source has: the bits to dither to, so that
    // what is cut off becomes noise rather than distortion; 0 for no dither.
    int DitherBits = 0;
};

// Uncompressed PCM, whose samples sit exactly where their time stamps say.
bool IsPcmCodec(AVCodecID id);
// Windows Media Audio, version 1 or 2.
bool IsWmaCodec(AVCodecID id);

// The encoder for the container, or the one -acodec names; null with a reason when it does
// not exist or the container cannot hold what it makes.
const AVCodec* FindEncoder(const OutputContainer& container, const ConverterOptions& options,
                           std::string& error);

// Checks the sample rate and channel count that were asked for against what the encoder can
// do, before any input is read. The reason names what the encoder accepts.
// A container with a fixed rate takes any -ar, since it never uses it.
bool CheckRequestedOptions(const AVCodec* codec, const OutputContainer& container,
                           const ConverterOptions& options, std::string& error);

// Settings for the options given, taking the rest from the input audio where the encoder
// can keep it and else the nearest the encoder has.
EncoderSettings ChooseEncoderSettings(const AVCodec* codec, const OutputContainer& container,
                                      const ConverterOptions& options,
                                      const AVCodecParameters& input);

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a finished output must decode to: the samples given to its encoder, give or take what
// the codec itself adds or trims at the ends.
struct ExpectedOutput {
    int64_t EncodedSamples = 0;
    int SampleRate = 0;
    // The encoder's frame size (0 for PCM) and the priming samples it puts first.
    int FrameSize = 0;
    int InitialPadding = 0;
    // Where set, the decoding also measures the true peak against this ceiling (dBTP).
    std::optional<double> PeakCeilingDb;
};

// How many samples the decoded length may differ by: the codec's priming plus one frame of
// padding at the end.
int64_t AllowedLengthDifference(const ExpectedOutput& expected);

class AudioDecoder;
struct AVFrame;

// The start of every verification failure's message.
extern const std::string kVerificationFailed;

struct AVPacket;

class DecodedPeak;

// Hands the decoder packet (null: the end of the stream) and drains every frame it then has
// ready, adding up their samples, and measuring their peak where peak is given; false with
// the library's code in error when the packet or a frame does not decode.
bool DecodeCounting(AudioDecoder& decoder, AVFrame& frame, const AVPacket* packet, int64_t& samples,
                    int& error, DecodedPeak* peak = nullptr);

// Whether samples decoded at decodedRate (0 when unknown) make the expected length.
bool CheckDecodedLength(int64_t samples, int decodedRate, const ExpectedOutput& expected,
                        std::string& error);

class MediaInput;

// The finished output opened for reading back through its own demuxer; null with the reason
// in error. fd is left open.
std::unique_ptr<MediaInput> OpenForReadBack(int fd, const std::string& pathHint,
                                            std::string& error);

// Reads every packet of output's audio stream, in order, to the end, handing each to visit;
// false when reading fails or when visit returns false, having set error.
bool ForEachAudioPacket(const MediaInput& output, const std::function<bool(const AVPacket&)>& visit,
                        std::string& error);

// Reads the finished output back through its own demuxer and decoder, from its first byte to
// its last, and fails when a packet does not decode or the decoded length is not the encoded
// one. fd is the output file, readable, which is left open; pathHint only names the format.
// With a peak ceiling expected, truePeak is set to the linear true peak of what was decoded
// (see DecodedPeak::TakePeak); a PCM output, whose samples are the ones given, is not decoded
// and keeps 0.
bool VerifyOutput(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                  std::string& error, float* truePeak = nullptr);

// KESTRUNE_ENGINE_VERIFY=0 turns the check off, for comparisons only.
bool OutputVerificationEnabled();

#pragma once

#include <cstdint>
#include <string>

// How a container keeps an embedded cover picture.
enum class CoverCarriage {
    None,
    // As a picture stream the muxer writes in its own way (ID3 APIC, FLAC PICTURE, MP4 covr).
    PictureStream,
    // As a METADATA_BLOCK_PICTURE comment, the only place Ogg Opus has for it.
    PictureComment,
};

// Where a container keeps the tags that tell players how loud a track is.
enum class LevelTagCarriage {
    None,
    // REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK (ID3v2 TXXX, Vorbis comments, ASF, MP4
    // freeform atoms).
    ReplayGain,
    // R128_TRACK_GAIN: Opus players apply it and ignore the REPLAYGAIN_* names.
    R128,
};

// One output type the engine writes, chosen by the output path's extension.
struct OutputContainer {
    const char* Extension;
    const char* Muxer;
    const char* DefaultEncoder;
    // Used when no -ab is given.
    int64_t DefaultBitRate;
    CoverCarriage Cover;
    LevelTagCarriage LevelTags;
    // Every output is written at this rate, whatever -ar asks; 0 when -ar is followed.
    int FixedSampleRate = 0;
    // Its demuxer gives back exactly the packets its muxer was handed, so that an output can
    // be checked while it is written (PacketVerifier) rather than decoded again afterwards.
    bool ReadsBackAsWritten = true;
    // What its muxer cannot write goes into iTunes freeform atoms: the encoder's priming and
    // padding (iTunSMPB) and the level tags.
    bool WritesItunesAtoms = false;
};

// The container for a path's extension (compared without regard to case), or null.
const OutputContainer* ContainerForPath(const std::string& path);

// ".mp3, .wma, ... or .m4a", for messages.
std::string SupportedExtensions();

// ".mp3, .wma, ... and .opus": the outputs that carry loudness tags, for messages.
std::string LevelTagExtensions();

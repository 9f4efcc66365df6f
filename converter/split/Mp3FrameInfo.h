#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What joining two MP3 encodings between frames needs of one Layer III frame (MPEG-1, 2 or
// 2.5). A frame's audio data may start in the data areas of the frames before it (the "bit
// reservoir"): MainDataBegin bytes before its own area, which begins MainDataOffset bytes
// into the frame, after the header, the checksum and the side information.
struct Mp3FrameInfo {
    int MainDataBegin = 0;
    int MainDataOffset = 0;
    bool Checksum = false;
    // The block type and mixed-block flag of each channel's last granule: two encodings can
    // be joined before a frame when their previous frames agree on it, so that the overlap
    // of the two granules cancels as it does within one encoding.
    int JoinKey = 0;
};

std::optional<Mp3FrameInfo> ReadMp3Frame(const uint8_t* data, int size);

// A frame may take its first bytes from as far as 511 bytes back, which is up to ten of the
// smallest frames: a join hands over this many frames' reservoir.
constexpr int64_t kMp3ReservoirFrames = 12;

// The frame `last` of one encoding made ready to be followed by the frame `next` of another:
// `next` reads its first MainDataBegin bytes from the data areas before it, so those bytes,
// taken from the frames that preceded `next` in its own encoding (`nextBefore`, in order),
// are put at the end of `last`'s data area, which is enlarged to the next bit rate (or more)
// that leaves room for them after `last`'s own data. `lastFree` is how many bytes at the end
// of `last`'s area its own encoding left unused (the MainDataBegin of the frame that
// followed it there). An MP3 stream may change bit rate from frame to frame. Null when no
// bit rate leaves room, `last` carries a checksum, or `nextBefore` does not reach back far
// enough.
std::optional<std::vector<uint8_t>>
BridgeMp3Frame(const std::vector<uint8_t>& last, int lastFree,
               const std::vector<const std::vector<uint8_t>*>& nextBefore,
               const std::vector<uint8_t>& next);

/*
 * Parses the Layer III header and side information only as far as join decisions need: reservoir
 * offset, data-area start, checksum flag and block types. BridgeMp3Frame then rebuilds the frame
 * before a join. It collects the bytes the next frame reads from earlier data areas, walking
 * backwards through the second part's frames. It copies them to the end of the first part's frame,
 * raising its bit rate until they fit after its own data.
 */
#include "converter/split/Mp3FrameInfo.h"

#include "converter/input/BitReader.h"

#include <algorithm>

namespace {

// Layer III bit rates in kbps, indexed by the header's 4-bit rate index. Index 0 has no rate and
// index 15 is rejected in FrameBytes.
constexpr int kMpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Rows are MPEG-1, MPEG-2 and MPEG-2.5; columns are the header's 2-bit sample rate code, where 3
// is rejected.
constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

uint32_t Header(const uint8_t* data) {
    return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 |
           uint32_t(data[3]);
}

// Bytes of a Layer III frame at a bit rate index, without padding; 0 when not valid.
int FrameBytes(uint32_t header, unsigned rateIndex) {
    const unsigned version = (header >> 19) & 3U;
    const unsigned rateCode = (header >> 10) & 3U;
    if (rateIndex == 0 || rateIndex > 14 || rateCode > 2 || version == 1) {
        return 0;
    }
    const bool mpeg1 = version == 3;
    const int sampleRate = kSampleRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rateCode];
    const int kbps = (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[rateIndex];
    // For example, MPEG-1 at 128 kbps and 44100 Hz gives 144*128000/44100 = 417 bytes, with the
    // padding byte not counted.
    return (mpeg1 ? 144 : 72) * kbps * 1000 / sampleRate;
}

// The byte `back` places before the end of the data areas of frames (1 is the last byte).
const uint8_t* ReservoirByte(const std::vector<const std::vector<uint8_t>*>& frames, int back) {
    // Walks the frames newest first, subtracting each whole data area until back falls inside one.
    // For example, with areas of 100 and then 200 bytes, back 250 lands 50 bytes before the end of
    // the older frame.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        const std::vector<uint8_t>& frame = **it;
        const std::optional<Mp3FrameInfo> info = ReadMp3Frame(frame.data(), int(frame.size()));
        if (!info) {
            return nullptr;
        }
        const int area = int(frame.size()) - info->MainDataOffset;
        if (back <= area) {
            return frame.data() + frame.size() - back;
        }
        back -= area;
    }
    return nullptr;
}

} // namespace

std::optional<Mp3FrameInfo> ReadMp3Frame(const uint8_t* data, int size) {
    if (!data || size < 4) {
        return std::nullopt;
    }
    const uint32_t header = Header(data);
    const unsigned version = (header >> 19) & 3U; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (header >> 17) & 3U;   // 1 is Layer III
    // The top 11 bits must all be set (the frame sync), version 1 is reserved, and only Layer III
    // is accepted.
    if ((header >> 21) != 0x7FF || version == 1 || layer != 1) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const bool mono = ((header >> 6) & 3U) == 3;
    const int channels = mono ? 1 : 2;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    Mp3FrameInfo info;
    info.Checksum = ((header >> 16) & 1U) == 0;
    // For example, an MPEG-1 stereo frame without a checksum has 4 + 32 = 36 bytes before its data
    // area.
    info.MainDataOffset = 4 + (info.Checksum ? 2 : 0) + sideInfo;
    if (info.MainDataOffset > size) {
        return std::nullopt;
    }
    // The side information starts right after the header and the optional 2-byte checksum.
    BitReader bits(data, size, 4 + (info.Checksum ? 2 : 0));
    info.MainDataBegin = int(bits.Read(mpeg1 ? 9 : 8));
    bits.Read(mpeg1 ? (mono ? 5 : 3) : (mono ? 1 : 2)); // private bits
    if (mpeg1) {
        bits.Read(4 * channels); // scale factor selection
    }
    int keys[2] = {0, 0};
    // Each granule overwrites the channel keys, so for MPEG-1 the second granule's values are the
    // ones kept.
    for (int granule = 0; granule < (mpeg1 ? 2 : 1); ++granule) {
        for (int channel = 0; channel < channels; ++channel) {
            bits.Read(12 + 9 + 8);    // part2_3_length, big_values, global_gain
            bits.Read(mpeg1 ? 4 : 9); // scalefac_compress
            int key = 0;
            // The window switching flag: only when it is set are a block type and mixed flag
            // present, otherwise the key stays 0.
            if (bits.Read(1)) {
                const unsigned blockType = bits.Read(2);
                const unsigned mixed = bits.Read(1);
                bits.Read(2 * 5 + 3 * 3); // table_select, subblock_gain
                key = int(blockType << 1 | mixed);
            } else {
                bits.Read(3 * 5 + 4 + 3); // table_select, region counts
            }
            bits.Read(mpeg1 ? 3 : 2); // preflag (MPEG-1), scalefac_scale, count1table_select
            keys[channel] = key;
        }
    }
    // Each channel key fits in 3 bits. For example, channel 0 with block type 2 and unmixed gives
    // 4, channel 1 gives 0, so JoinKey is 4. Mono leaves channel 1 at 0.
    info.JoinKey = keys[0] | keys[1] << 3;
    return info;
}

std::optional<std::vector<uint8_t>>
BridgeMp3Frame(const std::vector<uint8_t>& last, int lastFree,
               const std::vector<const std::vector<uint8_t>*>& nextBefore,
               const std::vector<uint8_t>& next) {
    const std::optional<Mp3FrameInfo> lastInfo = ReadMp3Frame(last.data(), int(last.size()));
    const std::optional<Mp3FrameInfo> nextInfo = ReadMp3Frame(next.data(), int(next.size()));
    if (!lastInfo || !nextInfo || lastInfo->Checksum) {
        return std::nullopt;
    }
    const int need = nextInfo->MainDataBegin;
    std::vector<uint8_t> reservoir(size_t(need), 0);
    // back 1 is the last byte before next's own area and lands in reservoir[need-1], so the bytes
    // keep their order.
    for (int back = 1; back <= need; ++back) {
        const uint8_t* byte = ReservoirByte(nextBefore, back);
        if (!byte) {
            return std::nullopt;
        }
        reservoir[size_t(need - back)] = *byte;
    }
    const int oldArea = int(last.size()) - lastInfo->MainDataOffset;
    // Where last's own data ends in its area; what follows was left for the next frame.
    const int dataEnd = std::max(0, oldArea - lastFree);
    const uint32_t header = Header(last.data());
    const unsigned rateIndex = (header >> 12) & 15U;
    // Tries the current rate index first, using last's actual size, which includes any padding.
    // Higher indexes are then tried in turn, and any whose unpadded frame would be smaller than
    // last is skipped.
    for (unsigned index = rateIndex; index <= 14; ++index) {
        const int bytes = FrameBytes(header, index);
        if (bytes < int(last.size()) && index != rateIndex) {
            continue;
        }
        const int size = index == rateIndex ? int(last.size()) : bytes;
        const int area = size - lastInfo->MainDataOffset;
        // The new area must hold last's own data followed by all need bytes. Continuing the 128
        // kbps example, with offset 36, lastFree 20 and need 100: 382 - 100 < 362 fails, but 160
        // kbps gives 522 bytes and 486 - 100 >= 362 passes.
        if (area - need < dataEnd) {
            continue;
        }
        std::vector<uint8_t> bridged(size_t(size), 0);
        // This copies the header, side information and last's own data, dropping the bytes its
        // encoding left free. The gap up to the reservoir stays zero.
        std::copy(last.begin(), last.end() - std::max(0, oldArea - dataEnd), bridged.begin());
        uint32_t newHeader = header;
        if (index != rateIndex) {
            // The padding bit is cleared because the size chosen for a higher index is FrameBytes,
            // which counts no padding.
            newHeader = (header & ~(15U << 12) & ~(1U << 9)) | (index << 12);
        }
        bridged[0] = uint8_t(newHeader >> 24);
        bridged[1] = uint8_t(newHeader >> 16);
        bridged[2] = uint8_t(newHeader >> 8);
        bridged[3] = uint8_t(newHeader);
        std::copy(reservoir.begin(), reservoir.end(), bridged.end() - need);
        return bridged;
    }
    return std::nullopt;
}

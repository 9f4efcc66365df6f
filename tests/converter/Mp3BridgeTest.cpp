// BridgeMp3Frame makes the last frame of one MP3 encoding carry the reservoir bytes that
// the first frame of another reads from before itself. The frames here are built by hand:
// a header, side information whose only non-zero field is main_data_begin, and a data area
// of counting bytes, so that every byte of the result says where it came from.
#include "converter/split/Mp3FrameInfo.h"
#include "tests/common/TableCase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kMpeg1Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// A Layer III frame at 44.1 kHz (MPEG-1) or 22.05 kHz (MPEG-2).
struct Frame {
    bool mpeg1 = true;
    bool mono = false;
    unsigned rateIndex = 9;
    bool padding = false;
    bool checksum = false;
    int mainDataBegin = 0;
    // The data area holds fill, fill + 1, ...
    uint8_t fill = 0;
};

int SideInfoBytes(const Frame& f) {
    return f.mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
}

int DataOffset(const Frame& f) {
    return 4 + (f.checksum ? 2 : 0) + SideInfoBytes(f);
}

// The length a header gives its frame: where a decoder looks for the next one.
int LengthFromHeader(const Bytes& frame) {
    const bool mpeg1 = (frame[1] >> 3 & 3) == 3;
    const unsigned index = frame[2] >> 4;
    const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[index];
    return (mpeg1 ? 144 * kbps * 1000 / 44100 : 72 * kbps * 1000 / 22050) + (frame[2] >> 1 & 1);
}

Bytes Build(const Frame& f) {
    Bytes bytes(4, 0);
    bytes[0] = 0xFF;
    bytes[1] = uint8_t(0xE0 | (f.mpeg1 ? 3 : 2) << 3 | 1 << 1 | (f.checksum ? 0 : 1));
    bytes[2] = uint8_t(f.rateIndex << 4 | (f.padding ? 1 : 0) << 1);
    bytes[3] = uint8_t((f.mono ? 3 : 0) << 6);
    bytes.resize(size_t(LengthFromHeader(bytes)), 0);
    const size_t side = 4 + (f.checksum ? 2 : 0);
    if (f.mpeg1) {
        bytes[side] = uint8_t(f.mainDataBegin >> 1);
        bytes[side + 1] = uint8_t((f.mainDataBegin & 1) << 7);
    } else {
        bytes[side] = uint8_t(f.mainDataBegin);
    }
    for (size_t i = size_t(DataOffset(f)); i < bytes.size(); ++i) {
        bytes[i] = uint8_t(f.fill + i);
    }
    return bytes;
}

struct Outcome {
    unsigned rateIndex;
    int size;
};

struct BridgeCase {
    const char* name;
    Frame last;
    // Bytes at the end of last's data area that its own encoding left for the next frame.
    int lastFree;
    // Frames that preceded next in its own encoding, in order; empty ones are not frames.
    std::vector<std::optional<Frame>> before;
    Frame next;
    std::optional<Outcome> expected;
    friend void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }
};

class BridgeMp3FrameTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeMp3FrameTest, CarriesTheReservoirTheNextFrameReads) {
    const BridgeCase& c = GetParam();
    const Bytes last = Build(c.last);
    const Bytes next = Build(c.next);
    std::vector<Bytes> storage;
    for (const std::optional<Frame>& frame : c.before) {
        storage.push_back(frame ? Build(*frame) : Bytes(300, 0x55));
    }
    std::vector<const Bytes*> before;
    for (const Bytes& frame : storage) {
        before.push_back(&frame);
    }
    const std::optional<Bytes> bridged = BridgeMp3Frame(last, c.lastFree, before, next);
    if (!c.expected) {
        EXPECT_FALSE(bridged) << "bridged where no bridge can be made";
        return;
    }
    ASSERT_TRUE(bridged);
    const Bytes& out = *bridged;
    ASSERT_EQ(int(out.size()), c.expected->size);
    EXPECT_EQ(unsigned(out[2] >> 4), c.expected->rateIndex);
    EXPECT_EQ(LengthFromHeader(out), int(out.size())) << "the header must give the new length";
    const std::optional<Mp3FrameInfo> info = ReadMp3Frame(out.data(), int(out.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->MainDataBegin, c.last.mainDataBegin);

    // The header but for the bit rate and padding, the side information, and last's own
    // data stay as they were.
    const int offset = DataOffset(c.last);
    const int ownData = std::max(0, int(last.size()) - offset - c.lastFree);
    EXPECT_EQ(out[0], last[0]);
    EXPECT_EQ(out[1], last[1]);
    EXPECT_EQ(out[2] & 0x0D, last[2] & 0x0D);
    EXPECT_TRUE(std::equal(last.begin() + 3, last.begin() + offset + ownData, out.begin() + 3));

    // The end of the area is the reservoir: the last bytes of the data areas before next
    // (none of them in a damaged frame, where a bridge succeeds).
    Bytes areas;
    for (size_t i = 0; i < c.before.size(); ++i) {
        if (c.before[i]) {
            areas.insert(areas.end(), storage[i].begin() + DataOffset(*c.before[i]),
                         storage[i].end());
        }
    }
    const size_t need = size_t(c.next.mainDataBegin);
    ASSERT_GE(areas.size(), need);
    EXPECT_TRUE(std::equal(areas.end() - long(need), areas.end(), out.end() - long(need)));
    // What lies between is neither: the decoder skips it, and it must not leak old data.
    EXPECT_TRUE(std::all_of(out.begin() + offset + ownData, out.end() - long(need),
                            [](uint8_t b) { return b == 0; }));
}

Frame Mpeg1(unsigned rateIndex, uint8_t fill = 0) {
    Frame f;
    f.rateIndex = rateIndex;
    f.fill = fill;
    return f;
}

Frame Padded(Frame f) {
    f.padding = true;
    return f;
}

Frame WithChecksum(Frame f) {
    f.checksum = true;
    return f;
}

Frame Reading(int mainDataBegin, Frame f = Mpeg1(9, 0xA0)) {
    f.mainDataBegin = mainDataBegin;
    return f;
}

Frame Mpeg2Mono(unsigned rateIndex, uint8_t fill = 0) {
    Frame f;
    f.mpeg1 = false;
    f.mono = true;
    f.rateIndex = rateIndex;
    f.fill = fill;
    return f;
}

// MPEG-1 stereo at 44.1 kHz: 128 kb/s frames are 417 bytes with a data area of 381; 160,
// 192, 224, 256 and 320 kb/s ones 522, 626, 731, 835 and 1044 bytes. MPEG-2 mono at
// 22.05 kHz: 64, 80, 96 and 112 kb/s frames are 208, 261, 313 and 365 bytes, 13 of them
// header and side information.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeMp3FrameTest,
    ::testing::Values(
        BridgeCase{"FitsInTheBytesLastLeftFree",
                   Mpeg1(9),
                   100,
                   {Mpeg1(9, 0x40)},
                   Reading(60),
                   Outcome{9, 417}},
        BridgeCase{
            "NothingToCarryClearsTheFreeBytes", Mpeg1(9), 50, {}, Reading(0), Outcome{9, 417}},
        BridgeCase{"GrowsToTheFirstBitRateWithRoom",
                   Mpeg1(9),
                   10,
                   {Mpeg1(9, 0x40)},
                   Reading(300),
                   Outcome{12, 731}},
        BridgeCase{"PaddedFrameKeepsItsSizeWhenItFits",
                   Padded(Mpeg1(9)),
                   5,
                   {Mpeg1(9, 0x40)},
                   Reading(5),
                   Outcome{9, 418}},
        BridgeCase{"PaddingGoesWhenTheFrameGrows",
                   Padded(Mpeg1(9)),
                   0,
                   {Mpeg1(9, 0x40)},
                   Reading(1),
                   Outcome{10, 522}},
        BridgeCase{"ReservoirSpansTwoFrames",
                   Mpeg1(9),
                   0,
                   {Mpeg1(9, 0x10), Mpeg1(9, 0x80)},
                   Reading(450),
                   Outcome{14, 1044}},
        BridgeCase{"FreeCountBeyondTheAreaFreesAllOfIt",
                   Mpeg1(9),
                   1000,
                   {Mpeg1(9, 0x40)},
                   Reading(381),
                   Outcome{9, 417}},
        BridgeCase{"DamagedFrameOutOfReachIsNotRead",
                   Mpeg1(9),
                   100,
                   {std::nullopt, Mpeg1(9)},
                   Reading(60),
                   Outcome{9, 417}},
        BridgeCase{"Mpeg2Mono",
                   Mpeg2Mono(8),
                   20,
                   {Mpeg2Mono(8, 0x30)},
                   Reading(150, Mpeg2Mono(8)),
                   Outcome{11, 365}},
        BridgeCase{"FramesBeforeDoNotReachBackFarEnough",
                   Mpeg1(9),
                   0,
                   {Mpeg1(9, 0x40)},
                   Reading(400),
                   std::nullopt},
        BridgeCase{"DamagedFrameWithinReach",
                   Mpeg1(9),
                   0,
                   {std::nullopt, Mpeg1(9)},
                   Reading(400),
                   std::nullopt},
        BridgeCase{
            "NoBitRateLeavesRoom", Mpeg1(14), 0, {Mpeg1(9, 0x40)}, Reading(100), std::nullopt},
        BridgeCase{"LastCarriesAChecksum",
                   WithChecksum(Mpeg1(9)),
                   100,
                   {Mpeg1(9, 0x40)},
                   Reading(60),
                   std::nullopt}),
    CaseName());

TEST(BridgeMp3FrameTest, RefusesWhatIsNotALayerThreeFrame) {
    const Bytes frame = Build(Mpeg1(9));
    const Bytes next = Build(Reading(10));
    const std::vector<const Bytes*> before{&frame};
    Bytes layerTwo = frame;
    layerTwo[1] = uint8_t((layerTwo[1] & ~0x06) | 2 << 1);
    EXPECT_FALSE(BridgeMp3Frame(Bytes(417, 0x55), 100, before, next));
    EXPECT_FALSE(BridgeMp3Frame(layerTwo, 100, before, next));
    EXPECT_FALSE(BridgeMp3Frame(frame, 100, before, Bytes(3, 0xFF)));
    EXPECT_FALSE(BridgeMp3Frame({}, 100, before, next));
}

} // namespace

// Whether and where a conversion is split in two follows from a handful of facts gathered
// beforehand. The second part must start on a sample both parts' resamplers produce, on a
// frame (or Vorbis block) boundary, late enough that the encoders have settled before the
// middle and early enough that a join can still be looked for.
#include "converter/split/SplitPlan.h"
#include "converter/input/AvError.h"
#include "converter/split/SplitConditions.h"
#include "tests/common/TableCase.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

struct Expected {
    int64_t secondStart;
    int64_t middle;
    int64_t keepBefore;
    int64_t span;
    double secondStartSeconds;
    std::optional<double> secondSeconds;
};

struct PlanCase {
    const char* name;
    SplitFacts facts;
    std::optional<Expected> expected;
    friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }
};

// A minute of 44.1 kHz PCM to AAC, split because the switch asks for it.
SplitFacts Facts(JoinCodec codec = JoinCodec::Aac, int frameSize = 1024) {
    SplitFacts facts;
    facts.Codec = codec;
    facts.Switch = SplitSwitch::Forced;
    facts.CoreFree = false;
    facts.PcmInput = true;
    facts.InputRate = 44100;
    facts.InputDuration = 60 * int64_t(AV_TIME_BASE);
    facts.FrameSize = frameSize;
    facts.OutputRate = 44100;
    return facts;
}

SplitFacts With(SplitFacts facts, void (*change)(SplitFacts&)) {
    change(facts);
    return facts;
}

class SplitPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SplitPlanTest, SplitsWhereBothPartsSeeTheSameSamples) {
    const PlanCase& c = GetParam();
    const std::optional<SplitPlan> plan = SplitPlan::For(c.facts);
    if (!c.expected) {
        EXPECT_FALSE(plan) << "split at " << plan->SecondStart;
        return;
    }
    ASSERT_TRUE(plan);
    const Expected& e = *c.expected;
    EXPECT_EQ(plan->Codec, *c.facts.Codec);
    EXPECT_EQ(plan->Forced, c.facts.Switch == SplitSwitch::Forced);
    EXPECT_EQ(plan->SecondStart, e.secondStart);
    EXPECT_EQ(plan->Middle, e.middle);
    EXPECT_EQ(plan->KeepBefore, e.keepBefore);
    EXPECT_EQ(plan->Span, e.span);
    EXPECT_DOUBLE_EQ(plan->First.StartSeconds, c.facts.Window.StartSeconds);
    EXPECT_EQ(plan->First.DurationSeconds, c.facts.Window.DurationSeconds);
    EXPECT_NEAR(plan->Second.StartSeconds, e.secondStartSeconds, 1e-9);
    EXPECT_EQ(plan->Second.DurationSeconds.has_value(), e.secondSeconds.has_value());
    if (e.secondSeconds && plan->Second.DurationSeconds) {
        EXPECT_NEAR(*plan->Second.DurationSeconds, *e.secondSeconds, 1e-9);
    }
    // Whatever the rates, the second part starts on a frame and on an input sample.
    EXPECT_EQ(plan->SecondStart % c.facts.FrameSize, 0);
    EXPECT_EQ(plan->SecondStart * c.facts.InputRate % c.facts.OutputRate, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitPlanTest,
    ::testing::Values(
        // Half of 2646000 samples, down to a frame.
        PlanCase{"AacWholeMinute", Facts(),
                 Expected{1321984, 1338368, 4 * 1024, 48 * 1024, 1321984 / 44100.0, {}}},
        // 44.1 to 48 kHz with -ss 3.1 -t 40: 1920000 samples; the start falls on a multiple
        // of both the frame (1152) and the grid the two rates share (160), 19.92 s in; an
        // MP3 join also keeps the frames whose bit reservoir it hands over.
        PlanCase{"Mp3ResampledWindow",
                 With(Facts(JoinCodec::Mp3, 1152),
                      [](SplitFacts& f) {
                          f.OutputRate = 48000;
                          f.Window = {3.1, 40.0};
                      }),
                 Expected{956160, 956160 + 16 * 1152, 16 * 1152, 48 * 1152, 23.02, 20.08}},
        PlanCase{
            "WmaWholeMinute", Facts(JoinCodec::Wma, 2048),
            Expected{1320960, 1320960 + 16 * 2048, 4 * 2048, 48 * 2048, 1320960 / 44100.0, {}}},
        // Vorbis: on half the longest block, with four of them to settle and ten seconds to
        // find a join in.
        PlanCase{
            "VorbisWholeMinute", Facts(JoinCodec::Vorbis, 64),
            Expected{
                1318912, 1318912 + 4 * 4096, 4 * 64 + 2 * 4096, 441000, 1318912 / 44100.0, {}}},
        // ... or half of what is left after the middle, when that is less.
        PlanCase{"VorbisShortInput",
                 With(Facts(JoinCodec::Vorbis, 64),
                      [](SplitFacts& f) {
                          f.Window = {0, 21.0};
                      }),
                 Expected{462848, 462848 + 4 * 4096, 4 * 64 + 2 * 4096, 223434, 462848 / 44100.0,
                          21.0 - 462848 / 44100.0}},
        PlanCase{"TwentySecondsIsEnough",
                 With(Facts(), [](SplitFacts& f) { f.InputDuration = 20 * int64_t(AV_TIME_BASE); }),
                 Expected{440320, 440320 + 16 * 1024, 4096, 48 * 1024, 440320 / 44100.0, {}}},
        // A window past the end is as long as the input.
        PlanCase{"WindowBeyondTheEnd",
                 With(Facts(),
                      [](SplitFacts& f) {
                          f.Window = {0, 100.0};
                      }),
                 Expected{1321984, 1338368, 4096, 48 * 1024, 1321984 / 44100.0,
                          100 - 1321984 / 44100.0}},
        PlanCase{"AutoWithACoreFree",
                 With(Facts(),
                      [](SplitFacts& f) {
                          f.Switch = SplitSwitch::Auto;
                          f.CoreFree = true;
                      }),
                 Expected{1321984, 1338368, 4096, 48 * 1024, 1321984 / 44100.0, {}}},
        PlanCase{"AutoWithoutACoreFree",
                 With(Facts(), [](SplitFacts& f) { f.Switch = SplitSwitch::Auto; }), std::nullopt},
        PlanCase{"SwitchedOff",
                 With(Facts(),
                      [](SplitFacts& f) {
                          f.Switch = SplitSwitch::Off;
                          f.CoreFree = true;
                      }),
                 std::nullopt},
        PlanCase{"NoRoomForTheParts", With(Facts(), [](SplitFacts& f) { f.RoomForParts = false; }),
                 std::nullopt},
        PlanCase{"FormatThatCannotJoin", With(Facts(), [](SplitFacts& f) { f.Codec.reset(); }),
                 std::nullopt},
        // Compressed input does not seek to the sample.
        PlanCase{"CompressedInput", With(Facts(), [](SplitFacts& f) { f.PcmInput = false; }),
                 std::nullopt},
        PlanCase{"UnknownLength", With(Facts(), [](SplitFacts& f) { f.InputDuration = 0; }),
                 std::nullopt},
        PlanCase{"UnderTwentySeconds",
                 With(Facts(), [](SplitFacts& f) { f.InputDuration = 19900 * int64_t(1000); }),
                 std::nullopt},
        PlanCase{"WindowTooShort",
                 With(Facts(),
                      [](SplitFacts& f) {
                          f.Window = {45.0, {}};
                      }),
                 std::nullopt},
        PlanCase{"NoFrameSize", Facts(JoinCodec::Aac, 0), std::nullopt}),
    CaseName());

struct RoomCase {
    const char* name;
    std::string error;
    bool outOfRoom;
    friend void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }
};

class OutOfRoomTest : public ::testing::TestWithParam<RoomCase> {};

// Only running out of room sends a failed split back to a conversion in one piece; any
// other failure would come again.
TEST_P(OutOfRoomTest, TellsRoomFromOtherFailures) {
    EXPECT_EQ(IsOutOfRoom(GetParam().error), GetParam().outOfRoom);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutOfRoomTest,
    ::testing::Values(
        RoomCase{"SpoolWrite",
                 std::string("cannot write in the output folder: ") + std::strerror(ENOSPC), true},
        RoomCase{"OutputWrite", "cannot write the output file: " + AvErrorText(AVERROR(ENOSPC)),
                 true},
        RoomCase{"Quota", "cannot write the output file: " + AvErrorText(AVERROR(EDQUOT)), true},
        RoomCase{"ReadError", "reading the input failed: " + AvErrorText(AVERROR(EIO)), false},
        RoomCase{"Permission",
                 std::string("cannot write in the output folder: ") + std::strerror(EACCES),
                 false}),
    CaseName());

} // namespace

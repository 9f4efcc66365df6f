#pragma once

#include "converter/encode/AudioProducer.h"
#include "converter/split/JoinRule.h"

#include <cstdint>
#include <optional>

// KESTRUNE_ENGINE_SPLIT in the environment: unset splits only when a core is free, 0 never
// and 1 always, for comparisons and tests.
enum class SplitSwitch { Auto, Off, Forced };

// Everything a split depends on, gathered beforehand, so that the plan follows from these
// values alone.
struct SplitFacts {
    // The output's format, when two encodings of it can be joined.
    std::optional<JoinCodec> Codec;
    SplitSwitch Switch = SplitSwitch::Auto;
    // No other conversion is running and a core stands idle (only asked for when the switch
    // is Auto).
    bool CoreFree = false;
    bool PcmInput = false;
    int InputRate = 0;
    // In AV_TIME_BASE units; 0 or less when unknown.
    int64_t InputDuration = 0;
    AudioProducer::Window Window;
    int FrameSize = 0;
    int OutputRate = 0;
    // The output folder has room for the parts' working files beside the output: about twice
    // the output's size, which a conversion in one piece does not need.
    bool RoomForParts = true;
};

// A long input encoded as two parts on two threads and joined near the middle into one
// stream. The second part starts a little before the middle, so that its encoder has
// settled by then (its first packets depend on audio it never saw); the first part starts
// at the beginning and runs on past the middle until it reaches a packet where the two can
// be joined, and stops there. Should no such packet come within a stretch past the middle,
// the first part simply goes on to the end and is the whole output: nothing is encoded a
// third time.
struct SplitPlan {
    // The split for a conversion, or none when it is not worth making or cannot be made
    // exactly (see the definition).
    static std::optional<SplitPlan> For(const SplitFacts& facts);

    JoinCodec Codec = JoinCodec::Aac;
    // Made because the switch asked for it: the outcome is then reported, as that is how
    // comparisons and tests tell a join from a conversion in one piece whose bytes may be
    // the same.
    bool Forced = false;
    // In output samples from the start of the conversion: where the second part starts,
    // the first sample a join may fall on, how far before it packets are kept for the join
    // and how far after it one is looked for.
    int64_t SecondStart = 0;
    int64_t Middle = 0;
    int64_t KeepBefore = 0;
    int64_t Span = 0;
    AudioProducer::Window First;
    AudioProducer::Window Second;
};

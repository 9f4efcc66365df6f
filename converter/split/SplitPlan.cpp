#include "converter/split/SplitPlan.h"

#include "converter/split/Mp3FrameInfo.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr double kMinSplitSeconds = 20;
// For the codecs with frames of one length, in frames.
constexpr int64_t kPrerollFrames = 16;
constexpr int64_t kJoinFrames = 48;
// The frames before a join whose packets the join reads.
constexpr int64_t kKeepFrames = 4;
// Vorbis blocks are up to 8192 samples long (2048 at the usual rates), and a join must wait
// for both encoders to choose alike, which they do again after any transient: the second
// part starts on a multiple of half the longest block, so that where the audio is steady
// both already place their long blocks alike, and a join is looked for over a longer span.
constexpr int64_t kVorbisUnit = 4096;
constexpr int64_t kVorbisPrerollUnits = 4;
constexpr double kVorbisJoinSeconds = 10;

} // namespace

// Only for formats whose encoders are nearly all of the work and whose frames can be joined
// (see JoinRule). Only where both parts see exactly the same samples: PCM input, which seeks
// to the sample, with the second part starting on an input sample that falls on an output
// sample, so that its resampler walks the same grid as the first one's. And only when a core
// is free for the second part: with several conversions running (the program runs up to ten
// at once) the cores are busy already, and splitting would only add the parts' overlap to
// the work.
std::optional<SplitPlan> SplitPlan::For(const SplitFacts& facts) {
    const bool forced = facts.Switch == SplitSwitch::Forced;
    if (!facts.Codec || facts.Switch == SplitSwitch::Off || (!forced && !facts.CoreFree) ||
        !facts.RoomForParts || !facts.PcmInput || facts.InputRate <= 0 || facts.FrameSize <= 0 ||
        facts.OutputRate <= 0 || facts.InputDuration <= 0) {
        return std::nullopt;
    }
    const AudioProducer::Window& window = facts.Window;
    const double available = double(facts.InputDuration) / AV_TIME_BASE - window.StartSeconds;
    const double length =
        window.DurationSeconds ? std::min(*window.DurationSeconds, available) : available;
    if (!(length >= kMinSplitSeconds)) {
        return std::nullopt;
    }
    SplitPlan plan;
    plan.Codec = *facts.Codec;
    plan.Forced = forced;
    const int64_t frame = facts.FrameSize;
    const int rate = facts.OutputRate;
    const bool vorbis = plan.Codec == JoinCodec::Vorbis;
    const int64_t unit = vorbis ? std::lcm(frame, kVorbisUnit) : frame;
    const int64_t preroll = vorbis ? kVorbisPrerollUnits * unit : kPrerollFrames * frame;
    // The second part starts on a unit whose first sample is an exact input sample, so that
    // both resamplers walk one grid (44.1 to 48 kHz: every 160th output sample).
    const int64_t common = std::gcd(int64_t(rate), int64_t(facts.InputRate));
    const int64_t grid = rate / common;
    const int64_t step = std::lcm(unit, grid);
    const int64_t total = int64_t(length * rate);
    plan.SecondStart = total / 2 / step * step;
    plan.Middle = plan.SecondStart + preroll;
    plan.KeepBefore =
        (plan.Codec == JoinCodec::Mp3 ? kMp3ReservoirFrames + kKeepFrames : kKeepFrames) * frame +
        (vorbis ? 2 * unit : 0);
    plan.Span = vorbis ? std::min(int64_t(kVorbisJoinSeconds * rate), (total - plan.Middle) / 2)
                       : kJoinFrames * frame;
    if (plan.SecondStart <= 0 || plan.Span < kPrerollFrames * frame ||
        plan.Middle + plan.Span + 4 * unit >= total) {
        return std::nullopt;
    }
    plan.First = window;
    const int64_t inputOffset = plan.SecondStart / grid * (facts.InputRate / common);
    const double offset = double(inputOffset) / facts.InputRate;
    plan.Second.StartSeconds = window.StartSeconds + offset;
    if (window.DurationSeconds) {
        plan.Second.DurationSeconds = *window.DurationSeconds - offset;
    }
    return plan;
}

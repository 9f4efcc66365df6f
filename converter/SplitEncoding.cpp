#include "SplitEncoding.h"

#include "AacFrameInfo.h"
#include "ConverterOptions.h"
#include "EncodeLoop.h"
#include "EncoderChoice.h"
#include "MediaInput.h"
#include "Mp3FrameInfo.h"
#include "OutputContainer.h"
#include "OutputEncoder.h"
#include "PacketSpool.h"
#include "ProgressReporter.h"
#include "SegmentEncoder.h"
#include "TempOutputFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <numeric>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kMinSplitSeconds = 20;
constexpr int64_t kPrerollFrames = 16;
constexpr int64_t kJoinFrames = 48;
// The first part's last frames hold its end padding, never the middle of the file.
constexpr int64_t kTailFrames = 4;
// An MP3 frame may take its first bytes from as far as 511 bytes back, which is up to ten of
// the smallest frames.
constexpr int64_t kReservoirFrames = 12;

std::string ReadComm(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        return {};
    }
    char name[64] = {};
    const bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    return read ? std::string(name) : std::string();
}

// Another copy of this program is running: the application runs up to ten conversions at
// once, started within a few milliseconds, and those already fill the cores.
bool OtherEnginesRunning() {
    const std::string self = ReadComm("/proc/self/comm");
    DIR* proc = ::opendir("/proc");
    if (self.empty() || !proc) {
        if (proc) {
            ::closedir(proc);
        }
        return true;
    }
    const std::string own = std::to_string(::getpid());
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])) || name == own) {
            continue;
        }
        if (ReadComm("/proc/" + name + "/comm") == self) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// Whether a core stands idle for a second encoding thread: no other conversion is running,
// and the threads ready to run on the whole machine right now (this one among them) leave
// one free.
bool CoreIsFree() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || OtherEnginesRunning()) {
        return false;
    }
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) {
        return false;
    }
    unsigned running = 0;
    const bool read = std::fscanf(file, "%*s %*s %*s %u/", &running) == 1;
    std::fclose(file);
    return read && running + 1 <= cores;
}

std::optional<SplitEncoding::JoinRule> RuleFor(const OutputContainer& container) {
    if (std::strcmp(container.Muxer, "adts") == 0) {
        return SplitEncoding::JoinRule::Aac;
    }
    if (std::strcmp(container.Muxer, "mp3") == 0) {
        return SplitEncoding::JoinRule::Mp3;
    }
    if (std::strcmp(container.Muxer, "asf") == 0) {
        return SplitEncoding::JoinRule::Fixed;
    }
    return std::nullopt;
}

bool JoinsAac(SegmentEncoder& first, SegmentEncoder& second, int64_t k, int64_t j) {
    const std::vector<uint8_t>* firstBefore = first.KeptPacket(k - 1);
    const std::vector<uint8_t>* secondBefore = second.KeptPacket(j - 1);
    if (!firstBefore || !secondBefore) {
        return false;
    }
    const int key = AacWindowKey(firstBefore->data(), int(firstBefore->size()));
    return key >= 0 && key == AacWindowKey(secondBefore->data(), int(secondBefore->size()));
}

// Makes frame j of the second part able to follow frame k-1 of the first: both windowed
// frame k-1 alike, and frame k-1 of the first part, kept in place of its original, also
// carries the reservoir bytes that frame j reads.
bool JoinMp3(SegmentEncoder& first, SegmentEncoder& second, int64_t k, int64_t j) {
    std::vector<uint8_t>* firstBefore = first.KeptPacket(k - 1);
    const std::vector<uint8_t>* firstNext = first.KeptPacket(k);
    const std::vector<uint8_t>* secondBefore = second.KeptPacket(j - 1);
    const std::vector<uint8_t>* secondNext = second.KeptPacket(j);
    if (!firstBefore || !firstNext || !secondBefore || !secondNext) {
        return false;
    }
    const auto a = ReadMp3Frame(firstBefore->data(), int(firstBefore->size()));
    const auto b = ReadMp3Frame(secondBefore->data(), int(secondBefore->size()));
    const auto free = ReadMp3Frame(firstNext->data(), int(firstNext->size()));
    if (!a || !b || !free || a->JoinKey != b->JoinKey) {
        return false;
    }
    std::vector<const std::vector<uint8_t>*> secondFrames;
    for (int64_t back = kReservoirFrames; back >= 1; --back) {
        if (const std::vector<uint8_t>* frame = second.KeptPacket(j - back)) {
            secondFrames.push_back(frame);
        }
    }
    std::optional<std::vector<uint8_t>> bridged =
        BridgeMp3Frame(*firstBefore, free->MainDataBegin, secondFrames, *secondNext);
    if (!bridged) {
        return false;
    }
    *firstBefore = std::move(*bridged);
    return true;
}

bool Joins(SplitEncoding::JoinRule rule, SegmentEncoder& first, SegmentEncoder& second, int64_t k,
           int64_t j) {
    switch (rule) {
    case SplitEncoding::JoinRule::Aac:
        return JoinsAac(first, second, k, j);
    case SplitEncoding::JoinRule::Mp3:
        return JoinMp3(first, second, k, j);
    case SplitEncoding::JoinRule::Fixed:
        return true;
    }
    return false;
}

} // namespace

// Only for formats whose encoders are nearly all of the work and whose frames can be joined
// (see JoinRule). Only where both parts see exactly the same samples: PCM input, which seeks
// to the sample, with the second part starting on an input sample that falls on an output
// sample, so that its resampler walks the same grid as the first one's. And only when a core
// is free for the second part: with several conversions running (the program runs up to ten
// at once) the cores are busy already, and splitting would only add the parts' overlap to
// the work. KESTRUNE_ENGINE_SPLIT=0 in the environment turns it off and =1 makes it
// regardless of the other work, for comparisons and tests.
std::optional<SplitEncoding> SplitEncoding::Plan(const OutputContainer& container,
                                                 const MediaInput& input,
                                                 const AVCodecContext& decoder,
                                                 const OutputEncoder& encoder,
                                                 const ConverterOptions& options) {
    const std::optional<JoinRule> rule = RuleFor(container);
    const char* asked = std::getenv("KESTRUNE_ENGINE_SPLIT");
    const bool always = asked && std::strcmp(asked, "1") == 0;
    const bool never = asked && std::strcmp(asked, "0") == 0;
    if (!rule || never || (!always && !CoreIsFree()) || !IsPcmCodec(decoder.codec_id) ||
        decoder.sample_rate <= 0 || encoder.FrameSize() <= 0) {
        return std::nullopt;
    }
    const int64_t duration = input.Format()->duration;
    if (duration <= 0) {
        return std::nullopt;
    }
    const double available = double(duration) / AV_TIME_BASE - options.StartSeconds;
    const double length =
        options.DurationSeconds ? std::min(*options.DurationSeconds, available) : available;
    if (!(length >= kMinSplitSeconds)) {
        return std::nullopt;
    }
    SplitEncoding plan;
    plan.m_rule = *rule;
    plan.m_forced = always;
    plan.m_frameSize = encoder.FrameSize();
    const int rate = encoder.Codec()->sample_rate;
    // The second part starts on a frame whose first sample is an exact input sample.
    const int64_t common = std::gcd(int64_t(rate), int64_t(decoder.sample_rate));
    const int64_t grid = rate / common;
    const int64_t step = grid / std::gcd(grid, int64_t(plan.m_frameSize));
    const int64_t frames = int64_t(length * rate) / plan.m_frameSize;
    plan.m_middleFrame = frames / 2 / step * step + kPrerollFrames;
    plan.m_secondStartFrame = plan.m_middleFrame - kPrerollFrames;
    if (plan.m_secondStartFrame <= 0 || plan.m_middleFrame + kJoinFrames >= frames) {
        return std::nullopt;
    }
    plan.m_first = {options.StartSeconds,
                    double((plan.m_middleFrame + kJoinFrames) * plan.m_frameSize) / rate};
    const int64_t inputOffset =
        plan.m_secondStartFrame * plan.m_frameSize / grid * (decoder.sample_rate / common);
    const double offset = double(inputOffset) / decoder.sample_rate;
    plan.m_second.StartSeconds = options.StartSeconds + offset;
    if (options.DurationSeconds) {
        plan.m_second.DurationSeconds = *options.DurationSeconds - offset;
    }
    return plan;
}

SplitEncoding::Result SplitEncoding::Run(const ConverterOptions& options,
                                         const OutputContainer& container,
                                         const EncoderSettings& settings, OutputEncoder& output,
                                         ProgressReporter& progress, int64_t& samples,
                                         std::string& error) const {
    const std::string folder = TempOutputFile::FolderOf(options.OutputPath);
    const bool mp3 = m_rule == JoinRule::Mp3;
    std::string ignored;
    // The join falls on a frame k in [middle, middle + kJoinFrames); frame k-1 and k of each
    // part are looked at, numbered in each part's own packets.
    const int64_t offset = m_secondStartFrame;
    const int64_t keepFrom = m_middleFrame - 1 - (mp3 ? kReservoirFrames : 0);
    const int64_t keepTo = m_middleFrame + kJoinFrames + 1;
    std::unique_ptr<SegmentEncoder> first = SegmentEncoder::Open(
        {options.InputPath, folder, &container, settings, m_first, keepFrom, keepTo}, ignored);
    std::unique_ptr<SegmentEncoder> second =
        SegmentEncoder::Open({options.InputPath, folder, &container, settings, m_second,
                              keepFrom - offset, keepTo - offset},
                             ignored);
    if (!first || !second) {
        // The conversion in one piece says what is wrong, if anything is.
        return Result::NoJoin;
    }
    bool secondDone = false;
    std::string secondError;
    std::thread thread = StartWithoutStopSignals(
        [&] { secondDone = second->Run([] {}, secondError); }, "Converter-enc2");
    // The parts overlap around the middle; each counts up to its side of it.
    const int64_t middle = m_middleFrame * m_frameSize;
    const int64_t preroll = kPrerollFrames * m_frameSize;
    const bool firstDone = first->Run(
        [&] {
            progress.Update(std::min(first->SamplesEncoded(), middle) +
                                std::max<int64_t>(second->SamplesEncoded() - preroll, 0),
                            first->BytesEncoded() + second->BytesEncoded());
        },
        error);
    if (!firstDone) {
        second->Abort();
    }
    thread.join();
    if (!firstDone) {
        return Result::Failed;
    }
    if (!secondDone) {
        error = secondError;
        return Result::Failed;
    }

    // The first frame of the second part to keep: one that both parts placed on the same
    // samples and whose predecessor they windowed alike (for MP3, and whose reservoir bytes
    // fit into the first part's frame before it).
    const int64_t shift = offset * m_frameSize;
    const int64_t firstCount = first->Spool().Count();
    const int64_t secondCount = second->Spool().Count();
    std::optional<int64_t> join;
    for (int64_t k = m_middleFrame; k + 1 < keepTo && k < firstCount - kTailFrames; ++k) {
        const int64_t j = k - offset;
        if (j >= secondCount) {
            break;
        }
        const std::optional<int64_t> firstPts = first->PacketPts(k);
        const std::optional<int64_t> secondPts = second->PacketPts(j);
        if (!firstPts || !secondPts || *firstPts != *secondPts + shift) {
            continue;
        }
        if (Joins(m_rule, *first, *second, k, j)) {
            join = k;
            break;
        }
    }
    if (!join) {
        return Result::NoJoin;
    }
    const auto write = [&output](AVPacket& packet, std::string& writeError) {
        return output.WritePacket(packet, writeError);
    };
    if (!first->Write(0, *join, 0, write, error) ||
        !second->Write(*join - offset, INT64_MAX, shift, write, error)) {
        return Result::Failed;
    }
    samples = shift + second->SamplesEncoded();
    return Result::Joined;
}

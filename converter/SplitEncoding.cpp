#include "SplitEncoding.h"

#include "AacFrameInfo.h"
#include "AudioEncoder.h"
#include "ConverterOptions.h"
#include "EncodeLoop.h"
#include "EncoderChoice.h"
#include "MediaInput.h"
#include "Mp3FrameInfo.h"
#include "OutputContainer.h"
#include "OutputMuxer.h"
#include "PacketSpool.h"
#include "ProgressReporter.h"
#include "SegmentEncoder.h"
#include "TempOutputFile.h"
#include "VorbisBlockKey.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <numeric>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kMinSplitSeconds = 20;
// For the codecs with frames of one length, in frames.
constexpr int64_t kPrerollFrames = 16;
constexpr int64_t kJoinFrames = 48;
// An MP3 frame may take its first bytes from as far as 511 bytes back, which is up to ten of
// the smallest frames.
constexpr int64_t kReservoirFrames = 12;
// Vorbis blocks are up to 8192 samples long (2048 at the usual rates), and a join must wait
// for both encoders to choose alike, which they do again after any transient: the second
// part starts on a multiple of half the longest block, so that where the audio is steady
// both already place their long blocks alike, and a join is looked for over a longer span.
constexpr int64_t kVorbisUnit = 4096;
constexpr int64_t kVorbisPrerollUnits = 4;
constexpr double kVorbisJoinSeconds = 10;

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
    if (std::strcmp(container.Muxer, "ogg") == 0) {
        return SplitEncoding::JoinRule::Vorbis;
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

bool JoinsVorbis(VorbisBlockKey& keys, SegmentEncoder& first, SegmentEncoder& second, int64_t k,
                 int64_t j) {
    for (int64_t back = 0; back <= 1; ++back) {
        const std::vector<uint8_t>* a = first.KeptPacket(k - back);
        const std::vector<uint8_t>* b = second.KeptPacket(j - back);
        if (!a || !b) {
            return false;
        }
        const int key = keys.Key(a->data(), int(a->size()));
        if (key < 0 || key != keys.Key(b->data(), int(b->size()))) {
            return false;
        }
    }
    return true;
}

// Whether the second part changed block size anywhere from time stamp `from` on. Two
// Vorbis encoders that started apart place their blocks alike again only after a transient
// that both meet: in steady audio each keeps the placement it has, and the first part's
// depends on every transient before the middle, so without one near the middle the two are
// unlikely ever to join.
bool MetTransient(VorbisBlockKey& keys, SegmentEncoder& second, int64_t from) {
    std::optional<int> seen;
    for (int64_t j = second.FirstKept(); j < second.FirstKept() + second.KeptCount(); ++j) {
        if (second.PacketPts(j) < from) {
            continue;
        }
        const std::vector<uint8_t>* packet = second.KeptPacket(j);
        const int key = packet ? keys.Key(packet->data(), int(packet->size())) : -1;
        if (seen && key != *seen) {
            return true;
        }
        seen = key;
    }
    return false;
}

// Whether packet j of the second part can follow packet k-1 of the first (both stamped
// alike), making it so where the join itself has to change a packet.
bool Joins(SplitEncoding::JoinRule rule, VorbisBlockKey* vorbis, SegmentEncoder& first,
           SegmentEncoder& second, int64_t k, int64_t j) {
    switch (rule) {
    case SplitEncoding::JoinRule::Aac:
        return JoinsAac(first, second, k, j);
    case SplitEncoding::JoinRule::Mp3:
        return JoinMp3(first, second, k, j);
    case SplitEncoding::JoinRule::Vorbis:
        return vorbis && JoinsVorbis(*vorbis, first, second, k, j);
    case SplitEncoding::JoinRule::Fixed:
        return true;
    }
    return false;
}

bool SameExtradata(const AVCodecContext& a, const AVCodecContext& b) {
    return a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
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
                                                 const AudioEncoder& encoder,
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
    const int64_t frame = encoder.FrameSize();
    const int rate = encoder.Codec()->sample_rate;
    const bool vorbis = *rule == JoinRule::Vorbis;
    const int64_t unit = vorbis ? std::lcm(frame, kVorbisUnit) : frame;
    const int64_t preroll = vorbis ? kVorbisPrerollUnits * unit : kPrerollFrames * frame;
    // The second part starts on a unit whose first sample is an exact input sample, so that
    // both resamplers walk one grid (44.1 to 48 kHz: every 160th output sample).
    const int64_t common = std::gcd(int64_t(rate), int64_t(decoder.sample_rate));
    const int64_t grid = rate / common;
    const int64_t step = std::lcm(unit, grid);
    const int64_t total = int64_t(length * rate);
    plan.m_secondStart = total / 2 / step * step;
    plan.m_middle = plan.m_secondStart + preroll;
    plan.m_keepBefore =
        (*rule == JoinRule::Mp3 ? kReservoirFrames + 4 : 4) * frame + (vorbis ? 2 * unit : 0);
    plan.m_span = vorbis ? std::min(int64_t(kVorbisJoinSeconds * rate), (total - plan.m_middle) / 2)
                         : kJoinFrames * frame;
    if (plan.m_secondStart <= 0 || plan.m_span < kPrerollFrames * frame ||
        plan.m_middle + plan.m_span + 4 * unit >= total) {
        return std::nullopt;
    }
    plan.m_first = {options.StartSeconds, options.DurationSeconds};
    const int64_t inputOffset = plan.m_secondStart / grid * (decoder.sample_rate / common);
    const double offset = double(inputOffset) / decoder.sample_rate;
    plan.m_second.StartSeconds = options.StartSeconds + offset;
    if (options.DurationSeconds) {
        plan.m_second.DurationSeconds = *options.DurationSeconds - offset;
    }
    return plan;
}

SplitEncoding::Result SplitEncoding::Run(const ConverterOptions& options,
                                         const OutputContainer& container,
                                         const EncoderSettings& settings,
                                         std::unique_ptr<AudioEncoder>& encoder,
                                         OutputMuxer& output, ProgressReporter& progress,
                                         int64_t& samples, std::string& error) const {
    const std::string folder = TempOutputFile::FolderOf(options.OutputPath);
    const int64_t shift = m_secondStart;
    const int64_t keepFrom = m_middle - m_keepBefore;
    const int64_t keepTo = m_middle + m_span;
    std::string ignored;
    std::unique_ptr<SegmentEncoder> first = SegmentEncoder::Open(
        {options.InputPath, folder, &container, settings, m_first, keepFrom, keepTo}, ignored);
    std::unique_ptr<SegmentEncoder> second =
        SegmentEncoder::Open({options.InputPath, folder, &container, settings, m_second,
                              keepFrom - shift, keepTo - shift},
                             ignored);
    // The output's headers come from its own encoder: the parts' packets must be made with
    // the very same ones.
    if (!first || !second || !SameExtradata(*first->Codec(), *encoder->Codec()) ||
        !SameExtradata(*second->Codec(), *encoder->Codec())) {
        // The conversion in one piece says what is wrong, if anything is.
        return Result::NotStarted;
    }
    std::unique_ptr<VorbisBlockKey> vorbis;
    if (m_rule == JoinRule::Vorbis) {
        vorbis =
            VorbisBlockKey::Create(encoder->Codec()->extradata, encoder->Codec()->extradata_size);
        if (!vorbis) {
            return Result::NotStarted;
        }
    }

    // The parts' encoders make every packet from here on: the output's own encoder's state (a
    // few megabytes for some encoders) is freed.
    encoder.reset();

    std::atomic<bool> secondEnded{false};
    bool secondDone = false;
    std::string secondError;
    std::thread thread = StartWithoutStopSignals(
        [&] {
            secondDone = second->Run([] { return true; }, secondError);
            secondEnded = true;
        },
        "Converter-enc2");

    // On the first part's thread, after each of its batches: the first packet of the second
    // part to keep is one that both parts stamped alike, at or after the middle, and that
    // can follow the first part's packet before it (see JoinRule).
    std::optional<std::pair<int64_t, int64_t>> join;
    bool alone = false;
    int64_t nextCandidate = 0;
    bool checkedTransient = false;
    const auto lookForJoin = [&] {
        if (alone || !second->KeptAll() || (secondEnded && !secondDone)) {
            alone = alone || (secondEnded && !secondDone);
            return;
        }
        if (vorbis && !checkedTransient) {
            checkedTransient = true;
            if (!MetTransient(*vorbis, *second, m_middle - shift)) {
                alone = true;
                return;
            }
        }
        const int64_t end = first->FirstKept() + first->KeptCount();
        for (int64_t k = std::max(nextCandidate, first->FirstKept() + 1); k < end; ++k) {
            nextCandidate = k + 1;
            const std::optional<int64_t> pts = first->PacketPts(k);
            if (!pts || *pts < m_middle) {
                continue;
            }
            const std::optional<int64_t> j = second->KeptPacketAt(*pts - shift);
            if (j && Joins(m_rule, vorbis.get(), *first, *second, k, *j)) {
                join.emplace(k, *j);
                return;
            }
        }
        // Every packet to look at has been: the first part goes on alone, and the core
        // the second one had is freed.
        alone = first->KeptAll();
    };
    const int64_t preroll = m_middle - m_secondStart;
    // The parts overlap around the middle; each counts up to its side of it.
    const auto reportBoth = [&] {
        progress.Update(std::min(first->SamplesEncoded(), m_middle) +
                            std::max<int64_t>(second->SamplesEncoded() - preroll, 0),
                        first->BytesEncoded() + second->BytesEncoded());
    };
    const auto write = [&output](AVPacket& packet, std::string& writeError) {
        return output.WritePacket(packet, writeError);
    };
    // Once the first part goes on alone, its packets go straight to the output.
    bool sentOn = false;
    std::string sendError;
    const bool firstDone = first->Run(
        [&] {
            lookForJoin();
            if (alone) {
                second->Abort();
                if (!sentOn) {
                    sentOn = true;
                    if (!first->SendTo(write, sendError)) {
                        return false;
                    }
                }
                progress.Update(first->SamplesEncoded(), first->BytesEncoded());
                return true;
            }
            reportBoth();
            return !join;
        },
        error);
    if (!firstDone || !join) {
        second->Abort();
    }
    // The second part may still have a stretch to go, and the progress must not stand still
    // meanwhile.
    while (firstDone && join && !secondEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reportBoth();
    }
    thread.join();
    if (!firstDone || !sendError.empty()) {
        error = sendError.empty() ? error : sendError;
        return Result::Failed;
    }
    if (!join) {
        if (!sentOn && !first->Write(0, INT64_MAX, 0, write, error)) {
            return Result::Failed;
        }
        samples = first->SamplesEncoded();
        return Result::Whole;
    }
    if (!secondDone) {
        error = secondError;
        return Result::Failed;
    }
    if (!first->Write(0, join->first, 0, write, error) ||
        !second->Write(join->second, INT64_MAX, shift, write, error)) {
        return Result::Failed;
    }
    samples = shift + second->SamplesEncoded();
    return Result::Joined;
}

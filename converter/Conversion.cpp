#include "Conversion.h"

#include "AacFrameInfo.h"
#include "AudioDecoder.h"
#include "AudioProducer.h"
#include "AudioResampler.h"
#include "ConverterOptions.h"
#include "EncodeLoop.h"
#include "EncoderChoice.h"
#include "FileAvio.h"
#include "FrameQueue.h"
#include "MediaInput.h"
#include "Mp3FrameInfo.h"
#include "OutputContainer.h"
#include "OutputEncoder.h"
#include "PacketSpool.h"
#include "ProgressReporter.h"
#include "SampleAssembler.h"
#include "SegmentEncoder.h"
#include "TagCopy.h"
#include "TempOutputFile.h"
#include "TerminationCleanup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A few seconds of audio: enough to keep both threads busy, small enough that memory does
// not grow with the input.
constexpr size_t kQueueBatches = 8;

bool CheckOutputPath(const ConverterOptions& options, std::string& error) {
    struct stat info {};
    if (::stat(options.OutputPath.c_str(), &info) != 0) {
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "the output path is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the output path exists and is not a regular file";
        return false;
    }
    if (!options.Overwrite) {
        error = "the output file exists; -y allows replacing it";
        return false;
    }
    return true;
}

bool SameFile(const struct stat& input, const std::string& outputPath) {
    struct stat output {};
    return ::stat(outputPath.c_str(), &output) == 0 && output.st_dev == input.st_dev &&
           output.st_ino == input.st_ino;
}

} // namespace

// Where a long input is cut for encoding on two threads. The first part runs past the middle
// and the second starts before it, so that the join can fall on any of the frames they share
// and each encoder has settled before it: the second one's first frames depend on audio it
// never saw.
struct SplitPlan {
    bool Mp3 = false;
    int FrameSize = 0;
    int64_t MiddleFrame = 0;
    int64_t SecondStartFrame = 0;
    AudioProducer::Window First;
    AudioProducer::Window Second;
};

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

// AAC and MP3, whose encoders are nearly all of the work. AAC frames carry no bits for one
// another, so two encodings join between any two frames windowed alike; an MP3 frame reads
// its first bytes from the frames before it, which the join hands over (see BridgeMp3Frame).
// Only where both parts see exactly the same samples: PCM input, which seeks to the sample,
// with the second part starting on an input sample that falls on an output sample, so that
// its resampler walks the same grid as the first one's. And only when a core is free for the
// second part: with several conversions running (the program runs up to ten at once) the
// cores are busy already, and splitting would only add the parts' overlap to the work.
// KESTRUNE_ENGINE_SPLIT=0 in the environment turns it off and =1 makes it regardless of the
// other work, for comparisons and tests.
std::optional<SplitPlan> PlanSplit(const OutputContainer& container, const MediaInput& input,
                                   const AVCodecContext& decoder, const OutputEncoder& encoder,
                                   const ConverterOptions& options) {
    const AVCodecContext* output = encoder.Codec();
    const bool aac = std::strcmp(container.Muxer, "adts") == 0;
    const bool mp3 = std::strcmp(container.Muxer, "mp3") == 0;
    const char* asked = std::getenv("KESTRUNE_ENGINE_SPLIT");
    const bool always = asked && std::strcmp(asked, "1") == 0;
    const bool never = asked && std::strcmp(asked, "0") == 0;
    if ((!aac && !mp3) || never || (!always && !CoreIsFree()) || !IsPcmCodec(decoder.codec_id) ||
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
    SplitPlan plan;
    plan.Mp3 = mp3;
    plan.FrameSize = encoder.FrameSize();
    const int rate = output->sample_rate;
    // The second part starts on a frame whose first sample is an exact input sample.
    const int64_t common = std::gcd(int64_t(rate), int64_t(decoder.sample_rate));
    const int64_t grid = rate / common;
    const int64_t step = grid / std::gcd(grid, int64_t(plan.FrameSize));
    const int64_t frames = int64_t(length * rate) / plan.FrameSize;
    plan.MiddleFrame = frames / 2 / step * step + kPrerollFrames;
    plan.SecondStartFrame = plan.MiddleFrame - kPrerollFrames;
    if (plan.SecondStartFrame <= 0 || plan.MiddleFrame + kJoinFrames >= frames) {
        return std::nullopt;
    }
    plan.First = {options.StartSeconds,
                  double((plan.MiddleFrame + kJoinFrames) * plan.FrameSize) / rate};
    const int64_t inputOffset =
        plan.SecondStartFrame * plan.FrameSize / grid * (decoder.sample_rate / common);
    const double offset = double(inputOffset) / decoder.sample_rate;
    plan.Second.StartSeconds = options.StartSeconds + offset;
    if (options.DurationSeconds) {
        plan.Second.DurationSeconds = *options.DurationSeconds - offset;
    }
    return plan;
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

} // namespace

Conversion::SplitResult Conversion::RunSplit(const SplitPlan& plan,
                                             const OutputContainer& container,
                                             const EncoderSettings& settings, OutputEncoder& output,
                                             ProgressReporter& progress, int64_t& samples,
                                             std::string& error) {
    const std::string folder = TempOutputFile::FolderOf(m_options.OutputPath);
    std::string ignored;
    // The join falls on a frame k in [middle, middle + kJoinFrames); frame k-1 and k of each
    // part are looked at, numbered in each part's own packets.
    const int64_t offset = plan.SecondStartFrame;
    const int64_t keepFrom = plan.MiddleFrame - 1 - (plan.Mp3 ? kReservoirFrames : 0);
    const int64_t keepTo = plan.MiddleFrame + kJoinFrames + 1;
    std::unique_ptr<SegmentEncoder> first = SegmentEncoder::Open(
        {m_options.InputPath, folder, &container, settings, plan.First, keepFrom, keepTo}, ignored);
    std::unique_ptr<SegmentEncoder> second =
        SegmentEncoder::Open({m_options.InputPath, folder, &container, settings, plan.Second,
                              keepFrom - offset, keepTo - offset},
                             ignored);
    if (!first || !second) {
        // The conversion in one piece says what is wrong, if anything is.
        return SplitResult::NoJoin;
    }
    bool secondDone = false;
    std::string secondError;
    std::thread thread = StartWithoutStopSignals(
        [&] { secondDone = second->Run([] {}, secondError); }, "Converter-enc2");
    // The parts overlap around the middle; each counts up to its side of it.
    const int64_t middle = plan.MiddleFrame * plan.FrameSize;
    const int64_t preroll = kPrerollFrames * plan.FrameSize;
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
        return SplitResult::Failed;
    }
    if (!secondDone) {
        error = secondError;
        return SplitResult::Failed;
    }

    // The first frame of the second part to keep: one that both parts placed on the same
    // samples and whose predecessor they windowed alike (for MP3, and whose reservoir bytes
    // fit into the first part's frame before it).
    const int64_t shift = offset * plan.FrameSize;
    const int64_t firstCount = first->Spool().Count();
    const int64_t secondCount = second->Spool().Count();
    std::optional<int64_t> join;
    for (int64_t k = plan.MiddleFrame; k + 1 < keepTo && k < firstCount - kTailFrames; ++k) {
        const int64_t j = k - offset;
        if (j >= secondCount) {
            break;
        }
        const std::optional<int64_t> firstPts = first->PacketPts(k);
        const std::optional<int64_t> secondPts = second->PacketPts(j);
        if (!firstPts || !secondPts || *firstPts != *secondPts + shift) {
            continue;
        }
        if (plan.Mp3 ? JoinMp3(*first, *second, k, j) : JoinsAac(*first, *second, k, j)) {
            join = k;
            break;
        }
    }
    if (!join) {
        return SplitResult::NoJoin;
    }
    const auto write = [&output](AVPacket& packet, std::string& writeError) {
        return output.WritePacket(packet, writeError);
    };
    if (!first->Write(0, *join, 0, write, error) ||
        !second->Write(*join - offset, INT64_MAX, shift, write, error)) {
        return SplitResult::Failed;
    }
    samples = shift + second->SamplesEncoded();
    return SplitResult::Joined;
}

Conversion::Conversion(const ConverterOptions& options, std::FILE* progressOut)
    : m_options(options), m_progressOut(progressOut) {}

bool Conversion::Run(std::string& error) {
    const OutputContainer* container = ContainerForPath(m_options.OutputPath);
    if (!container) {
        error = "the output file must end in " + SupportedExtensions();
        return false;
    }
    const AVCodec* codec = FindEncoder(*container, m_options, error);
    if (!codec || !CheckRequestedOptions(codec, m_options, error) ||
        !CheckOutputPath(m_options, error)) {
        return false;
    }
    struct stat inputInfo {};
    if (::stat(m_options.InputPath.c_str(), &inputInfo) == 0 &&
        SameFile(inputInfo, m_options.OutputPath)) {
        error = "the output path is the input file";
        return false;
    }
    std::unique_ptr<MediaInput> input = MediaInput::OpenFile(m_options.InputPath, error);
    if (!input) {
        return false;
    }
    // Checked again on the file actually opened, in case the path changed in between.
    if (SameFile(input->FileInfo(), m_options.OutputPath)) {
        error = "the output path is the input file";
        return false;
    }
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(input->AudioStream(), error);
    if (!decoder) {
        return false;
    }
    AVCodecParameters source = *input->AudioStream()->codecpar;
    source.format = decoder->Context()->sample_fmt;
    const EncoderSettings settings = ChooseEncoderSettings(codec, *container, m_options, source);
    std::unique_ptr<OutputEncoder> encoder = OutputEncoder::Open(*container, settings, error);
    if (!encoder) {
        return false;
    }

    std::unique_ptr<TempOutputFile> temp = TempOutputFile::Create(m_options.OutputPath, error);
    if (!temp) {
        return false;
    }
    std::unique_ptr<FileAvio> io = FileAvio::Create(temp->Fd(), FileAvio::Mode::Write);
    if (!io) {
        error = "out of memory";
        return false;
    }
    const DictionaryPtr tags = CollectTags(input->Format(), input->AudioStream());
    if (!encoder->Start(io->Context(), tags.get(), input->CoverStream(), error)) {
        return false;
    }

    const AVCodecContext* output = encoder->Codec();
    ProgressReporter progress(m_progressOut, output->sample_rate);
    if (const std::optional<SplitPlan> plan =
            PlanSplit(*container, *input, *decoder->Context(), *encoder, m_options)) {
        int64_t samples = 0;
        switch (RunSplit(*plan, *container, settings, *encoder, progress, samples, error)) {
        case SplitResult::Failed:
            return false;
        case SplitResult::Joined:
            if (!encoder->Finish(error) || !temp->Commit(error)) {
                return false;
            }
            progress.Finish(samples, encoder->BytesWritten());
            return true;
        case SplitResult::NoJoin:
            // Rare (the two parts never windowed a frame alike near the middle): the input
            // is encoded once more in one piece, nothing of the parts having been written.
            break;
        }
    }
    AudioResampler resampler(output->ch_layout, output->sample_fmt, output->sample_rate);
    SampleAssembler assembler(output->ch_layout, output->sample_fmt, output->sample_rate,
                              encoder->FrameSize());
    FrameQueue queue(kQueueBatches);
    AudioProducer producer(*input, *decoder, resampler, queue,
                           {m_options.StartSeconds, m_options.DurationSeconds},
                           output->sample_rate);

    if (!EncodeProduced(
            producer, queue, assembler, *encoder,
            [&] { progress.Update(assembler.SamplesOut(), encoder->BytesWritten()); }, error)) {
        return false;
    }
    if (!encoder->Finish(error) || !temp->Commit(error)) {
        return false;
    }
    progress.Finish(assembler.SamplesOut(), encoder->BytesWritten());
    return true;
}

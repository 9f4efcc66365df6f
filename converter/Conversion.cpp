#include "converter/Conversion.h"

#include "converter/ConverterOptions.h"
#include "converter/encode/AudioEncoder.h"
#include "converter/encode/AudioProducer.h"
#include "converter/encode/AudioResampler.h"
#include "converter/encode/EncodeLoop.h"
#include "converter/encode/EncoderChoice.h"
#include "converter/encode/FrameQueue.h"
#include "converter/encode/ItunesFreeformAtoms.h"
#include "converter/encode/OutputContainer.h"
#include "converter/encode/OutputMuxer.h"
#include "converter/encode/ProgressReporter.h"
#include "converter/encode/SampleAssembler.h"
#include "converter/encode/TagCopy.h"
#include "converter/encode/TempOutputFile.h"
#include "converter/encode/TerminationCleanup.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/FileAvio.h"
#include "converter/input/MediaInput.h"
#include "converter/input/SourceCompleteness.h"
#include "converter/loudness/LoudnessPass.h"
#include "converter/split/JoinRule.h"
#include "converter/split/SplitConditions.h"
#include "converter/split/SplitEncoding.h"
#include "converter/split/SplitPlan.h"
#include "converter/verify/OutputVerifier.h"
#include "converter/verify/PacketVerifier.h"
#include "tempoutputs/TempOutputFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace {

// A few seconds of audio: enough to keep both threads busy, small enough that memory does
// not grow with the input.
constexpr size_t kQueueBatches = 8;
// The part of the progress bar the measuring pass of a normalised conversion takes: it only
// decodes, so it is the smaller part.
constexpr double kMeasuringShare = 0.25;

void ReportLoudness(std::FILE* out, const LoudnessMeasure& measure, const LoudnessGain& gain,
                    const ConverterOptions& options, const TagList& levelTags) {
    if (!std::isfinite(measure.IntegratedLufs)) {
        std::fputs(options.LoudnessLufs
                       ? "loudness: the input is silent; its level is left as it is\n"
                       : "loudness: the input is silent; it has no track gain to tag\n",
                   out);
        std::fflush(out);
        return;
    }
    // Where the peaks could not bind the gain, only a bound on them was worked out.
    const char* peakIs = measure.TruePeakIsBound ? "at most " : "";
    if (options.LoudnessLufs) {
        std::fprintf(out,
                     "loudness: input %.1f LUFS, true peak %s%.1f dBTP; gain %+.1f dB, output "
                     "%.1f LUFS\n",
                     measure.IntegratedLufs, peakIs, measure.TruePeakDb, gain.GainDb,
                     measure.IntegratedLufs + gain.GainDb);
    } else {
        std::fprintf(out, "loudness: input %.1f LUFS, true peak %s%.1f dBTP\n",
                     measure.IntegratedLufs, peakIs, measure.TruePeakDb);
    }
    if (options.LoudnessLufs && gain.LimitedByPeak) {
        std::fprintf(out,
                     "loudness: limited by the true-peak ceiling of %.1f dBTP, %.1f LU below "
                     "the target of %.1f LUFS\n",
                     options.TruePeakDb,
                     *options.LoudnessLufs - (measure.IntegratedLufs + gain.GainDb),
                     *options.LoudnessLufs);
    }
    for (const auto& [key, value] : levelTags) {
        std::fprintf(out, "loudness: tagged %s %s\n", key.c_str(), value.c_str());
    }
    std::fflush(out);
}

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

// What a split of this conversion depends on. The machine is looked at only where its
// answer can matter: a format that joins, with the switch left alone.
SplitFacts SplitFactsFor(const OutputContainer& container, const MediaInput& input,
                         const AVCodecContext& decoder, const AudioEncoder& encoder,
                         const ConverterOptions& options, bool onePiece) {
    SplitFacts facts;
    facts.Codec = JoinCodecFor(container);
    facts.Switch = SplitSwitchFromEnvironment();
    facts.CoreFree = facts.Codec && facts.Switch == SplitSwitch::Auto && CoreIsFree();
    facts.PcmInput = IsPcmCodec(decoder.codec_id);
    facts.InputRate = decoder.sample_rate;
    facts.InputDuration = input.Format()->duration;
    facts.Window = {options.StartSeconds, options.DurationSeconds};
    facts.FrameSize = encoder.FrameSize();
    facts.OutputRate = encoder.Codec()->sample_rate;
    if (onePiece) {
        facts.Switch = SplitSwitch::Off;
    }
    if (facts.Codec && facts.Switch != SplitSwitch::Off) {
        const double seconds = facts.Window.SecondsOf(facts.InputDuration).value_or(0);
        // Variable bit rates have no nominal rate: the highest any of these formats is asked.
        constexpr int64_t kHighestBitRate = 320000;
        const int64_t bitRate =
            encoder.Codec()->bit_rate > 0 ? encoder.Codec()->bit_rate : kHighestBitRate;
        facts.RoomForParts = FolderHasRoomForParts(TempOutputFile::FolderOf(options.OutputPath),
                                                   int64_t(seconds * double(bitRate) / 8));
    }
    return facts;
}

// A finished output counts only once it reads back whole; checked before it replaces anything.
// verifier, where there is one, has decoded the packets while they were written.
// With a peak ceiling expected, truePeak is set to the output's linear true peak.
bool CheckFinishedOutput(const TempOutputFile& temp, const std::string& outputPath,
                         const ExpectedOutput& expected, PacketVerifier* verifier, float& truePeak,
                         std::string& error) {
    if (!OutputVerificationEnabled()) {
        return true;
    }
    if (verifier) {
        const bool confirmed = verifier->Confirm(temp.Fd(), outputPath, expected, error);
        truePeak = verifier->TruePeak();
        return confirmed;
    }
    return VerifyOutput(temp.Fd(), outputPath, expected, error, &truePeak);
}

// The tags the container's muxer cannot write, for containers that take freeform atoms: the
// priming and padding beside the edit list, and the level tags.
bool AddFreeformTags(const OutputContainer& container, const TempOutputFile& temp,
                     const OutputMuxer& muxer, const ExpectedOutput& expected,
                     const AVDictionary* tags, std::string& error) {
    if (!container.WritesItunesAtoms) {
        return true;
    }
    FreeformAtoms atoms;
    if (expected.InitialPadding > 0 && expected.FrameSize > 0) {
        // The encoder gives its last packet the duration of the audio left in it, not of the
        // frame it decodes to: the padding is what the whole frames hold beyond the audio.
        const int64_t padding =
            std::max<int64_t>(0, muxer.PacketsWritten() * expected.FrameSize -
                                     expected.InitialPadding - expected.EncodedSamples);
        atoms.emplace_back(
            "iTunSMPB", ItunSmpbValue(expected.InitialPadding, padding, expected.EncodedSamples));
    }
    // In lower case, as the players that read them in MP4 write them.
    for (const char* key : {"replaygain_track_gain", "replaygain_track_peak",
                            "replaygain_album_gain", "replaygain_album_peak"}) {
        if (const AVDictionaryEntry* tag = av_dict_get(tags, key, nullptr, 0)) {
            atoms.emplace_back(key, tag->value);
        }
    }
    return AddItunesFreeformAtoms(temp.Fd(), atoms, error);
}

ExpectedOutput ExpectedFrom(const AVCodecContext& encoder, int frameSize) {
    ExpectedOutput expected;
    expected.SampleRate = encoder.sample_rate;
    expected.FrameSize = frameSize;
    if (encoder.codec_id == AV_CODEC_ID_VORBIS) {
        // Vorbis frames are blocks of two sizes, the encoder's fixed input size says nothing of
        // them, and a decoder gives nothing for the first block's first half: a long block
        // (2048 samples at the rates used) is the codec's frame here.
        constexpr int kVorbisLongBlock = 2048;
        expected.FrameSize = std::max(frameSize, kVorbisLongBlock);
    }
    expected.InitialPadding = encoder.initial_padding;
    return expected;
}

// A 16-bit output's rounding and dither move its peak by less than this.
constexpr double kPeakTolerance = 0.01;
// Lowered by this much more than the excess, since the encoder's overshoot does not shrink
// exactly with the gain.
constexpr double kPeakMargin = 0.3;

} // namespace

bool Conversion::KeepUnderCeiling(std::optional<double> ceilingDb, float truePeak,
                                  std::string& error) {
    if (!ceilingDb || truePeak <= 0) {
        return true;
    }
    const double peakDb = 20 * std::log10(double(truePeak));
    const double excess = peakDb - *ceilingDb;
    if (excess <= kPeakTolerance) {
        return true;
    }
    if (m_peakCutDb > 0) {
        std::fprintf(m_progressOut,
                     "loudness: the encoded output still reaches %.2f dBTP, over the ceiling of "
                     "%.1f dBTP after the gain was lowered by %.2f dB\n",
                     peakDb, *ceilingDb, m_peakCutDb);
        std::fflush(m_progressOut);
        return true;
    }
    m_overCeiling = true;
    m_peakCutDb = excess + kPeakMargin;
    std::fprintf(m_progressOut,
                 "loudness: the encoded output reached %.2f dBTP, over the ceiling of %.1f "
                 "dBTP; encoding again with the gain lowered by %.2f dB\n",
                 peakDb, *ceilingDb, m_peakCutDb);
    std::fflush(m_progressOut);
    error = "the output went over the true-peak ceiling";
    return false;
}

Conversion::Conversion(const ConverterOptions& options, std::FILE* progressOut)
    : m_options(options), m_progressOut(progressOut) {}

Conversion::~Conversion() = default;

bool Conversion::Run(std::string& error) {
    // Each reason to try again arises at most once, so this ends.
    for (;;) {
        const bool wasOutOfRoom = m_partsOutOfRoom;
        const bool wasOverCeiling = m_overCeiling;
        if (Attempt(error)) {
            return true;
        }
        if (m_partsOutOfRoom == wasOutOfRoom && m_overCeiling == wasOverCeiling) {
            return false;
        }
        error.clear();
    }
}

bool Conversion::Attempt(std::string& error) {
    const OutputContainer* container = ContainerForPath(m_options.OutputPath);
    if (!container) {
        error = "the output file must end in " + SupportedExtensions();
        return false;
    }
    const AVCodec* codec = FindEncoder(*container, m_options, error);
    if (!codec || !CheckRequestedOptions(codec, *container, m_options, error) ||
        !TempOutputFile::CheckOutputName(m_options.OutputPath, error) ||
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
    std::unique_ptr<AudioEncoder> encoder = AudioEncoder::Open(*container, settings, error);
    if (!encoder) {
        return false;
    }
    encoder->StartsOutput();
    std::unique_ptr<OutputMuxer> muxer = OutputMuxer::Open(*container, *encoder->Codec(), error);
    if (!muxer) {
        return false;
    }
    encoder->SetPacketSink([&muxer](AVPacket& packet, std::string& sinkError) {
        return muxer->WritePacket(packet, sinkError);
    });

    // One for every attempt, so that the time shown never goes back.
    if (!m_progress) {
        m_progress =
            std::make_unique<ProgressReporter>(m_progressOut, encoder->Codec()->sample_rate);
    }
    ProgressReporter& progress = *m_progress;
    LoudnessMeasure measure;
    LoudnessGain gain;
    TagList levelTags;
    if (m_options.MeasuresLoudness()) {
        if (m_measure) {
            measure = *m_measure;
        } else if (!MeasureLoudness(m_options, input->Format()->duration,
                                    encoder->Codec()->ch_layout, encoder->Codec()->sample_rate,
                                    progress, kMeasuringShare, measure, error)) {
            return false;
        }
        m_measure = measure;
        if (m_options.LoudnessLufs) {
            gain = ChooseLoudnessGain(measure, *m_options.LoudnessLufs, m_options.TruePeakDb);
            if (m_peakCutDb > 0) {
                gain.GainDb -= m_peakCutDb;
                gain.LimitedByPeak = true;
            }
        }
        if (m_options.ReplayGain) {
            levelTags = LevelTags(WithGain(measure, gain.GainDb), container->LevelTags);
        }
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
    DictionaryPtr tags = CollectTags(input->Format(), input->AudioStream());
    if (!CarryLevelTags(tags, container->LevelTags, m_options.LoudnessLufs && gain.GainDb != 0,
                        m_options.ReplayGain, levelTags)) {
        error = "out of memory";
        return false;
    }
    // What lossy encoding adds to the peaks shows only once the output is decoded; a silent
    // input has no gain to lower.
    const std::optional<double> peakCeiling =
        m_options.LoudnessLufs && std::isfinite(measure.IntegratedLufs)
            ? std::optional<double>(m_options.TruePeakDb)
            : std::nullopt;
    std::unique_ptr<PacketVerifier> verifier;
    if (OutputVerificationEnabled() && container->ReadsBackAsWritten) {
        verifier = PacketVerifier::Start(*encoder->Codec(), peakCeiling, error);
        if (!verifier) {
            return false;
        }
        muxer->WatchPackets([&verifier](const AVPacket& packet) { return verifier->Add(packet); });
    }
    if (!muxer->Start(io->Context(), tags.get(), input->CoverStream(), error)) {
        return false;
    }

    // Both parts of a split apply the same gain as the conversion in one piece.
    const std::optional<double> level =
        m_options.LoudnessLufs ? std::optional<double>(std::pow(10.0, gain.GainDb / 20))
                               : std::nullopt;
    const SourceCompleteness completeness(m_options.InputPath, *input, m_options,
                                          encoder->Codec()->sample_rate, encoder->FrameSize());
    ExpectedOutput expected = ExpectedFrom(*encoder->Codec(), encoder->FrameSize());
    expected.PeakCeilingDb = peakCeiling;
    if (m_options.MeasuresLoudness()) {
        progress.Continue(int64_t(double(measure.Samples) * kMeasuringShare), 1 - kMeasuringShare);
    }
    // Encoded in two parts when that pays and they can start, else in one piece; either way
    // the output then goes through the one finishing step below.
    int64_t samples = 0;
    std::optional<SplitEncoding::Result> parts;
    const std::optional<SplitPlan> plan = SplitPlan::For(SplitFactsFor(
        *container, *input, *decoder->Context(), *encoder, m_options, m_partsOutOfRoom));
    if (plan) {
        // Null when the parts cannot start (no room for their working files): nothing of them
        // has been written, and the conversion goes on in one piece.
        if (std::unique_ptr<SplitEncoding> split = SplitEncoding::Open(
                *plan, m_options, *container, settings, *encoder->Codec(), level)) {
            // The parts' encoders make every packet from here on: the output's own encoder's
            // state (a few megabytes for some encoders) is freed.
            encoder.reset();
            parts = split->Run(*muxer, verifier.get(), progress, samples, error);
            // Their working files, inputs and encoders are of no more use.
            split.reset();
            if (*parts == SplitEncoding::Result::Failed) {
                // The parts' working files take about as much room again as the output: in
                // one piece it may still fit, and Run tries that once more.
                m_partsOutOfRoom = IsOutOfRoom(error);
                return false;
            }
        }
    }
    if (!parts && !EncodeInOnePiece(*input, *decoder, *encoder, *muxer, level, settings.DitherBits,
                                    progress, samples, error)) {
        return false;
    }

    expected.EncodedSamples = samples;
    // A start at or past the end of the audio leaves nothing to write: that is the reason, not
    // an output that then fails its check. (A length known beforehand refuses it sooner.)
    if (samples == 0 && m_options.StartSeconds > 0) {
        error = "the start time lies past the end of the source";
        return false;
    }
    float truePeak = 0;
    if (!completeness.Check(samples, error) || (encoder && !encoder->Drain(error)) ||
        !muxer->Finish(error) ||
        !AddFreeformTags(*container, *temp, *muxer, expected, tags.get(), error) ||
        !CheckFinishedOutput(*temp, m_options.OutputPath, expected, verifier.get(), truePeak,
                             error) ||
        !KeepUnderCeiling(peakCeiling, truePeak, error) ||
        !temp->Commit(m_options.RecordDigest, m_options.SourceState, error)) {
        return false;
    }
    if (const std::optional<int> moved = temp->MovedTo()) {
        std::fprintf(m_progressOut, "%s%d\n", kMovedOutputMarker, *moved);
    }
    if (m_options.MeasuresLoudness()) {
        ReportLoudness(m_progressOut, measure, gain, m_options, levelTags);
    }
    if (parts && plan->Forced) {
        std::fputs(*parts == SplitEncoding::Result::Joined
                       ? "split: two parts joined\n"
                       : "split: no join, the first part ran to the end\n",
                   m_progressOut);
    }
    progress.Finish(samples, muxer->BytesWritten());
    return true;
}

bool Conversion::EncodeInOnePiece(MediaInput& input, AudioDecoder& decoder, AudioEncoder& encoder,
                                  OutputMuxer& muxer, std::optional<double> level, int ditherBits,
                                  ProgressReporter& progress, int64_t& samples,
                                  std::string& error) {
    const AVCodecContext* output = encoder.Codec();
    AudioResampler resampler(output->ch_layout, output->sample_fmt, output->sample_rate);
    if (level) {
        resampler.SetLevel(*level);
    }
    resampler.SetDither(ditherBits);
    SampleAssembler assembler(output->ch_layout, output->sample_fmt, output->sample_rate,
                              encoder.FrameSize());
    FrameQueue queue(kQueueBatches);
    AudioProducer producer(input, decoder, resampler, queue,
                           {m_options.StartSeconds, m_options.DurationSeconds},
                           output->sample_rate);
    const bool encoded = EncodeProduced(
        producer, queue, assembler, encoder,
        [&] {
            progress.Update(assembler.SamplesOut(), muxer.BytesWritten());
            return true;
        },
        error);
    samples = assembler.SamplesOut();
    return encoded;
}

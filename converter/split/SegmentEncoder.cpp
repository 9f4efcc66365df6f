/*
 * Builds one part's chain and runs it: a file reader and decoder feed an AudioProducer, which
 * resamples into a short FrameQueue, and Run drives EncodeProduced, which cuts the audio into
 * frames of the encoder's size and encodes them. Each packet passes through the sink that Open
 * sets. It is counted in bytes and shown to the watcher, then either sent early or appended to the
 * PacketSpool; those stamped in the keep window are also copied into m_kept under their packet
 * number. WatchPackets and SendEarly must come before Run, and SendTo swaps the sink between
 * batches. Write reads the spool back, giving kept bytes in place of the spooled ones.
 */
#include "converter/split/SegmentEncoder.h"

#include "converter/encode/AudioEncoder.h"
#include "converter/encode/AudioResampler.h"
#include "converter/encode/EncodeLoop.h"
#include "converter/encode/FrameQueue.h"
#include "converter/encode/SampleAssembler.h"
#include "converter/input/AudioDecoder.h"
#include "converter/input/MediaInput.h"
#include "converter/split/PacketSpool.h"

#include <algorithm>
#include <utility>

namespace {
// Fewer than a whole conversion holds: two parts run at once, and each of their encoders
// is the slower side, so a short queue keeps it fed all the same.
constexpr size_t kQueueBatches = 3;
} // namespace

// On any failure the half-built part is destroyed and null returned; only the spool's failure
// fills error here, the other openers fill it themselves.
std::unique_ptr<SegmentEncoder> SegmentEncoder::Open(const Setup& setup, std::string& error) {
    std::unique_ptr<SegmentEncoder> segment(new SegmentEncoder());
    segment->m_input = MediaInput::OpenFile(setup.InputPath, error);
    if (!segment->m_input) {
        return nullptr;
    }
    segment->m_decoder = AudioDecoder::Open(segment->m_input->AudioStream(), error);
    if (!segment->m_decoder) {
        return nullptr;
    }
    segment->m_encoder = AudioEncoder::Open(*setup.Container, setup.Settings, error);
    if (!segment->m_encoder) {
        return nullptr;
    }
    // Set before the first packet can be made.
    if (setup.StartsOutput) {
        segment->m_encoder->StartsOutput();
    }
    segment->m_spool = PacketSpool::Create(setup.SpoolFolder);
    if (!segment->m_spool) {
        error = "the output folder cannot hold a working file";
        return nullptr;
    }
    segment->m_keepFrom = setup.KeepFrom;
    segment->m_keepTo = setup.KeepTo;
    // The sink is held by m_encoder, a member of this part, so the raw pointer stays valid for as
    // long as the sink can be called; returning the unique_ptr moves only the pointer, not the
    // object.
    SegmentEncoder* self = segment.get();
    segment->m_encoder->SetPacketSink([self](AVPacket& packet, std::string& sinkError) {
        // Counted before the watcher runs, so a packet whose watch fails still counts in
        // BytesEncoded.
        self->m_bytes += packet.size;
        if (self->m_watch && !self->m_watch(packet)) {
            sinkError = "out of memory";
            return false;
        }
        // Early sending stops for good once one packet has been spooled, so packet numbers stay
        // contiguous. For example, with 5 packets sent early, they are numbered 0 to 4 and the
        // first spooled packet is number 5.
        if (self->m_early && packet.pts < self->m_keepFrom && self->m_spool->Count() == 0) {
            ++self->m_sentEarly;
            return self->m_early(packet, sinkError);
        }
        if (packet.pts >= self->m_keepFrom && packet.pts < self->m_keepTo) {
            // The number is the one Write will reach it under: packets sent early plus those
            // already spooled, taken before this append.
            self->m_kept.Add(self->m_sentEarly + self->m_spool->Count(), packet);
        } else if (packet.pts >= self->m_keepTo) {
            // The first packet at or past KeepTo proves no later packet falls in the window, since
            // stamps rise.
            self->m_keptAll = true;
        }
        // Kept packets are spooled as well; the kept copy only replaces the spooled bytes on
        // Write.
        return self->m_spool->Append(packet, sinkError);
    });
    const AVCodecContext* output = segment->m_encoder->Codec();
    // The resampler and assembler take the encoder's layout, format, rate and frame size, so the
    // frames fit the encoder as they are.
    segment->m_resampler = std::make_unique<AudioResampler>(output->ch_layout, output->sample_fmt,
                                                            output->sample_rate);
    if (setup.Level) {
        segment->m_resampler->SetLevel(*setup.Level);
    }
    segment->m_resampler->SetDither(setup.Settings.DitherBits);
    segment->m_assembler =
        std::make_unique<SampleAssembler>(output->ch_layout, output->sample_fmt,
                                          output->sample_rate, segment->m_encoder->FrameSize());
    segment->m_queue = std::make_unique<FrameQueue>(kQueueBatches);
    segment->m_producer = std::make_unique<AudioProducer>(*segment->m_input, *segment->m_decoder,
                                                          *segment->m_resampler, *segment->m_queue,
                                                          setup.Window, output->sample_rate);
    return segment;
}

SegmentEncoder::~SegmentEncoder() = default;

const AVCodecContext* SegmentEncoder::Codec() const {
    return m_encoder->Codec();
}

// Counts only packets sent early or spooled; after SendTo, packets go straight to the new sink and
// are not counted here.
int64_t SegmentEncoder::PacketsMade() const {
    return m_sentEarly + m_spool->Count();
}

void SegmentEncoder::WatchPackets(std::function<bool(const AVPacket&)> watch) {
    m_watch = std::move(watch);
}

void SegmentEncoder::SendEarly(std::function<bool(AVPacket&, std::string&)> sink) {
    m_early = std::move(sink);
}

std::shared_ptr<const KeptPackets> SegmentEncoder::TakeKept() {
    // Leaves m_kept empty, so a later Write finds no kept packet and gives the spooled bytes.
    return std::make_shared<const KeptPackets>(std::exchange(m_kept, {}));
}

bool SegmentEncoder::Write(int64_t from, int64_t to, int64_t shift,
                           const std::function<bool(AVPacket&, std::string&)>& sink,
                           std::string& error) const {
    PacketPtr packet = MakePacket();
    if (!packet) {
        error = "out of memory";
        return false;
    }
    PacketSpool::Reader spooled = m_spool->Read();
    // The spool's first packet is number m_sentEarly and the reader only goes forward, so packets
    // before from are read and dropped. For example, with from 10 and 4 sent early, spooled
    // packets 4 to 9 are skipped.
    for (int64_t index = m_sentEarly; index < to; ++index) {
        if (!spooled.Next(*packet, error)) {
            // Running out with no error is an end only when the range is open-ended; a bounded
            // range that ends early is a failure.
            if (error.empty() && to == INT64_MAX) {
                return true;
            }
            error = error.empty() ? "a part of the output is short" : error;
            return false;
        }
        if (index < from) {
            continue;
        }
        if (const std::vector<uint8_t>* kept = m_kept.Packet(index)) {
            // The packet is resized to the kept bytes before the copy, which a join may have made
            // longer or shorter.
            const int grow = int(kept->size()) - packet->size;
            if (grow > 0 && av_grow_packet(packet.get(), grow) < 0) {
                error = "out of memory";
                return false;
            }
            if (grow < 0) {
                av_shrink_packet(packet.get(), int(kept->size()));
            }
            std::copy(kept->begin(), kept->end(), packet->data);
        }
        packet->pts += shift;
        // The decode stamp is made equal to the shifted presentation stamp.
        packet->dts = packet->pts;
        if (!sink(*packet, error)) {
            return false;
        }
    }
    return true;
}

bool SegmentEncoder::SendTo(const std::function<bool(AVPacket&, std::string&)>& sink,
                            std::string& error) {
    // The spool is flushed first so that its reader sees every packet appended so far, which are
    // then written unshifted. Only after that does the sink change, and later packets skip the
    // watcher, early sending, keeping and the spool.
    if (!m_spool->Flush(error) || !Write(m_sentEarly, INT64_MAX, 0, sink, error)) {
        return false;
    }
    m_encoder->SetPacketSink([this, sink](AVPacket& packet, std::string& sinkError) {
        m_bytes += packet.size;
        return sink(packet, sinkError);
    });
    return true;
}

bool SegmentEncoder::Run(const std::function<bool()>& afterBatch, std::string& error) {
    bool stopped = false;
    const bool encoded = EncodeProduced(
        *m_producer, *m_queue, *m_assembler, *m_encoder,
        [this, &afterBatch, &stopped] {
            // Updated before afterBatch runs, so the progress it reports counts this batch.
            m_samples = m_assembler->SamplesOut();
            stopped = !afterBatch();
            return !stopped;
        },
        error);
    // Write reads the spool from here on, through readers of its own.
    const bool done = encoded && (stopped || m_encoder->Drain(error)) && m_spool->Flush(error);
    m_samples = m_assembler->SamplesOut();
    // Set whatever the outcome, so TakeKept and the caller's join search can end even when the
    // keep window was never passed.
    m_keptAll = true;
    return done;
}

void SegmentEncoder::Abort() {
    m_queue->Abort();
}

#pragma once

#include "AudioProducer.h"
#include "EncoderChoice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioDecoder;
class AudioEncoder;
class AudioResampler;
class FrameQueue;
class MediaInput;
class PacketSpool;
class SampleAssembler;
struct OutputContainer;

// Encodes one stretch of the input apart from the rest, with a reader, decoder, resampler
// and encoder of its own, and spools the packets, so that two stretches of one file can be
// encoded on two cores at once and joined afterwards.
class SegmentEncoder {
public:
    struct Setup {
        std::string InputPath;
        std::string SpoolFolder;
        const OutputContainer* Container = nullptr;
        EncoderSettings Settings;
        AudioProducer::Window Window;
        // The packets also kept in memory, with their time stamps: only those stamped in
        // [KeepFrom, KeepTo) samples from the start of the stretch, around where a join may
        // fall, so that memory does not grow with the input.
        int64_t KeepFrom = 0;
        int64_t KeepTo = 0;
    };
    static std::unique_ptr<SegmentEncoder> Open(const Setup& setup, std::string& error);
    ~SegmentEncoder();

    // Encodes the whole stretch; afterBatch runs now and then on the calling thread, and
    // ends the encoding there (successfully, without the encoder's last packets) by
    // returning false.
    bool Run(const std::function<bool()>& afterBatch, std::string& error);
    // From another thread: ends Run soon.
    void Abort();
    // Every packet to keep has been made (or Run has ended): from then on the kept packets
    // and their time stamps can be read from another thread.
    bool KeptAll() const { return m_keptAll.load(std::memory_order_acquire); }

    const AVCodecContext* Codec() const;
    int64_t SamplesEncoded() const { return m_samples.load(); }
    int64_t BytesEncoded() const { return m_bytes.load(); }
    PacketSpool& Spool() { return *m_spool; }
    // Packet number index when it was kept, else null; a join may change its bytes (and
    // size), which Write then gives in place of the spooled ones.
    std::vector<uint8_t>* KeptPacket(int64_t index);
    // The time stamp of a kept packet, in samples from the start of the stretch.
    std::optional<int64_t> PacketPts(int64_t index) const;
    // The number of the kept packet stamped pts, if any.
    std::optional<int64_t> KeptPacketAt(int64_t pts) const;
    // The numbers of the kept packets: [FirstKept(), FirstKept() + KeptCount()).
    int64_t FirstKept() const { return m_firstKept; }
    int64_t KeptCount() const { return int64_t(m_kept.size()); }
    // From the calling thread of Run, between batches: the packets spooled so far, then
    // every packet made from now on, go to sink instead of the spool (for a part that has
    // become the whole output).
    bool SendTo(const std::function<bool(AVPacket&, std::string&)>& sink, std::string& error);
    // Writes packets [from, to) through sink, time stamps moved by shift samples.
    bool Write(int64_t from, int64_t to, int64_t shift,
               const std::function<bool(AVPacket&, std::string&)>& sink, std::string& error);

private:
    SegmentEncoder() = default;

    std::unique_ptr<MediaInput> m_input;
    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<AudioEncoder> m_encoder;
    std::unique_ptr<AudioResampler> m_resampler;
    std::unique_ptr<SampleAssembler> m_assembler;
    std::unique_ptr<FrameQueue> m_queue;
    std::unique_ptr<AudioProducer> m_producer;
    std::unique_ptr<PacketSpool> m_spool;
    int64_t m_keepFrom = 0;
    int64_t m_keepTo = 0;
    int64_t m_firstKept = 0;
    std::atomic<bool> m_keptAll{false};
    std::vector<std::vector<uint8_t>> m_kept;
    std::vector<int64_t> m_pts;
    std::atomic<int64_t> m_samples{0};
    std::atomic<int64_t> m_bytes{0};
};

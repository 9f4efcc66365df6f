#pragma once

#include "converter/encode/AudioProducer.h"
#include "converter/encode/EncoderChoice.h"
#include "converter/split/KeptPackets.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
// encoded on two cores at once and joined afterwards. While it runs, only SamplesEncoded,
// BytesEncoded and Abort may be used from another thread than the one that runs it.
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
        // The linear gain of a normalised conversion; none leaves the level alone.
        std::optional<double> Level;
        // The stretch starts the output (see AudioEncoder::StartsOutput).
        bool StartsOutput = false;
    };
    static std::unique_ptr<SegmentEncoder> Open(const Setup& setup, std::string& error);
    ~SegmentEncoder();

    // Encodes the whole stretch; afterBatch runs now and then on the calling thread, and
    // ends the encoding there (successfully, without the encoder's last packets) by
    // returning false.
    bool Run(const std::function<bool()>& afterBatch, std::string& error);
    // From another thread: ends Run soon.
    void Abort();

    const AVCodecContext* Codec() const;
    int64_t SamplesEncoded() const { return m_samples.load(); }
    int64_t BytesEncoded() const { return m_bytes.load(); }
    // Once Run has ended: how many packets it made, numbered from 0.
    int64_t PacketsMade() const;
    // Before Run: every packet is shown to watch as it is made, on the thread that runs this
    // part; watch returns false when out of memory.
    void WatchPackets(std::function<bool(const AVPacket&)> watch);
    // Before Run: the packets made before those to keep, which no join changes, go to sink as
    // they are made rather than to the spool (for the first part, whose first packets are
    // the output's). They are not written again.
    void SendEarly(std::function<bool(AVPacket&, std::string&)> sink);
    // How many packets went to that sink: the first that Write and SendTo can give.
    int64_t SentEarly() const { return m_sentEarly; }
    // The packets kept so far, numbered as spooled; a join may change their bytes (and
    // size), which Write then gives in place of the spooled ones.
    KeptPackets& Kept() { return m_kept; }
    // Every packet to keep has been made (or Run has ended).
    bool KeptAll() const { return m_keptAll; }
    // Once KeptAll: the kept packets leave the part, as they are, for a value another thread
    // may read while this part goes on (Write then gives the spooled bytes, the same ones).
    std::shared_ptr<const KeptPackets> TakeKept();
    // Between batches: the packets spooled so far, then every packet made from now on, go
    // to sink instead of the spool (for a part that has become the whole output).
    bool SendTo(const std::function<bool(AVPacket&, std::string&)>& sink, std::string& error);
    // Once Run has ended (or from SendTo): writes packets [from, to) through sink, time stamps
    // moved by shift samples, leaving out those sent early. Several threads may write one part
    // at once.
    bool Write(int64_t from, int64_t to, int64_t shift,
               const std::function<bool(AVPacket&, std::string&)>& sink, std::string& error) const;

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
    KeptPackets m_kept;
    bool m_keptAll = false;
    std::function<bool(const AVPacket&)> m_watch;
    std::function<bool(AVPacket&, std::string&)> m_early;
    int64_t m_sentEarly = 0;
    // Read by the other part's thread for the progress of both.
    std::atomic<int64_t> m_samples{0};
    std::atomic<int64_t> m_bytes{0};
};

#pragma once

#include "converter/input/AudioDecoder.h"
#include "converter/input/AvHandles.h"
#include "converter/verify/DecodedPeak.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Decodes the packets handed to it, in order, on a thread of its own, so that where a core
// is free the decoding adds nothing to the wall time of whoever makes them. Counts what they
// decode to and remembers where decoding failed; with positions kept, also how many samples
// came out before each packet, so that a count can later start at any of them.
class PacketDecoding {
public:
    // A failed packet ends the decoding unless positions are kept: a decoding that starts in
    // the middle of a stream may fail on its first packets and still decode the rest.
    // With a ceiling, the decoded audio's true peak is measured against it (DecodedPeak).
    static std::unique_ptr<PacketDecoding> Start(const AVCodecParameters& parameters,
                                                 AVRational timeBase, bool keepPositions,
                                                 std::optional<double> peakCeilingDb,
                                                 std::string& error);
    ~PacketDecoding();
    PacketDecoding(const PacketDecoding&) = delete;
    PacketDecoding& operator=(const PacketDecoding&) = delete;

    // Every packet, empty ones too, which are numbered but not decoded; waits while the
    // decoding is far behind. False when out of memory.
    bool Add(const AVPacket& packet);
    // Waits until every packet added has been decoded, then drains the decoder if asked.
    // Only the getters below may be used afterwards.
    void Finish(bool drain);

    int64_t Packets() const { return m_packets; }
    int64_t Samples() const { return m_samples; }
    // The library's code for the last failure, or 0, and the number of the packet it came
    // from (Packets() for the drain).
    int Error() const { return m_error; }
    int64_t ErrorAt() const { return m_errorAt; }
    // With positions kept: the samples decoded before packet index (0 <= index <= Packets()).
    int64_t SamplesBefore(int64_t index) const;
    int SampleRate() const { return m_decoder->Context()->sample_rate; }
    // With a ceiling: the linear true peak of what was decoded, with positions kept from packet
    // index on (give or take the few frames the oversampling holds back), else of all of it.
    float PeakFrom(int64_t index) const;

private:
    PacketDecoding() = default;
    void Decode(const std::stop_token& stop);

    std::unique_ptr<AudioDecoder> m_decoder;
    bool m_keepPositions = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PacketPtr> m_queue;
    bool m_closed = false;
    bool m_drains = false;
    // Owned by the decoding thread until Finish has joined it.
    int64_t m_packets = 0;
    int64_t m_samples = 0;
    int m_error = 0;
    int64_t m_errorAt = 0;
    std::vector<int64_t> m_samplesBefore;
    std::unique_ptr<DecodedPeak> m_peak;
    // With positions kept, the peak found while each packet was decoded, the drain's last.
    std::vector<float> m_peakAt;
    float m_peakAll = 0;
    std::jthread m_thread;
};

#pragma once

#include "converter/input/AvHandles.h"
#include "converter/verify/OutputVerifier.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PacketDecoding;

// Checks an output while it is being written, for containers that give back on reading
// exactly the packets they were handed. Every packet the muxer is handed is decoded on a
// thread of its own (PacketDecoding), and goes into a digest of the packets in their order.
// Once the file is finished, Confirm reads it back through its own demuxer, without decoding,
// and requires the same number of packets with the same digest: the file on disk then holds
// exactly the packets that decoded. The digest keeps memory flat however long the output is.
//
// The later packets of a split output are made apart, and reach the muxer only once all of
// them are made: those are decoded as they are made instead (AddApart), and the muxer's
// decoding stops shortly after where they join the output (JoinApart).
class PacketVerifier {
public:
    // How many packets a decoder is given before those whose decoding is counted, when it
    // starts in the middle of a stream: far more than any of these formats carries over from
    // packet to packet (an MP3 frame reaches back at most 511 bytes, a WMA, Vorbis or AAC
    // packet at most one packet, the others none), so that by then its decoding of each packet
    // is what one decoding from the start of the output would make of it.
    static constexpr int64_t kLeadIn = 64;

    // encoder is the opened encoder whose packets (or those of one opened with the same
    // settings) will be handed to Add and AddApart.
    // With a ceiling, the decoding also measures the output's true peak (TruePeak).
    static std::unique_ptr<PacketVerifier>
    Start(const AVCodecContext& encoder, std::optional<double> peakCeilingDb, std::string& error);
    ~PacketVerifier();
    PacketVerifier(const PacketVerifier&) = delete;
    PacketVerifier& operator=(const PacketVerifier&) = delete;

    // Called with each packet before the muxer writes it; false when out of memory.
    bool Add(const AVPacket& packet);

    // From the one thread that makes them, every packet of a run made apart from the output,
    // from the run's first, as they are made; false when out of memory. Until JoinApart, none
    // of them counts.
    bool AddApart(const AVPacket& packet);
    // Once the run's packets are all added (its thread joined), and before the muxer is handed
    // packet number `writtenAt` (counting from 0): the run's packet `runIndex` is written as
    // that one, and the run's later packets follow it to the end of the output. The run must
    // hold at least kLeadIn packets from runIndex on; Confirm fails when the packets written
    // are not the run's.
    void JoinApart(int64_t writtenAt, int64_t runIndex);
    // The run will not be joined: its decoding stops.
    void DropApart();

    // After the muxer has finished: waits for the decoding, then reads the file back. fd is
    // the output file, readable, which is left open; pathHint only names the format.
    bool Confirm(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                 std::string& error);
    // Once confirmed, with a ceiling: the linear true peak of the output's audio (see
    // DecodedPeak::TakePeak).
    float TruePeak() const { return m_truePeak; }

private:
    struct Digest {
        uint64_t Packets = 0;
        uint64_t Value = 0;
        // The packet's own hash, which Mix takes.
        static size_t HashOf(const AVPacket& packet);
        void Mix(size_t hash, int size);
        void Add(const AVPacket& packet) { Mix(HashOf(packet), packet.size); }
        bool operator==(const Digest&) const = default;
    };

    PacketVerifier() = default;
    bool ReadBack(int fd, const std::string& pathHint, std::string& error) const;
    // Where the run made apart is joined: its part of the count, or false with the reason.
    bool CountApart(int64_t& samples, std::string& error) const;

    CodecParametersPtr m_parameters;
    AVRational m_timeBase{};
    std::optional<double> m_peakCeilingDb;
    float m_truePeak = 0;
    std::unique_ptr<PacketDecoding> m_decoding;
    Digest m_written;
    // Every packet added so far, the empty ones too.
    int64_t m_added = 0;

    std::unique_ptr<PacketDecoding> m_apart;
    // The hash and size of each packet of the run, in order (on the run's thread until it is
    // joined).
    std::vector<std::pair<size_t, int>> m_apartHashes;
    // Set by JoinApart: the written packets from writtenAt on, and where the run joins.
    bool m_joined = false;
    int64_t m_writtenAt = INT64_MAX;
    int64_t m_runIndex = 0;
    Digest m_writtenFromJoin;
};

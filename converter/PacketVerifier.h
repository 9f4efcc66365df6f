#pragma once

#include "AudioDecoder.h"
#include "AvHandles.h"
#include "OutputVerifier.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Checks an output while it is being written, for containers that give back on reading
// exactly the packets they were handed. Every packet the muxer is handed is decoded on a
// thread of its own, so that where a core is free the decoding adds nothing to the wall
// time, and goes into a digest of the packets in their order. Once the file is finished,
// Confirm reads it back through its own demuxer, without decoding, and requires the same
// number of packets with the same digest: the file on disk then holds exactly the packets that
// decoded. The digest keeps memory flat however long the output is.
class PacketVerifier {
public:
    // encoder is the opened encoder whose packets (or those of one opened with the same
    // settings) will be handed to Add.
    static std::unique_ptr<PacketVerifier> Start(const AVCodecContext& encoder, std::string& error);
    ~PacketVerifier();
    PacketVerifier(const PacketVerifier&) = delete;
    PacketVerifier& operator=(const PacketVerifier&) = delete;

    // Called with each packet before the muxer writes it; false when out of memory.
    bool Add(const AVPacket& packet);
    // After the muxer has finished: waits for the decoding, then reads the file back. fd is
    // the output file, readable, which is left open; pathHint only names the format.
    bool Confirm(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                 std::string& error);

private:
    struct Digest {
        uint64_t Packets = 0;
        uint64_t Value = 0;
        void Add(const AVPacket& packet);
        bool operator==(const Digest&) const = default;
    };

    PacketVerifier() = default;
    void Decode(const std::stop_token& stop);
    // Waits for the decoding thread to take everything; its first error, or 0.
    int FinishDecoding();
    bool ReadBack(int fd, const std::string& pathHint, std::string& error) const;

    std::unique_ptr<AudioDecoder> m_decoder;
    Digest m_written;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PacketPtr> m_queue;
    bool m_closed = false;
    // Owned by the decoding thread until it has finished.
    int64_t m_decodedSamples = 0;
    int m_decodeError = 0;
    std::jthread m_thread;
};

#pragma once

#include "AudioDecoder.h"
#include "AvHandles.h"
#include "OutputVerifier.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
    using PacketSink = std::function<bool(AVPacket&, std::string&)>;
    // Hands packets, in order, to a sink; false when they cannot be read (with the reason) or
    // when the sink returns false.
    using PacketSource = std::function<bool(const PacketSink&, std::string&)>;

    // How many packets a decoder is given before those whose decoding is counted, when it
    // starts in the middle of a stream: far more than any of these formats carries over from
    // packet to packet (an MP3 frame reaches back at most 511 bytes, a WMA, Vorbis or AAC
    // packet at most one packet, the others none), so that by then its decoding of each packet
    // is what one decoding from the start would make of it.
    static constexpr int64_t kLeadIn = 64;

    // encoder is the opened encoder whose packets (or those of one opened with the same
    // settings) will be handed to Add.
    static std::unique_ptr<PacketVerifier> Start(const AVCodecContext& encoder, std::string& error);
    ~PacketVerifier();
    PacketVerifier(const PacketVerifier&) = delete;
    PacketVerifier& operator=(const PacketVerifier&) = delete;

    // Called with each packet before the muxer writes it; false when out of memory.
    bool Add(const AVPacket& packet);

    // For packets that reach the muxer faster than one thread decodes them (the parts of a
    // split, written once both are made): the decoding is shared between two threads. This
    // verifier's own decodes the packets written before number `share` (counting from 0),
    // and DecodeRest, meanwhile, those from `share` on. Called before packet share - kLeadIn
    // is added.
    void LeaveRestFrom(int64_t share);
    // On the caller's thread, while the packets are added: decodes what rest hands over, which
    // must be the packets written from number share - kLeadIn on, as they are written, to the
    // end (Confirm fails when they are not). Ends early when stop is requested, leaving Confirm
    // to fail.
    void DecodeRest(const PacketSource& rest, const std::stop_token& stop);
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
    // A decoder for the encoder's packets; null with the reason in error.
    std::unique_ptr<AudioDecoder> OpenDecoder(std::string& error) const;
    void Decode(const std::stop_token& stop);
    // Waits for the decoding thread to take everything; its first error, or 0.
    int FinishDecoding();
    bool ReadBack(int fd, const std::string& pathHint, std::string& error) const;

    CodecParametersPtr m_parameters;
    AVRational m_timeBase{};
    std::unique_ptr<AudioDecoder> m_decoder;
    Digest m_written;
    // Every packet added so far, the empty ones too, and the first of those left to
    // DecodeRest (on the adding thread).
    int64_t m_added = 0;
    int64_t m_share = INT64_MAX;
    // The packets written from share - kLeadIn on, which DecodeRest must have been handed.
    Digest m_writtenForRest;

    // Left is set by LeaveRestFrom; the rest by DecodeRest, read by Confirm once the thread
    // that ran it has been joined.
    struct Rest {
        bool Left = false;
        bool Decoded = false;
        int64_t Samples = 0;
        int DecodeError = 0;
        Digest Handed;
        std::string ReadError;
    } m_rest;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PacketPtr> m_queue;
    bool m_closed = false;
    // The decoder is drained at the end unless DecodeRest decodes the end.
    bool m_drains = true;
    // Owned by the decoding thread until it has finished.
    int64_t m_decodedSamples = 0;
    int m_decodeError = 0;
    std::jthread m_thread;
};

#include "PacketVerifier.h"

#include "AvError.h"
#include "EncodeLoop.h"
#include "MediaInput.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace {

// Enough packets for the muxing side never to wait on a decoder that keeps up, few enough
// that a slower one holds only a second or two of audio.
constexpr size_t kQueueCapacity = 256;
// The decoding thread is woken for this many packets at a time, not for each: a wake-up per
// packet cost more than decoding the packet for some formats.
constexpr size_t kBatch = 32;

} // namespace

void PacketVerifier::Digest::Add(const AVPacket& packet) {
    // The library's string hash is fast and good enough for telling packets apart within one
    // run; the digest is never stored. Mixed in order, so that swapped packets differ too.
    constexpr uint64_t kPrime = 1099511628211ULL;
    const size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(packet.data), size_t(packet.size)));
    Value = (Value ^ hash) * kPrime;
    Value = (Value ^ uint64_t(packet.size)) * kPrime;
    ++Packets;
}

std::unique_ptr<PacketVerifier> PacketVerifier::Start(const AVCodecContext& encoder,
                                                      std::string& error) {
    std::unique_ptr<PacketVerifier> verifier(new PacketVerifier());
    verifier->m_parameters.reset(avcodec_parameters_alloc());
    if (!verifier->m_parameters ||
        avcodec_parameters_from_context(verifier->m_parameters.get(), &encoder) < 0) {
        error = "out of memory";
        return nullptr;
    }
    verifier->m_timeBase = encoder.time_base;
    verifier->m_decoder = verifier->OpenDecoder(error);
    if (!verifier->m_decoder) {
        return nullptr;
    }
    verifier->m_thread = StartWithoutStopSignals(
        [raw = verifier.get()](const std::stop_token& stop) { raw->Decode(stop); },
        "Converter-chk");
    return verifier;
}

std::unique_ptr<AudioDecoder> PacketVerifier::OpenDecoder(std::string& error) const {
    std::string reason;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Open(*m_parameters, m_timeBase, reason);
    if (!decoder) {
        error = kVerificationFailed + reason;
    }
    return decoder;
}

PacketVerifier::~PacketVerifier() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
    }
    m_thread.request_stop();
    m_changed.notify_all();
}

bool PacketVerifier::Add(const AVPacket& packet) {
    const int64_t number = m_added++;
    // An empty packet only carries side data for the muxer (FLAC's final stream info): there
    // is nothing in it to decode, and nothing of it is read back as a packet.
    if (packet.size == 0) {
        return true;
    }
    m_written.Add(packet);
    if (number >= m_share - kLeadIn) {
        m_writtenForRest.Add(packet);
    }
    if (number >= m_share) {
        return true;
    }
    // A copy of its own rather than a reference: with a shared buffer, only the library's
    // reference count would order the muxer's reading before this thread's freeing, out of
    // sight of the thread checker. The copy costs a few milliseconds a file.
    PacketPtr copy(av_packet_alloc());
    if (!copy || av_new_packet(copy.get(), packet.size) < 0 ||
        av_packet_copy_props(copy.get(), &packet) < 0) {
        return false;
    }
    std::memcpy(copy->data, packet.data, size_t(packet.size));
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kQueueCapacity || m_closed; });
    m_queue.push_back(std::move(copy));
    const bool batchReady = m_queue.size() == kBatch;
    lock.unlock();
    if (batchReady) {
        m_changed.notify_all();
    }
    return true;
}

void PacketVerifier::Decode(const std::stop_token& stop) {
    const FramePtr frame = MakeFrame();
    if (!frame) {
        m_decodeError = AVERROR(ENOMEM);
    }
    std::deque<PacketPtr> taken;
    bool drains = true;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_queue.size() >= kBatch || m_closed || stop.stop_requested();
            });
            drains = m_drains;
            if (m_queue.empty()) {
                break;
            }
            taken.swap(m_queue);
        }
        // The muxing side may be waiting for room.
        m_changed.notify_all();
        for (PacketPtr& packet : taken) {
            // After a failure the rest is only taken off the queue: the output has failed.
            if (m_decodeError == 0) {
                DecodeCounting(*m_decoder, *frame, packet.get(), m_decodedSamples, m_decodeError);
            }
            packet.reset();
        }
        taken.clear();
    }
    // What the decoder still holds comes out after the packets DecodeRest decodes instead,
    // where its own decoder counts it.
    if (m_decodeError == 0 && drains && !stop.stop_requested()) {
        DecodeCounting(*m_decoder, *frame, nullptr, m_decodedSamples, m_decodeError);
    }
}

void PacketVerifier::LeaveRestFrom(int64_t share) {
    m_share = share;
    m_rest.Left = true;
    {
        const std::lock_guard lock(m_mutex);
        m_drains = false;
    }
}

void PacketVerifier::DecodeRest(const PacketSource& rest, const std::stop_token& stop) {
    const std::unique_ptr<AudioDecoder> decoder = OpenDecoder(m_rest.ReadError);
    const FramePtr frame = MakeFrame();
    if (!decoder || !frame) {
        m_rest.ReadError = decoder ? "out of memory" : m_rest.ReadError;
        return;
    }
    int64_t index = 0;
    const bool read = rest(
        [&](AVPacket& packet, std::string& error) {
            if (stop.stop_requested()) {
                error = kVerificationFailed + "it was not decoded to the end";
                return false;
            }
            const bool counted = index++ >= kLeadIn;
            if (packet.size == 0) {
                return true;
            }
            m_rest.Handed.Add(packet);
            // The lead-in only brings the decoder to where its packets leave it; whether they
            // decode, and what they decode to, this verifier's own thread finds out.
            int64_t leadInSamples = 0;
            int leadInError = 0;
            if (!DecodeCounting(*decoder, *frame, &packet, counted ? m_rest.Samples : leadInSamples,
                                counted ? m_rest.DecodeError : leadInError) &&
                counted) {
                error = kVerificationFailed + "a packet does not decode (" +
                        AvErrorText(m_rest.DecodeError) + ")";
                return false;
            }
            return true;
        },
        m_rest.ReadError);
    if (!read) {
        return;
    }
    if (index < kLeadIn) {
        m_rest.ReadError = kVerificationFailed + "the packets to decode apart are too few";
        return;
    }
    if (DecodeCounting(*decoder, *frame, nullptr, m_rest.Samples, m_rest.DecodeError)) {
        m_rest.Decoded = true;
    }
}

int PacketVerifier::FinishDecoding() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_decodeError;
}

bool PacketVerifier::Confirm(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                             std::string& error) {
    int failure = FinishDecoding();
    if (failure == 0 && m_rest.Left && !m_rest.Decoded) {
        if (m_rest.DecodeError == 0) {
            error = m_rest.ReadError.empty()
                        ? kVerificationFailed + "the rest of its packets was not decoded"
                        : m_rest.ReadError;
            return false;
        }
        failure = m_rest.DecodeError;
    }
    if (failure != 0) {
        error = kVerificationFailed + "a packet does not decode (" + AvErrorText(failure) + ")";
        return false;
    }
    if (m_rest.Left && !(m_rest.Handed == m_writtenForRest)) {
        error = kVerificationFailed + "the packets decoded apart are not the ones written";
        return false;
    }
    return CheckDecodedLength(m_decodedSamples + m_rest.Samples, m_decoder->Context()->sample_rate,
                              expected, error) &&
           ReadBack(fd, pathHint, error);
}

bool PacketVerifier::ReadBack(int fd, const std::string& pathHint, std::string& error) const {
    const std::unique_ptr<MediaInput> output = OpenForReadBack(fd, pathHint, error);
    Digest readBack;
    if (!output || !ForEachAudioPacket(
                       *output,
                       [&readBack](const AVPacket& packet) {
                           readBack.Add(packet);
                           return true;
                       },
                       error)) {
        return false;
    }
    if (readBack.Packets != m_written.Packets) {
        error = kVerificationFailed + "it reads back " + std::to_string(readBack.Packets) +
                " packets, but " + std::to_string(m_written.Packets) + " were written";
        return false;
    }
    if (!(readBack == m_written)) {
        error = kVerificationFailed + "its packets read back other than they were written";
        return false;
    }
    return true;
}

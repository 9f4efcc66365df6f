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
    struct ParametersDeleter {
        void operator()(AVCodecParameters* parameters) const {
            avcodec_parameters_free(&parameters);
        }
    };
    const std::unique_ptr<AVCodecParameters, ParametersDeleter> parameters(
        avcodec_parameters_alloc());
    if (!parameters || avcodec_parameters_from_context(parameters.get(), &encoder) < 0) {
        error = "out of memory";
        return nullptr;
    }
    std::string reason;
    verifier->m_decoder = AudioDecoder::Open(*parameters, encoder.time_base, reason);
    if (!verifier->m_decoder) {
        error = kVerificationFailed + reason;
        return nullptr;
    }
    verifier->m_thread = StartWithoutStopSignals(
        [raw = verifier.get()](const std::stop_token& stop) { raw->Decode(stop); },
        "Converter-chk");
    return verifier;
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
    // An empty packet only carries side data for the muxer (FLAC's final stream info): there
    // is nothing in it to decode, and nothing of it is read back as a packet.
    if (packet.size == 0) {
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
    m_written.Add(packet);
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
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_queue.size() >= kBatch || m_closed || stop.stop_requested();
            });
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
                const int sent = m_decoder->SendPacket(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    m_decodeError = sent;
                } else {
                    ReceiveDecodedSamples(*m_decoder, *frame, m_decodedSamples, m_decodeError);
                }
            }
            packet.reset();
        }
        taken.clear();
    }
    if (m_decodeError == 0 && !stop.stop_requested()) {
        m_decoder->SendPacket(nullptr);
        ReceiveDecodedSamples(*m_decoder, *frame, m_decodedSamples, m_decodeError);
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
    if (const int failure = FinishDecoding(); failure != 0) {
        error = kVerificationFailed + "a packet does not decode (" + AvErrorText(failure) + ")";
        return false;
    }
    return CheckDecodedLength(m_decodedSamples, m_decoder->Context()->sample_rate, expected,
                              error) &&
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

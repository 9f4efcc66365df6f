#include "converter/verify/PacketDecoding.h"

#include "converter/encode/EncodeLoop.h"
#include "converter/verify/OutputVerifier.h"

#include <algorithm>
#include <cstring>

namespace {

// Enough packets for the adding side never to wait on a decoder that keeps up, few enough
// that a slower one holds only a second or two of audio.
constexpr size_t kQueueCapacity = 256;
// The decoding thread is woken for this many packets at a time, not for each: a wake-up per
// packet cost more than decoding the packet for some formats.
constexpr size_t kBatch = 32;

} // namespace

std::unique_ptr<PacketDecoding> PacketDecoding::Start(const AVCodecParameters& parameters,
                                                      AVRational timeBase, bool keepPositions,
                                                      std::optional<double> peakCeilingDb,
                                                      std::string& error) {
    std::unique_ptr<PacketDecoding> decoding(new PacketDecoding());
    decoding->m_decoder = AudioDecoder::Open(parameters, timeBase, error);
    if (!decoding->m_decoder) {
        return nullptr;
    }
    if (peakCeilingDb) {
        decoding->m_peak = DecodedPeak::Create(*decoding->m_decoder->Context(), *peakCeilingDb);
        if (!decoding->m_peak) {
            error = "out of memory";
            return nullptr;
        }
    }
    decoding->m_keepPositions = keepPositions;
    decoding->m_thread = StartWithoutStopSignals(
        [raw = decoding.get()](const std::stop_token& stop) { raw->Decode(stop); },
        "Converter-chk");
    return decoding;
}

PacketDecoding::~PacketDecoding() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
    }
    m_thread.request_stop();
    m_changed.notify_all();
}

bool PacketDecoding::Add(const AVPacket& packet) {
    // A copy of its own rather than a reference: with a shared buffer, only the library's
    // reference count would order the muxer's reading before this thread's freeing, out of
    // sight of the thread checker. The copy costs a few milliseconds a file.
    PacketPtr copy(av_packet_alloc());
    if (!copy || (packet.size > 0 && av_new_packet(copy.get(), packet.size) < 0) ||
        av_packet_copy_props(copy.get(), &packet) < 0) {
        return false;
    }
    if (packet.size > 0) {
        std::memcpy(copy->data, packet.data, size_t(packet.size));
    }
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

void PacketDecoding::Decode(const std::stop_token& stop) {
    const FramePtr frame = MakeFrame();
    if (!frame) {
        m_error = AVERROR(ENOMEM);
    }
    std::deque<PacketPtr> taken;
    bool drains = false;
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
        // The adding side may be waiting for room.
        m_changed.notify_all();
        for (PacketPtr& packet : taken) {
            if (m_keepPositions) {
                m_samplesBefore.push_back(m_samples);
            }
            // Without positions, the rest after a failure is only taken off the queue: the
            // output has failed.
            int failure = 0;
            if (packet->size > 0 && (m_keepPositions || m_error == 0) &&
                !DecodeCounting(*m_decoder, *frame, packet.get(), m_samples, failure,
                                m_peak.get())) {
                m_error = failure;
                m_errorAt = m_packets;
            }
            if (m_peak && m_keepPositions) {
                m_peakAt.push_back(m_peak->TakePeak());
            }
            ++m_packets;
            packet.reset();
        }
        taken.clear();
    }
    if (m_keepPositions) {
        m_samplesBefore.push_back(m_samples);
    }
    int failure = 0;
    if ((m_keepPositions || m_error == 0) && drains && !stop.stop_requested() &&
        !DecodeCounting(*m_decoder, *frame, nullptr, m_samples, failure, m_peak.get())) {
        m_error = failure;
        m_errorAt = m_packets;
    }
    std::string ignored;
    if (m_peak && !m_peak->Finish(ignored) && m_error == 0) {
        m_error = AVERROR(ENOMEM);
        m_errorAt = m_packets;
    }
    if (m_peak) {
        m_peakAll = std::max(m_peakAll, m_peak->TakePeak());
        if (m_keepPositions) {
            m_peakAt.push_back(m_peakAll);
        }
    }
}

void PacketDecoding::Finish(bool drain) {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_drains = drain;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

float PacketDecoding::PeakFrom(int64_t index) const {
    if (!m_keepPositions) {
        return m_peakAll;
    }
    float peak = 0;
    for (size_t i = size_t(std::max<int64_t>(index, 0)); i < m_peakAt.size(); ++i) {
        peak = std::max(peak, m_peakAt[i]);
    }
    return peak;
}

int64_t PacketDecoding::SamplesBefore(int64_t index) const {
    return index >= 0 && index < int64_t(m_samplesBefore.size()) ? m_samplesBefore[size_t(index)]
                                                                 : m_samples;
}

#include "converter/verify/PacketVerifier.h"

#include "converter/input/AvError.h"
#include "converter/input/MediaInput.h"
#include "converter/verify/PacketDecoding.h"

#include <algorithm>
#include <functional>
#include <string_view>

size_t PacketVerifier::Digest::HashOf(const AVPacket& packet) {
    // The library's string hash is fast and good enough for telling packets apart within one
    // run; the digest is never stored.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(packet.data), size_t(packet.size)));
}

void PacketVerifier::Digest::Mix(size_t hash, int size) {
    // Mixed in order, so that swapped packets differ too.
    constexpr uint64_t kPrime = 1099511628211ULL;
    Value = (Value ^ hash) * kPrime;
    Value = (Value ^ uint64_t(size)) * kPrime;
    ++Packets;
}

std::unique_ptr<PacketVerifier> PacketVerifier::Start(const AVCodecContext& encoder,
                                                      std::optional<double> peakCeilingDb,
                                                      std::string& error) {
    std::unique_ptr<PacketVerifier> verifier(new PacketVerifier());
    verifier->m_parameters.reset(avcodec_parameters_alloc());
    if (!verifier->m_parameters ||
        avcodec_parameters_from_context(verifier->m_parameters.get(), &encoder) < 0) {
        error = "out of memory";
        return nullptr;
    }
    verifier->m_timeBase = encoder.time_base;
    verifier->m_peakCeilingDb = peakCeilingDb;
    std::string reason;
    verifier->m_decoding = PacketDecoding::Start(*verifier->m_parameters, encoder.time_base, false,
                                                 peakCeilingDb, reason);
    if (!verifier->m_decoding) {
        error = kVerificationFailed + reason;
        return nullptr;
    }
    return verifier;
}

PacketVerifier::~PacketVerifier() = default;

bool PacketVerifier::Add(const AVPacket& packet) {
    const int64_t number = m_added++;
    // An empty packet only carries side data for the muxer (FLAC's final stream info): there
    // is nothing in it to decode, and nothing of it is read back as a packet.
    if (packet.size == 0) {
        return true;
    }
    m_written.Add(packet);
    if (number >= m_writtenAt) {
        m_writtenFromJoin.Add(packet);
    }
    // Past the lead-in after the join, the run's own decoding has counted it.
    return number - kLeadIn >= m_writtenAt || m_decoding->Add(packet);
}

bool PacketVerifier::AddApart(const AVPacket& packet) {
    if (!m_apart) {
        std::string ignored;
        m_apart = PacketDecoding::Start(*m_parameters, m_timeBase, true, m_peakCeilingDb, ignored);
        if (!m_apart) {
            return false;
        }
    }
    m_apartHashes.emplace_back(packet.size > 0 ? Digest::HashOf(packet) : 0, packet.size);
    return m_apart->Add(packet);
}

void PacketVerifier::JoinApart(int64_t writtenAt, int64_t runIndex) {
    m_joined = true;
    m_writtenAt = writtenAt;
    m_runIndex = runIndex;
}

void PacketVerifier::DropApart() {
    m_apart.reset();
    m_apartHashes.clear();
}

bool PacketVerifier::CountApart(int64_t& samples, std::string& error) const {
    const int64_t counted = m_runIndex + kLeadIn;
    if (!m_apart || m_apart->Packets() < counted) {
        error = kVerificationFailed + "too few of its packets were decoded apart";
        return false;
    }
    // A failure before the count starts is the lead-in's, from a decoder that started in the
    // middle; the same packets were decoded in the output's order too.
    if (m_apart->Error() != 0 && m_apart->ErrorAt() >= counted) {
        error = kVerificationFailed + "a packet does not decode (" + AvErrorText(m_apart->Error()) +
                ")";
        return false;
    }
    Digest run;
    for (size_t i = size_t(m_runIndex); i < m_apartHashes.size(); ++i) {
        if (m_apartHashes[i].second > 0) {
            run.Mix(m_apartHashes[i].first, m_apartHashes[i].second);
        }
    }
    if (!(run == m_writtenFromJoin)) {
        error = kVerificationFailed + "the packets decoded apart are not the ones written";
        return false;
    }
    samples = m_apart->Samples() - m_apart->SamplesBefore(counted);
    return true;
}

bool PacketVerifier::Confirm(int fd, const std::string& pathHint, const ExpectedOutput& expected,
                             std::string& error) {
    // Where the run is joined, what the output's decoder still holds comes out after the
    // packets the run's decoder counts instead, and that one's is drained.
    m_decoding->Finish(!m_joined);
    if (m_apart) {
        m_apart->Finish(m_joined);
    }
    if (m_decoding->Error() != 0) {
        error = kVerificationFailed + "a packet does not decode (" +
                AvErrorText(m_decoding->Error()) + ")";
        return false;
    }
    int64_t apart = 0;
    if (m_joined && !CountApart(apart, error)) {
        return false;
    }
    // Up to the join's lead-in the output's own decoding has it, from there the run's.
    m_truePeak = std::max(m_decoding->PeakFrom(0),
                          m_joined ? m_apart->PeakFrom(m_runIndex + kLeadIn) : 0.0f);
    return CheckDecodedLength(m_decoding->Samples() + apart, m_decoding->SampleRate(), expected,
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

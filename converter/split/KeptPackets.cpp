/*
 * Keeps consecutive packet numbers as two parallel vectors, bytes and time stamps, with the base
 * number stored once so that any number maps to its slot by subtraction.
 */
#include "converter/split/KeptPackets.h"

#include <algorithm>

void KeptPackets::Add(int64_t index, const AVPacket& packet) {
    if (m_bytes.empty()) {
        // Only the first Add sets the base. Later indexes are taken to follow on and are not
        // checked.
        m_first = index;
    }
    m_bytes.emplace_back(packet.data, packet.data + packet.size);
    m_pts.push_back(packet.pts);
}

std::optional<size_t> KeptPackets::Slot(int64_t index) const {
    const int64_t at = index - m_first;
    // With m_first 100 and five packets kept, 103 maps to slot 3 and 105 to none.
    if (at < 0 || at >= int64_t(m_bytes.size())) {
        return std::nullopt;
    }
    return size_t(at);
}

const std::vector<uint8_t>* KeptPackets::Packet(int64_t index) const {
    const std::optional<size_t> slot = Slot(index);
    return slot ? &m_bytes[*slot] : nullptr;
}

// The mutable overload is what lets a rule such as Mp3Join replace packet k-1 in place.
std::vector<uint8_t>* KeptPackets::Packet(int64_t index) {
    const std::optional<size_t> slot = Slot(index);
    return slot ? &m_bytes[*slot] : nullptr;
}

std::optional<int64_t> KeptPackets::Pts(int64_t index) const {
    const std::optional<size_t> slot = Slot(index);
    return slot ? std::optional<int64_t>(m_pts[*slot]) : std::nullopt;
}

std::optional<int64_t> KeptPackets::IndexAt(int64_t pts) const {
    // Time stamps only grow.
    const auto found = std::lower_bound(m_pts.begin(), m_pts.end(), pts);
    // Only an exact match counts; a stamp that falls between two kept packets gives none.
    if (found == m_pts.end() || *found != pts) {
        return std::nullopt;
    }
    return m_first + (found - m_pts.begin());
}

#pragma once

#include "converter/input/AvHandles.h"

#include <cstdint>
#include <optional>
#include <vector>

// A part's packets around where a join may fall, kept in memory with their numbers (in the
// order the part made them) and time stamps, so that a join can read them and change one.
class KeptPackets {
public:
    // The packet numbered index, which follows the last one added.
    void Add(int64_t index, const AVPacket& packet);

    // Numbers [First(), End()) are kept.
    int64_t First() const { return m_first; }
    int64_t End() const { return m_first + int64_t(m_bytes.size()); }
    // Null when that packet is not kept.
    const std::vector<uint8_t>* Packet(int64_t index) const;
    std::vector<uint8_t>* Packet(int64_t index);
    // The time stamp of a kept packet, in samples from the start of its part.
    std::optional<int64_t> Pts(int64_t index) const;
    // The number of the kept packet stamped pts, if any.
    std::optional<int64_t> IndexAt(int64_t pts) const;

private:
    // Where packet index sits in the vectors, when it is kept.
    std::optional<size_t> Slot(int64_t index) const;

    int64_t m_first = 0;
    std::vector<std::vector<uint8_t>> m_bytes;
    std::vector<int64_t> m_pts;
};

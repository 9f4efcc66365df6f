#pragma once

#include <cstdint>

// Reads big-endian bit fields of a buffer from a byte offset; the caller checks with Has
// before reading past what it knows the buffer holds.
class BitReader {
public:
    BitReader(const uint8_t* data, int size, int startByte = 0)
        : m_data(data), m_bits(int64_t(size) * 8), m_position(int64_t(startByte) * 8) {}
    bool Has(int count) const { return m_position + count <= m_bits; }
    unsigned Read(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++m_position) {
            const unsigned bit = (m_data[m_position / 8] >> (7 - m_position % 8)) & 1U;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const uint8_t* m_data;
    int64_t m_bits;
    int64_t m_position;
};

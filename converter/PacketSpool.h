#pragma once

#include "AvHandles.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Encoded packets kept in an unnamed file in the output folder until they are written out in
// order: memory stays flat however long the input is, and nothing is left behind whatever
// ends the engine.
class PacketSpool {
public:
    // Null when the folder cannot hold an unnamed file.
    static std::unique_ptr<PacketSpool> Create(const std::string& folder);
    ~PacketSpool();
    PacketSpool(const PacketSpool&) = delete;
    PacketSpool& operator=(const PacketSpool&) = delete;

    bool Append(const AVPacket& packet, std::string& error);
    int64_t Count() const { return m_count; }
    int64_t Bytes() const { return m_bytes; }
    // Reading starts again from the first packet.
    bool Rewind(std::string& error);
    // The next packet; false at the end (error empty) or on failure.
    bool Next(AVPacket& packet, std::string& error);

private:
    explicit PacketSpool(std::FILE* file) : m_file(file) {}

    std::FILE* m_file;
    int64_t m_count = 0;
    int64_t m_bytes = 0;
};

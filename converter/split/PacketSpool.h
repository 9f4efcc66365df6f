#pragma once

#include "converter/input/AvHandles.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

    // Reads the spooled packets in order, from the first, with a place and a buffer of its
    // own: several threads may read one spool at once while nothing is appended to it.
    class Reader {
    public:
        // The next packet; false at the end (error empty) or on failure.
        bool Next(AVPacket& packet, std::string& error);

    private:
        friend class PacketSpool;
        explicit Reader(int fd) : m_fd(fd) {}
        // Fills bytes; fewer than size at the end of the file (errno 0) or on failure.
        size_t Take(void* bytes, size_t size);

        int m_fd;
        int64_t m_offset = 0;
        std::vector<uint8_t> m_buffer;
        size_t m_position = 0;
    };

    bool Append(const AVPacket& packet, std::string& error);
    int64_t Count() const { return m_count; }
    int64_t Bytes() const { return m_bytes; }
    // Makes every packet appended so far readable; called on the appending thread before any
    // Reader reads.
    bool Flush(std::string& error);
    Reader Read() const;

private:
    explicit PacketSpool(std::FILE* file) : m_file(file) {}

    std::FILE* m_file;
    int64_t m_count = 0;
    int64_t m_bytes = 0;
};

/*
 * Appends encoded packets to an unnamed file as raw records and reads them back. Each record is a
 * fixed Record followed by the packet bytes and then one SideRecord plus bytes per side data
 * entry. Appends go through a stdio stream. Flush must push them to the descriptor before any
 * Reader runs, since readers use pread on that descriptor at offsets of their own.
 */
#include "converter/split/PacketSpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written and read back as raw memory, so writer and reader must share this layout.
struct Record {
    int64_t Pts;
    int64_t Duration;
    int32_t Flags;
    int32_t Size;
    // Each followed by its bytes: the encoder's notes on samples to skip and the like.
    int32_t SideData;
};

struct SideRecord {
    int32_t Type;
    int32_t Size;
};

} // namespace

std::unique_ptr<PacketSpool> PacketSpool::Create(const std::string& folder) {
    // O_TMPFILE asks for a file with no name in the folder, so it disappears once the descriptor
    // is closed.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // The descriptor is closed here only on failure; on success the stream owns it.
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PacketSpool>(new PacketSpool(file));
}

PacketSpool::~PacketSpool() {
    // Closes the stream and its descriptor, so no Reader from Read() may be used after this.
    std::fclose(m_file);
}

bool PacketSpool::Append(const AVPacket& packet, std::string& error) {
    const Record record{packet.pts, packet.duration, packet.flags, packet.size,
                        packet.side_data_elems};
    // Packets of size zero or less write their header record only.
    bool written =
        std::fwrite(&record, sizeof record, 1, m_file) == 1 &&
        (packet.size <= 0 || std::fwrite(packet.data, size_t(packet.size), 1, m_file) == 1);
    for (int i = 0; written && i < packet.side_data_elems; ++i) {
        const AVPacketSideData& side = packet.side_data[i];
        const SideRecord sideRecord{int32_t(side.type), int32_t(side.size)};
        written = std::fwrite(&sideRecord, sizeof sideRecord, 1, m_file) == 1 &&
                  (side.size == 0 || std::fwrite(side.data, side.size, 1, m_file) == 1);
    }
    if (!written) {
        error = std::string("cannot write in the output folder: ") + std::strerror(errno);
        return false;
    }
    // The counters grow only once the whole record, side data included, has been written.
    ++m_count;
    m_bytes += packet.size;
    return true;
}

bool PacketSpool::Flush(std::string& error) {
    // Needed because readers bypass the stream's buffer and see only bytes already handed to the
    // descriptor.
    if (std::fflush(m_file) != 0) {
        error = std::string("cannot write in the output folder: ") + std::strerror(errno);
        return false;
    }
    return true;
}

PacketSpool::Reader PacketSpool::Read() const {
    // The Reader borrows the spool's descriptor and starts at offset 0.
    return Reader(::fileno(m_file));
}

size_t PacketSpool::Reader::Take(void* bytes, size_t size) {
    // Reads of a few bytes each would cost a system call apiece: the file is read a buffer
    // at a time, at this reader's own offset, so that readers do not move each other's place.
    constexpr size_t kBufferSize = 64 * 1024;
    auto* out = static_cast<uint8_t*>(bytes);
    size_t taken = 0;
    while (taken < size) {
        // Both the buffer and the position start empty, so the first call refills.
        if (m_position == m_buffer.size()) {
            m_buffer.resize(kBufferSize);
            m_position = 0;
            const ssize_t got = ::pread(m_fd, m_buffer.data(), m_buffer.size(), m_offset);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // An empty or failed read empties the buffer so that the next call tries pread again.
            if (got <= 0) {
                m_buffer.clear();
                if (got == 0) {
                    // errno is cleared at the end of the file so that callers can tell it from a
                    // read error.
                    errno = 0;
                }
                return taken;
            }
            m_buffer.resize(size_t(got));
            // The file offset advances only by what was actually read, never by the buffer's
            // capacity.
            m_offset += got;
        }
        const size_t part = std::min(size - taken, m_buffer.size() - m_position);
        std::memcpy(out + taken, m_buffer.data() + m_position, part);
        m_position += part;
        taken += part;
    }
    return taken;
}

bool PacketSpool::Reader::Next(AVPacket& packet, std::string& error) {
    // Take leaves errno at 0 when it stops at the end of the file.
    const auto cutShort = [&error] {
        error = errno != 0
                    ? std::string("cannot read back in the output folder: ") + std::strerror(errno)
                    : "the spooled output is damaged";
        return false;
    };
    Record record{};
    if (const size_t got = Take(&record, sizeof record); got < sizeof record) {
        // A clean end falls between records.
        return got == 0 && errno == 0 ? false : cutShort();
    }
    // Frees whatever the packet held from the previous call before it is refilled.
    av_packet_unref(&packet);
    if (record.Size < 0 || av_new_packet(&packet, record.Size) < 0) {
        error = "out of memory";
        return false;
    }
    if (record.Size > 0 && Take(packet.data, size_t(record.Size)) < size_t(record.Size)) {
        return cutShort();
    }
    for (int32_t i = 0; i < record.SideData; ++i) {
        SideRecord side{};
        if (Take(&side, sizeof side) < sizeof side) {
            return cutShort();
        }
        // A negative side size can only come from a damaged file and is reported as damage, not as
        // a memory failure.
        uint8_t* data = side.Size < 0
                            ? nullptr
                            : av_packet_new_side_data(&packet, AVPacketSideDataType(side.Type),
                                                      size_t(side.Size));
        if (!data) {
            error = side.Size < 0 ? "the spooled output is damaged" : "out of memory";
            return false;
        }
        if (side.Size > 0 && Take(data, size_t(side.Size)) < size_t(side.Size)) {
            return cutShort();
        }
    }
    // Only pts is spooled, so dts is restored as equal to it.
    packet.pts = packet.dts = record.Pts;
    packet.duration = record.Duration;
    packet.flags = record.Flags;
    return true;
}

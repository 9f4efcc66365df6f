/*
 * Spools encoded packets to an unnamed temporary file in the given folder and reads them back
 * later in the same order. Append writes a fixed Record, then the payload, then one SideRecord and
 * its bytes for each side-data entry. Rewind flushes and seeks to the start, after which Next
 * reads the records back one by one until it returns false. Records are stored in the process's
 * own memory layout, so only this code can read them. The dts is not stored and comes back equal
 * to the pts.
 */
#include "PacketSpool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    // O_TMPFILE makes a file with no name that disappears when closed. The call fails, giving
    // null, on file systems without support for it.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // On success the FILE owns fd, so the destructor's fclose closes it. Only the failure path
    // closes fd directly.
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PacketSpool>(new PacketSpool(file));
}

PacketSpool::~PacketSpool() {
    std::fclose(m_file);
}

bool PacketSpool::Append(const AVPacket& packet, std::string& error) {
    const Record record{packet.pts, packet.duration, packet.flags, packet.size,
                        packet.side_data_elems};
    bool written =
        std::fwrite(&record, sizeof record, 1, m_file) == 1 &&
        (packet.size <= 0 || std::fwrite(packet.data, size_t(packet.size), 1, m_file) == 1);
    for (int i = 0; written && i < packet.side_data_elems; ++i) {
        const AVPacketSideData& side = packet.side_data[i];
        const SideRecord sideRecord{int32_t(side.type), int32_t(side.size)};
        written = std::fwrite(&sideRecord, sizeof sideRecord, 1, m_file) == 1 &&
                  (side.size == 0 || std::fwrite(side.data, side.size, 1, m_file) == 1);
    }
    // Any short write fails the whole append, and the count and byte total then stay unchanged.
    if (!written) {
        error = std::string("cannot write in the output folder: ") + std::strerror(errno);
        return false;
    }
    ++m_count;
    // m_bytes counts payload bytes only, not headers or side data.
    m_bytes += packet.size;
    return true;
}

bool PacketSpool::Rewind(std::string& error) {
    if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
        error = std::string("cannot read back in the output folder: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PacketSpool::Next(AVPacket& packet, std::string& error) {
    Record record{};
    // A clean end of file returns false with error untouched. Only a read error sets it, so
    // callers tell the end apart by an empty error.
    if (std::fread(&record, sizeof record, 1, m_file) != 1) {
        if (std::ferror(m_file)) {
            error = std::string("cannot read back in the output folder: ") + std::strerror(errno);
        }
        return false;
    }
    // The packet is unreferenced first, so that a packet reused across calls does not leak its
    // previous buffer or side data.
    av_packet_unref(&packet);
    if (record.Size < 0 || av_new_packet(&packet, record.Size) < 0) {
        error = "out of memory";
        return false;
    }
    if (record.Size > 0 && std::fread(packet.data, size_t(record.Size), 1, m_file) != 1) {
        error = "the spooled output is damaged";
        return false;
    }
    for (int32_t i = 0; i < record.SideData; ++i) {
        SideRecord side{};
        // A negative size can only come from damaged data, and it is refused before any
        // allocation.
        if (std::fread(&side, sizeof side, 1, m_file) != 1 || side.Size < 0) {
            error = "the spooled output is damaged";
            return false;
        }
        uint8_t* data =
            av_packet_new_side_data(&packet, AVPacketSideDataType(side.Type), size_t(side.Size));
        if (!data) {
            error = "out of memory";
            return false;
        }
        if (side.Size > 0 && std::fread(data, size_t(side.Size), 1, m_file) != 1) {
            error = "the spooled output is damaged";
            return false;
        }
    }
    // Setting dts equal to pts matches what the record was written from.
    packet.pts = packet.dts = record.Pts;
    packet.duration = record.Duration;
    packet.flags = record.Flags;
    return true;
}

/*
 * Appends freeform atoms to a finished MP4. It walks the top-level atom headers with pread, and
 * when the last one is moov it reads that atom into memory. It then finds the chain moov, udta,
 * meta, ilst in which each child is the last child of its parent. Whatever tail of that chain is
 * missing is built around the new atoms. The bytes are written at the end of the file, then the
 * 32-bit size of each found atom grows by the same amount. A layout the walk cannot follow leaves
 * the file untouched and still returns true.
 */
#include "converter/encode/ItunesFreeformAtoms.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Offset and Size are file positions and byte counts, and Size includes the 8-byte header.
struct Atom {
    int64_t Offset = 0;
    int64_t Size = 0;
    // Where its children start: after the 8-byte header, and the 4 bytes of version and
    // flags of a meta atom.
    int64_t Body = 0;
    std::array<char, 4> Type{};
};

// Most significant byte first, as MP4 sizes and flags are stored: 0x1C gives 00 00 00 1C.
void PutBigEndian32(Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(uint8_t(value >> shift));
    }
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// The size counts the 8-byte header, so a 12-byte body makes a box of size 20.
Bytes Box(const char* type, const Bytes& body) {
    Bytes box;
    PutBigEndian32(box, uint32_t(8 + body.size()));
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

// A box whose body starts with 4 bytes of version and flags, then text or data.
Bytes FullBox(const char* type, uint32_t flags, const std::string& text) {
    Bytes body;
    PutBigEndian32(body, flags);
    body.insert(body.end(), text.begin(), text.end());
    return Box(type, body);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// For the value "abc" the data box is 8 + 4 + 4 + 3 = 19 bytes.
Bytes FreeformAtom(const std::string& name, const std::string& value) {
    Bytes data;
    // Type 1 (UTF-8 text), then a locale of 0.
    PutBigEndian32(data, 1);
    PutBigEndian32(data, 0);
    data.insert(data.end(), value.begin(), value.end());
    return Box("----", Concat({FullBox("mean", 0, "com.apple.iTunes"), FullBox("name", 0, name),
                               Box("data", data)}));
}

// The atom header at offset within [offset, end); none when it does not fit there.
std::optional<Atom> AtomAt(const uint8_t* base, int64_t baseOffset, int64_t offset, int64_t end) {
    if (end - offset < 8) {
        return std::nullopt;
    }
    // base holds bytes that start at file offset baseOffset, so offset - baseOffset indexes into
    // it.
    const uint8_t* at = base + (offset - baseOffset);
    Atom atom;
    atom.Offset = offset;
    atom.Size = BigEndian32(at);
    std::memcpy(atom.Type.data(), at + 4, 4);
    // A 64-bit or open-ended size is not what this muxer writes inside the movie atom.
    if (atom.Size < 8 || atom.Size > end - offset) {
        return std::nullopt;
    }
    // Body skips meta's version and flags, so LastChild walks meta's children from the right byte.
    atom.Body = offset + 8 + (std::memcmp(atom.Type.data(), "meta", 4) == 0 ? 4 : 0);
    return atom;
}

// The last child of parent, when it is of the given type and ends where parent ends.
std::optional<Atom> LastChild(const Bytes& movie, int64_t movieOffset, const Atom& parent,
                              const char* type) {
    std::optional<Atom> last;
    const int64_t end = parent.Offset + parent.Size;
    // The children must tile the parent exactly: one child that does not parse fails the whole
    // search.
    for (int64_t offset = parent.Body; offset < end;) {
        const std::optional<Atom> child = AtomAt(movie.data(), movieOffset, offset, end);
        if (!child) {
            return std::nullopt;
        }
        last = child;
        offset += child->Size;
    }
    // Only a last child can grow to take in bytes appended at the end of the file, because only it
    // ends where its parent ends, and the parent ends at the file's end.
    if (!last || std::memcmp(last->Type.data(), type, 4) != 0) {
        return std::nullopt;
    }
    return last;
}

// Loops because pread may return fewer bytes than asked; 0 at end of file or -1 on error gives
// false.
bool ReadAll(int fd, void* buffer, size_t size, int64_t offset) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t read = ::pread(fd, bytes, size, offset);
        if (read <= 0) {
            return false;
        }
        bytes += read;
        size -= size_t(read);
        offset += read;
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t size, int64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// Rewrites only the 4-byte size at the atom's start. Truncating to 32 bits is kept in range by the
// check before any write.
bool GrowAtom(int fd, const Atom& atom, int64_t by) {
    Bytes size;
    PutBigEndian32(size, uint32_t(atom.Size + by));
    return WriteAll(fd, size.data(), size.size(), atom.Offset);
}

} // namespace

// For priming 2112 the second field reads 00000840; samples takes 16 hex digits.
std::string ItunSmpbValue(int64_t priming, int64_t padding, int64_t samples) {
    char text[128];
    std::snprintf(text, sizeof text,
                  " 00000000 %08" PRIX32 " %08" PRIX32 " %016" PRIX64
                  " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
                  uint32_t(priming), uint32_t(padding), uint64_t(samples));
    return text;
}

bool AddItunesFreeformAtoms(int fd, const FreeformAtoms& atoms, std::string& error) {
    if (atoms.empty()) {
        return true;
    }
    const std::string failed = std::string("cannot add the tags the muxer cannot write: ");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = failed + std::strerror(errno);
        return false;
    }
    const int64_t fileSize = info.st_size;
    // The top-level atoms' headers, up to the movie atom, which must be the last.
    std::optional<Atom> movie;
    for (int64_t offset = 0; offset < fileSize;) {
        uint8_t header[16];
        // Trailing bytes too short for a header, or a failed read, mean a layout this code does
        // not follow, so it returns true with no change.
        if (fileSize - offset < 8 || !ReadAll(fd, header, 8, offset)) {
            return true;
        }
        // The media data of a long output may have a 64-bit size.
        if (BigEndian32(header) == 1 && fileSize - offset >= 16 &&
            ReadAll(fd, header + 8, 8, offset + 8)) {
            const uint64_t size =
                uint64_t(BigEndian32(header + 8)) << 32 | BigEndian32(header + 12);
            if (size < 16 || size > uint64_t(fileSize - offset)) {
                return true;
            }
            // An atom with a 64-bit size is never taken as the movie atom, so if it comes last the
            // walk ends with none.
            movie.reset();
            offset += int64_t(size);
            continue;
        }
        // The header buffer stands for file offset offset, while end is fileSize, so the size is
        // checked against the whole file.
        const std::optional<Atom> atom = AtomAt(header, offset, offset, fileSize);
        if (!atom) {
            return true;
        }
        movie = atom;
        offset += atom->Size;
    }
    if (!movie || std::memcmp(movie->Type.data(), "moov", 4) != 0) {
        return true;
    }
    // The whole moov is read so that LastChild can walk its descendants in memory while keeping
    // file offsets.
    Bytes bytes(size_t(movie->Size));
    if (!ReadAll(fd, bytes.data(), bytes.size(), movie->Offset)) {
        error = failed + "the file cannot be read back";
        return false;
    }
    // The deepest of udta, meta and ilst that each end their parent; what is missing is made.
    std::vector<Atom> chain{*movie};
    // The chain stops at the first missing level, so a chain size from 1 to 4 tells how many
    // levels exist.
    for (const char* type : {"udta", "meta", "ilst"}) {
        const std::optional<Atom> child = LastChild(bytes, movie->Offset, chain.back(), type);
        if (!child) {
            break;
        }
        chain.push_back(*child);
    }
    Bytes added;
    for (const auto& [name, value] : atoms) {
        const Bytes atom = FreeformAtom(name, value);
        added.insert(added.end(), atom.begin(), atom.end());
    }
    // With only moov and udta (size 2), added becomes meta(hdlr, ilst(atoms)) and becomes udta's
    // new last child.
    if (chain.size() < 4) {
        added = Box("ilst", added);
    }
    if (chain.size() < 3) {
        // The hdlr body holds version and flags, a pre-defined field, the handler type and the
        // reserved bytes, then 9 zero bytes that end the reserved field and give an empty name.
        Bytes handler;
        PutBigEndian32(handler, 0);
        PutBigEndian32(handler, 0);
        handler.insert(handler.end(), {'m', 'd', 'i', 'r', 'a', 'p', 'p', 'l'});
        handler.insert(handler.end(), 9, 0);
        Bytes meta;
        // meta's own version and flags, all zero, which AtomAt skips through Body.
        PutBigEndian32(meta, 0);
        added = Box("meta", Concat({meta, Box("hdlr", handler), added}));
    }
    if (chain.size() < 2) {
        added = Box("udta", added);
    }
    const auto by = int64_t(added.size());
    // Sizes are written as 32 bits. Checking moov covers the whole chain, because every other
    // member lies inside it.
    if (movie->Size + by > int64_t(UINT32_MAX)) {
        return true;
    }
    // The data goes in before any size grows, so a failure here leaves every size as it was.
    if (!WriteAll(fd, added.data(), added.size(), fileSize)) {
        error = failed + std::strerror(errno);
        return false;
    }
    // Every atom in the chain ended at the old end of the file, so each grows by the same amount
    // to take in the new bytes.
    for (const Atom& atom : chain) {
        if (!GrowAtom(fd, atom, by)) {
            error = failed + std::strerror(errno);
            return false;
        }
    }
    return true;
}

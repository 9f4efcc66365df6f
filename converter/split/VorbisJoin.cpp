#include "converter/split/VorbisJoin.h"

#include "converter/split/KeptPackets.h"
#include "converter/split/VorbisBlockKey.h"

std::unique_ptr<VorbisJoin> VorbisJoin::Create(const uint8_t* extradata, int size) {
    std::unique_ptr<VorbisBlockKey> keys = VorbisBlockKey::Create(extradata, size);
    return keys ? std::unique_ptr<VorbisJoin>(new VorbisJoin(std::move(keys))) : nullptr;
}

VorbisJoin::VorbisJoin(std::unique_ptr<VorbisBlockKey> keys) : m_keys(std::move(keys)) {}

VorbisJoin::~VorbisJoin() = default;

// Whether the second part changed block size anywhere from time stamp `from` on. Two
// Vorbis encoders that started apart place their blocks alike again only after a transient
// that both meet: in steady audio each keeps the placement it has, and the first part's
// depends on every transient before the middle, so without one near the middle the two are
// unlikely ever to join.
bool VorbisJoin::MayJoin(const KeptPackets& second, int64_t from) {
    std::optional<int> seen;
    for (int64_t j = second.First(); j < second.End(); ++j) {
        if (second.Pts(j) < from) {
            continue;
        }
        const std::vector<uint8_t>* packet = second.Packet(j);
        const int key = packet ? m_keys->Key(packet->data(), int(packet->size())) : -1;
        if (seen && key != *seen) {
            return true;
        }
        seen = key;
    }
    return false;
}

bool VorbisJoin::Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) {
    for (int64_t back = 0; back <= 1; ++back) {
        const std::vector<uint8_t>* a = first.Packet(k - back);
        const std::vector<uint8_t>* b = second.Packet(j - back);
        if (!a || !b) {
            return false;
        }
        const int key = m_keys->Key(a->data(), int(a->size()));
        if (key < 0 || key != m_keys->Key(b->data(), int(b->size()))) {
            return false;
        }
    }
    return true;
}

/*
 * Allows a join before packets k and j only when the frames just before them are both kept and
 * give the same non-negative window key; no packet is changed.
 */
#include "converter/split/AacJoin.h"

#include "converter/split/AacFrameInfo.h"
#include "converter/split/KeptPackets.h"

bool AacJoin::Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) {
    const std::vector<uint8_t>* firstBefore = first.Packet(k - 1);
    const std::vector<uint8_t>* secondBefore = second.Packet(j - 1);
    if (!firstBefore || !secondBefore) {
        return false;
    }
    const int key = AacWindowKey(firstBefore->data(), int(firstBefore->size()));
    return key >= 0 && key == AacWindowKey(secondBefore->data(), int(secondBefore->size()));
}

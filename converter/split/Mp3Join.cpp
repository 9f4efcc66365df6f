/*
 * Checks that frame k-1 of the first part and frame j-1 of the second share a JoinKey. It then
 * rebuilds frame k-1 so that it carries the reservoir bytes frame j reads, and swaps the rebuilt
 * frame into the first part only on success.
 */
#include "converter/split/Mp3Join.h"

#include "converter/split/KeptPackets.h"
#include "converter/split/Mp3FrameInfo.h"

bool Mp3Join::Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) {
    std::vector<uint8_t>* firstBefore = first.Packet(k - 1);
    const std::vector<uint8_t>* firstNext = first.Packet(k);
    const std::vector<uint8_t>* secondBefore = second.Packet(j - 1);
    const std::vector<uint8_t>* secondNext = second.Packet(j);
    if (!firstBefore || !firstNext || !secondBefore || !secondNext) {
        return false;
    }
    const auto a = ReadMp3Frame(firstBefore->data(), int(firstBefore->size()));
    const auto b = ReadMp3Frame(secondBefore->data(), int(secondBefore->size()));
    // Frame k's MainDataBegin tells how many bytes at the end of frame k-1's area its own encoding
    // left for k. Those are the bytes the bridge may drop.
    const auto free = ReadMp3Frame(firstNext->data(), int(firstNext->size()));
    if (!a || !b || !free || a->JoinKey != b->JoinKey) {
        return false;
    }
    std::vector<const std::vector<uint8_t>*> secondFrames;
    // Collects up to twelve frames before j, oldest first, skipping numbers that are not kept. If
    // too few are kept, BridgeMp3Frame fails.
    for (int64_t back = kMp3ReservoirFrames; back >= 1; --back) {
        if (const std::vector<uint8_t>* frame = second.Packet(j - back)) {
            secondFrames.push_back(frame);
        }
    }
    std::optional<std::vector<uint8_t>> bridged =
        BridgeMp3Frame(*firstBefore, free->MainDataBegin, secondFrames, *secondNext);
    // On failure, packet k-1 is left as it was, so a later k can still be tried.
    if (!bridged) {
        return false;
    }
    *firstBefore = std::move(*bridged);
    return true;
}

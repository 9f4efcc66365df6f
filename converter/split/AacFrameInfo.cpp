/*
 * Reads the first syntax element of a raw AAC frame as far as its window sequence and window
 * shape, and packs the two into one key that AacJoin compares between two encodings.
 */
#include "converter/split/AacFrameInfo.h"

#include "converter/input/BitReader.h"

namespace {

constexpr unsigned kSingleChannelElement = 0;
constexpr unsigned kChannelPairElement = 1;

} // namespace

int AacWindowKey(const uint8_t* data, int size) {
    if (!data || size <= 0) {
        return -1;
    }
    BitReader bits(data, size);
    // Nineteen bits cover the longest path read: a single channel element with its global gain. A
    // channel pair needs only twelve.
    if (!bits.Has(3 + 4 + 8 + 4)) {
        return -1;
    }
    const unsigned element = bits.Read(3);
    bits.Read(4); // element instance tag
    if (element == kSingleChannelElement) {
        bits.Read(8); // global gain
    } else if (element == kChannelPairElement) {
        if (bits.Read(1) == 0) {
            return -1; // each channel has its own window
        }
    } else {
        return -1;
    }
    bits.Read(1); // reserved
    const unsigned sequence = bits.Read(2);
    const unsigned shape = bits.Read(1);
    // Sequence 2 with shape 1 gives key 5, so keys run from 0 to 7.
    return int(sequence << 1 | shape);
}

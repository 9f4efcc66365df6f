#pragma once

#include <cstdint>

// How a raw AAC frame (as the encoder gives it, without an ADTS header) is windowed: its
// window sequence and window shape in one key, or -1 when the frame does not open with a
// single channel element or a channel pair sharing one window. Two encodings of the same
// audio can be joined between frames k-1 and k where both have the same key at k-1: the
// overlap of k-1 and k then cancels as it does within one encoding.
int AacWindowKey(const uint8_t* data, int size);

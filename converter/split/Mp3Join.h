#pragma once

#include "converter/split/JoinRule.h"

// MP3 frames join as AAC frames do, where both parts windowed the frame before the join
// alike (see Mp3FrameInfo's JoinKey); and a frame reads its first bytes from the frames
// before it, so the join hands those over: frame k-1 of the first part, put in place of its
// original, also carries the reservoir bytes that frame j reads (see BridgeMp3Frame).
class Mp3Join final : public JoinRule {
public:
    bool Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) override;
};

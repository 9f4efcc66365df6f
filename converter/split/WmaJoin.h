#pragma once

#include "converter/split/JoinRule.h"

// Fixed-length frames, each coded on its own from its samples and those of the frame before
// it (WMA as libavcodec encodes it): any two frames placed on the same samples join, and the
// joined stream is the very bytes of the one-piece encoding.
class WmaJoin final : public JoinRule {
public:
    bool Joins(KeptPackets& /*first*/, const KeptPackets& /*second*/, int64_t /*k*/,
               int64_t /*j*/) override {
        return true;
    }
};

#pragma once

#include "converter/split/JoinRule.h"

// AAC frames carry no bits for one another: the join needs both parts to have windowed the
// frame before it alike (see AacWindowKey).
class AacJoin final : public JoinRule {
public:
    bool Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) override;
};

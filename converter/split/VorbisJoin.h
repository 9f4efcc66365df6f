#pragma once

#include "converter/split/JoinRule.h"

#include <memory>

class VorbisBlockKey;

// A Vorbis encoder chooses long and short blocks as the audio asks, so packets join only
// where both parts chose the same blocks on the same samples (see VorbisBlockKey). After a
// transient both choose alike again.
class VorbisJoin final : public JoinRule {
public:
    // Null when the stream's headers (the encoder's extradata) cannot be read.
    static std::unique_ptr<VorbisJoin> Create(const uint8_t* extradata, int size);
    ~VorbisJoin() override;

    bool MayJoin(const KeptPackets& second, int64_t from) override;
    bool Joins(KeptPackets& first, const KeptPackets& second, int64_t k, int64_t j) override;

private:
    explicit VorbisJoin(std::unique_ptr<VorbisBlockKey> keys);

    std::unique_ptr<VorbisBlockKey> m_keys;
};

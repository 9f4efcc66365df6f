#pragma once

#include <cstdint>
#include <optional>
#include <utility>

class JoinRule;
class KeptPackets;

// Where the two parts of a split encoding join: packet k of the first part and packet j of
// the second, so that the output is the first part's packets before k, then the second
// part's from j on.
struct JoinPoint {
    int64_t first = 0;
    int64_t second = 0;
    bool operator==(const JoinPoint&) const = default;
};

// Looks for the join among the first part's packets kept so far, from packet `from` on: the
// first packet k at or after the middle (in the first part's samples) that the second part
// stamped alike (shift samples earlier in its own count), and that the rule lets follow the
// first part's packet k-1. The rule may change packet k-1 to make the join. Gives the join
// if found, and where a later look, after more packets are kept, goes on from.
std::pair<std::optional<JoinPoint>, int64_t> FindJoin(KeptPackets& first, const KeptPackets& second,
                                                      JoinRule& rule, int64_t middle, int64_t shift,
                                                      int64_t from);

/*
 * Scans the first part's kept packets in order. The first packet at or after the middle whose
 * shifted time stamp matches a kept packet of the second part, and that the rule accepts, becomes
 * the join.
 */
#include "converter/split/JoinSearch.h"

#include "converter/split/JoinRule.h"
#include "converter/split/KeptPackets.h"

#include <algorithm>

std::pair<std::optional<JoinPoint>, int64_t> FindJoin(KeptPackets& first, const KeptPackets& second,
                                                      JoinRule& rule, int64_t middle, int64_t shift,
                                                      int64_t from) {
    // Packet k-1 must be kept too: the rule may have to change it.
    int64_t k = std::max(from, first.First() + 1);
    for (; k < first.End(); ++k) {
        const std::optional<int64_t> pts = first.Pts(k);
        if (!pts || *pts < middle) {
            continue;
        }
        // For example, pts 45056 with shift 22050 looks for the second part's packet stamped
        // 23006.
        const std::optional<int64_t> j = second.IndexAt(*pts - shift);
        if (j && rule.Joins(first, second, k, *j)) {
            return {JoinPoint{k, *j}, k + 1};
        }
    }
    return {std::nullopt, k};
}

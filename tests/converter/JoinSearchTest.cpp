// Where two parts of a split encoding join, looked for over the packets each part kept: the
// first packet of the first part at or after the middle that the second part stamped alike
// and that the codec's rule accepts.
#include "converter/split/JoinSearch.h"
#include "converter/split/JoinRule.h"
#include "converter/split/KeptPackets.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

// Accepts exactly the pairs given, and remembers every pair it was asked about.
class ScriptedRule : public JoinRule {
public:
    explicit ScriptedRule(std::set<std::pair<int64_t, int64_t>> accepted)
        : m_accepted(std::move(accepted)) {}
    bool Joins(KeptPackets&, const KeptPackets&, int64_t k, int64_t j) override {
        asked.emplace_back(k, j);
        return m_accepted.count({k, j}) != 0;
    }
    std::vector<std::pair<int64_t, int64_t>> asked;

private:
    std::set<std::pair<int64_t, int64_t>> m_accepted;
};

// Packets numbered from firstIndex, stamped as given.
KeptPackets Kept(int64_t firstIndex, const std::vector<int64_t>& stamps) {
    KeptPackets kept;
    AVPacket* packet = av_packet_alloc();
    for (size_t i = 0; i < stamps.size(); ++i) {
        packet->pts = stamps[i];
        kept.Add(firstIndex + int64_t(i), *packet);
    }
    av_packet_free(&packet);
    return kept;
}

struct SearchCase {
    const char* name;
    // The first part's packets from number 10, the second part's from number 0.
    std::vector<int64_t> firstStamps;
    std::vector<int64_t> secondStamps;
    int64_t middle;
    int64_t shift;
    int64_t from;
    std::set<std::pair<int64_t, int64_t>> accepted;
    std::optional<JoinPoint> expected;
    int64_t expectedNext;
    // The pairs the rule must have been asked about, in order.
    std::vector<std::pair<int64_t, int64_t>> asked;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class JoinSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(JoinSearchTest, FindsTheFirstAcceptedPacketAtOrAfterTheMiddle) {
    const SearchCase& c = GetParam();
    KeptPackets first = Kept(10, c.firstStamps);
    const KeptPackets second = Kept(0, c.secondStamps);
    ScriptedRule rule(c.accepted);
    const auto [found, next] = FindJoin(first, second, rule, c.middle, c.shift, c.from);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(next, c.expectedNext);
    EXPECT_EQ(rule.asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinSearchTest,
    ::testing::Values(
        // Packets 10 to 14 at 0, 1024, ...; the middle at 2048 is packet 12, which the second
        // part (1000 samples later in its own count) has as its packet 1.
        SearchCase{"AtTheMiddle",
                   {0, 1024, 2048, 3072, 4096},
                   {24, 1048, 2072, 3096},
                   2048,
                   1000,
                   0,
                   {{12, 1}},
                   JoinPoint{12, 1},
                   13,
                   {{12, 1}}},
        SearchCase{"TheRuleRefusesTheFirstCandidate",
                   {0, 1024, 2048, 3072, 4096},
                   {24, 1048, 2072, 3096},
                   2048,
                   1000,
                   0,
                   {{13, 2}},
                   JoinPoint{13, 2},
                   14,
                   {{12, 1}, {13, 2}}},
        // A first-part stamp the second part never made is passed over without asking.
        SearchCase{"StampsThatDoNotLineUp",
                   {0, 1024, 2048, 3072, 4096},
                   {24, 1000, 2072, 3096},
                   1000,
                   1000,
                   0,
                   {{13, 2}},
                   JoinPoint{13, 2},
                   14,
                   {{11, 0}, {13, 2}}},
        SearchCase{"NoneJoinsYet",
                   {0, 1024, 2048, 3072},
                   {24, 1048, 2072},
                   2048,
                   1000,
                   0,
                   {},
                   std::nullopt,
                   14,
                   {{12, 1}, {13, 2}}},
        // A later look goes on after the packets looked at before.
        SearchCase{"GoesOnWhereItStopped",
                   {0, 1024, 2048, 3072, 4096},
                   {24, 1048, 2072, 3096},
                   2048,
                   1000,
                   14,
                   {{12, 1}, {14, 3}},
                   JoinPoint{14, 3},
                   15,
                   {{14, 3}}},
        // The first kept packet has no packet before it to follow.
        SearchCase{"NeverTheFirstKeptPacket",
                   {2048, 3072},
                   {1048, 2072},
                   0,
                   1000,
                   0,
                   {{10, 0}, {11, 1}},
                   JoinPoint{11, 1},
                   12,
                   {{11, 1}}}),
    CaseName());

} // namespace

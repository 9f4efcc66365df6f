/*
 * Table tests for ParseProfileLine, which splits a "key = v1, v2" line into a trimmed key, the
 * values in order with repeats, and the set of distinct values. Each case lists all three results;
 * two further tests check the length cap and the order of the set.
 */
#include "profiles/ProfileLine.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

namespace {

// PrintTo makes gtest name a failing case by its name field instead of dumping its fields.
struct LineCase {
    const char* name;
    QString line;
    QString key;
    QStringList values;
    std::set<QString> valueSet;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ParseProfileLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseProfileLineTest, SplitsKeyAndValues) {
    const ProfileLine parsed = ParseProfileLine(GetParam().line);
    EXPECT_EQ(parsed.Key, GetParam().key);
    EXPECT_EQ(parsed.Values, GetParam().values);
    EXPECT_EQ(parsed.ValueSet, GetParam().valueSet);
}

// Only the first '=' splits: a later one is value text, a comma before it stays in the key, and a
// line without '=' is all key with no values. Empty values between commas are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseProfileLineTest,
    ::testing::Values(LineCase{"SpaceAfterComma",
                               "VideoFrameRate = Auto, Auto",
                               "VideoFrameRate",
                               {"Auto", "Auto"},
                               {"Auto"}},
                      LineCase{"DuplicateDefault",
                               "AudioBitRate = Auto, Auto, 32, 40",
                               "AudioBitRate",
                               {"Auto", "Auto", "32", "40"},
                               {"32", "40", "Auto"}},
                      LineCase{"EndHasNoValues", "END", "END", {}, {}},
                      LineCase{"KeyIsTrimmed", "  \tType\t=  .MP3  ", "Type", {".MP3"}, {".MP3"}},
                      LineCase{"NothingAfterEquals", "ConvParam =", "ConvParam", {""}, {""}},
                      LineCase{"EmptyValuesCount", "A = ,x,", "A", {"", "x", ""}, {"", "x"}},
                      LineCase{"SecondEqualsIsText", "A = b=c, d", "A", {"b=c", "d"}, {"b=c", "d"}},
                      LineCase{"EmptyLine", "", "", {}, {}},
                      LineCase{"CommaInKeyIsKeyText", "a,b = 1", "a,b", {"1"}, {"1"}}),
    CaseName());

// 40000 characters are cut to 32767 in the key and in the first value, while the short second
// value is unaffected.
TEST(ParseProfileLine, CapsKeysAndValuesAt32767Characters) {
    const QString longText(40000, QLatin1Char('x'));
    const ProfileLine parsed = ParseProfileLine(longText + " = " + longText + ", y");
    EXPECT_EQ(parsed.Key.size(), 32767);
    ASSERT_EQ(parsed.Values.size(), 2);
    EXPECT_EQ(parsed.Values[0].size(), 32767);
    EXPECT_EQ(parsed.Values[1], "y");
}

// Ordinal order puts digits before capitals before lower case, so "112" precedes "32" and "Auto"
// and "auto" stay two entries.
TEST(ParseProfileLine, OrdersTheSetOrdinally) {
    const ProfileLine parsed = ParseProfileLine("AudioBitRate = 32, 112, auto, Auto");
    EXPECT_EQ(QStringList(parsed.ValueSet.begin(), parsed.ValueSet.end()),
              (QStringList{"112", "32", "Auto", "auto"}));
}

} // namespace

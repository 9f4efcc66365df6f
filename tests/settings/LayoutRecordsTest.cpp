/*
 * Checks two record parsers: space-separated rectangle text through ParseRectRecord with a fixed
 * fallback, and comma-separated font text through ParseFontRecord. Fields are read in order until
 * the first one that cannot be read, and every later field keeps its fallback. For fonts the
 * fallback is zero, and only the low eight bits of the small fields are kept.
 */
#include "settings/LayoutRecords.h"
#include "tests/common/TableCase.h"
#include "tests/settings/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct RectCase {
    const char* name;
    const char* text;
    RectRecord expected;
    friend void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }
};

class RectRecords : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectRecords, Parse) {
    // Every fallback field differs, so each case shows exactly which fields the text replaced: "10
    // 20" gives {10, 20, 3, 4}.
    const RectRecord fallback{1, 2, 3, 4};
    EXPECT_EQ(ParseRectRecord(GetParam().text, fallback), GetParam().expected);
}

// A comma is not white space, so "10,20,30,40" stops after 10. Out-of-range numbers clamp to the
// int limits instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectRecords,
    ::testing::Values(RectCase{"Full", "10 20 110 60", {10, 20, 110, 60}},
                      RectCase{"Signed", "-5 +6\t-7   8", {-5, 6, -7, 8}},
                      RectCase{"TwoFields", "10 20", {10, 20, 3, 4}},
                      RectCase{"StopsAtGarbage", "10 x 30 40", {10, 2, 3, 4}},
                      RectCase{"TrailingTextIgnored", "1 2 3 4 5 junk", {1, 2, 3, 4}},
                      RectCase{"Empty", "", {1, 2, 3, 4}},
                      RectCase{"CommaIsNoSeparator", "10,20,30,40", {10, 2, 3, 4}},
                      RectCase{"Saturates",
                               "99999999999999999999 -99999999999 0 0",
                               {2147483647, -2147483647 - 1, 0, 0}}),
    CaseName());

TEST(FontRecords, FullRecord) {
    const FontRecord f = ParseFontRecord("-16, 0,0,0,700,1,0,1,0,0,0,4,3");
    EXPECT_EQ(f.height, -16);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.italic, 1);
    EXPECT_EQ(f.strikeOut, 1);
    EXPECT_EQ(f.quality, 4);
    EXPECT_EQ(f.pitchAndFamily, 3);
}

TEST(FontRecords, OnlyTheLowEightBitsOfTheSmallFieldsCount) {
    // 257 keeps 1 (257 minus 256), 511 keeps 255, and -1 keeps 255 from its low byte.
    const FontRecord f = ParseFontRecord("12,0,0,0,400,257,511,-1,0,0,0,0,0");
    EXPECT_EQ(f.italic, 1);
    EXPECT_EQ(f.underline, 255);
    EXPECT_EQ(f.strikeOut, 255);
}

TEST(FontRecords, ShortOrBrokenRecordsLeaveTheRestZero) {
    FontRecord expected;
    expected.height = 12;
    expected.width = 5;
    EXPECT_EQ(ParseFontRecord("12,5"), expected);
    // An empty field between commas ends the parse, so 9 is never read.
    EXPECT_EQ(ParseFontRecord("12,5,,9"), expected);
    EXPECT_EQ(ParseFontRecord("12,5 ,9"), expected) << "white space only before a number";
    EXPECT_EQ(ParseFontRecord(""), FontRecord{});
    EXPECT_EQ(ParseFontRecord("garbage"), FontRecord{});
}

} // namespace

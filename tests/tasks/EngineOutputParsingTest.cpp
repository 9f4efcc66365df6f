/*
 * Table tests for reading engine output. ParseProbeOutput takes the duration text that follows the
 * first "Duration: " marker. ParseDurationText turns exactly HH:MM:SS into whole seconds.
 * ProgressStep scans output from a given position for the last complete "time=" value, converts it
 * to a percent of the effective length and returns where the next scan should start. A final test
 * feeds one value split across two reads.
 */
#include "tasks/EngineOutputParsing.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

namespace {

struct ProbeCase {
    const char* name;
    QString output;
    bool ok;
    QString durationText;

    friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class ParseProbeOutputTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ParseProbeOutputTest, FindsTheDurationText) {
    // The text is compared only on success, so the failing rows do not fix what a failure leaves
    // in it.
    QString text = "untouched";
    EXPECT_EQ(ParseProbeOutput(GetParam().output, text), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(text, GetParam().durationText);
    }
}

// In every row the text runs from just after the marker to the first '.' or ',' that follows it.
// The marker must match case exactly, and a marker followed by neither character fails.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseProbeOutputTest,
    ::testing::Values(
        ProbeCase{"Typical",
                  "Input #0, wav\n  Duration: 00:03:25.12, start: 0.000000, bitrate: 128 kb/s\n",
                  true, "00:03:25"},
        ProbeCase{"NotAvailable", "Duration: N/A, bitrate: N/A", true, "N/A"},
        ProbeCase{"NoFractionEndsAtComma", "Duration: 00:00:07, start: 0, bitrate: 5.5 kb/s", true,
                  "00:00:07"},
        ProbeCase{"DotWithoutBitrateEndsAtComma", "Duration: 00:00:07, start: 0.5", true,
                  "00:00:07"},
        ProbeCase{"DotRightAfterBitrateWord", "Duration: 01:00:00, bitrate. 5", true, "01:00:00"},
        ProbeCase{"OnlyTheFirstMarkerCounts",
                  "Duration: 00:00:01.00, bitrate: 1\nDuration: 00:09:09.00, bitrate: 1", true,
                  "00:00:01"},
        ProbeCase{"HundredHours", "Duration: 100:00:00.00, start: 0, bitrate: 1", true,
                  "100:00:00"},
        ProbeCase{"NoMarker", "Input #0\nno such file\n", false, ""},
        ProbeCase{"NoEnd", "Duration: 00:00:01", false, ""},
        ProbeCase{"MarkerIsCaseSensitive", "duration: 00:00:01.00, bitrate: 1", false, ""},
        ProbeCase{"Empty", "", false, ""}),
    CaseName());

struct DurationCase {
    const char* name;
    QString text;
    bool ok;
    int seconds;

    friend void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
};

class ParseDurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ParseDurationTextTest, GivesWholeSeconds) {
    // Every failing row expects 0, so a failure must overwrite the starting -1.
    int seconds = -1;
    EXPECT_EQ(ParseDurationText(GetParam().text, seconds), GetParam().ok);
    EXPECT_EQ(seconds, GetParam().seconds);
}

// Each field must have exactly two digits, so "1:02:03" and "100:00:00" fail. The text a
// hundred-hour probe yields is therefore refused here. With no range check, 00:99:99 gives 99 × 60
// + 99 = 6039.
INSTANTIATE_TEST_SUITE_P(Table, ParseDurationTextTest,
                         ::testing::Values(DurationCase{"FiftyNine", "00:00:59", true, 59},
                                           DurationCase{"HourMinuteSecond", "01:02:03", true, 3723},
                                           DurationCase{"NoRangeCheck", "00:99:99", true, 6039},
                                           DurationCase{"ShortHour", "1:02:03", false, 0},
                                           DurationCase{"HundredHours", "100:00:00", false, 0},
                                           DurationCase{"NotAvailable", "N/A", false, 0},
                                           DurationCase{"WrongSeparator", "00.02:03", false, 0},
                                           DurationCase{"Letter", "00:0a:03", false, 0},
                                           DurationCase{"Empty", "", false, 0}),
                         CaseName());

// position is where scanning starts in output; newPosition is where the next call should start.
struct ProgressCase {
    const char* name;
    QString output;
    qsizetype position;
    double effectiveLength;
    qsizetype newPosition;
    std::optional<int> percent;

    friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressStepTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressStepTest, ReportsTheLastCompleteValue) {
    const ProgressCase& c = GetParam();
    const ProgressResult result = ProgressStep(c.output, c.position, c.effectiveLength);
    EXPECT_EQ(result.position, c.newPosition);
    EXPECT_EQ(result.percent, c.percent);
}

// The new position is the '.' or space ending the whole part of the last complete value: in
// "time=50.23" the '.' is at index 7, and 50.23 / 200 truncates to 25. Readings a little past the
// end are held at 99, while 450 of 200 is taken as wrong and reported as 0. An unfinished value
// leaves the position at its own marker, index 12, so the next call reads it again.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressStepTest,
    ::testing::Values(
        ProgressCase{"Quarter", "time=50.23 bitrate=", 0, 200, 7, 25},
        ProgressCase{"JustBelowEnd", "time=199.99 ", 0, 200, 8, 99},
        ProgressCase{"AtEnd", "time=200.00 ", 0, 200, 8, 100},
        ProgressCase{"PastEndHeldAt99", "time=210.4 ", 0, 200, 8, 99},
        ProgressCase{"FarPastEndIsAWrongReading", "time=450 x", 0, 200, 8, 0},
        ProgressCase{"LastOfSeveralValues", "time=10.0 a time=20.0 b time=30.0 c", 0, 100, 31, 30},
        ProgressCase{"IncompleteValueWaits", "time=10.0 a time=2", 0, 100, 12, std::nullopt},
        ProgressCase{"OnlyNewOutputIsSearched", "time=90.0 time=10", 9, 100, 10, std::nullopt},
        ProgressCase{"NoMarker", "size= 10kB", 3, 100, 3, std::nullopt},
        ProgressCase{"ClockFormatReadsAsZero", "time=00:01:05.20 ", 0, 100, 13, 0},
        ProgressCase{"NotANumberReadsAsZero", "time=abc ", 0, 100, 8, 0},
        ProgressCase{"NoLengthNoPercent", "time=50.00 ", 0, 0, 7, std::nullopt},
        ProgressCase{"NegativeIsZero", "time=-5.0 ", 0, 100, 7, 0},
        ProgressCase{"SpaceEndsAValueWithoutFraction", "time=50 bitrate", 0, 100, 7, 50}),
    CaseName());

// The first read stops at the marker at index 9 with no percent; the next read completes 60.00,
// which is 30 % of 200.
TEST(ProgressStep, ValueSplitAcrossReadsIsReportedOnceComplete) {
    QString output = "size=1kB time=6";
    ProgressResult first = ProgressStep(output, 0, 200);
    EXPECT_FALSE(first.percent.has_value());
    output += "0.00 bitrate=";
    const ProgressResult second = ProgressStep(output, first.position, 200);
    EXPECT_EQ(second.percent, 30);
}

} // namespace

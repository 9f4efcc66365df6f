/*
 * Checks the process-wide display scale. InitDisplayScaleFromDpi sets a mode and a pixel ratio,
 * which DisplayScaleMode, ScaleX, ScaleY and DisplayPixelRatio then report. ResetDisplayScale
 * returns to the unmeasured state, and since that state outlives a test, each test resets it
 * before and after.
 */
#include "settings/DisplayScale.h"
#include "tests/common/TableCase.h"
#include "tests/settings/QStringPrinter.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Each row holds the measured DPI on both axes and Qt's pixel ratio, then the expected mode and
// the expected results of ScaleX(10), ScaleX(3) and ScaleY(10).
struct ScaleCase {
    const char* name;
    int dpiX;
    int dpiY;
    double pixelRatio;
    int mode;
    int scaleX10;
    int scaleX3;
    int scaleY10;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class DisplayScaleTable : public ::testing::TestWithParam<ScaleCase> {
protected:
    void SetUp() override { ResetDisplayScale(); }
    void TearDown() override { ResetDisplayScale(); }
};

TEST_P(DisplayScaleTable, ModeAndScaledSizes) {
    const ScaleCase& c = GetParam();
    InitDisplayScaleFromDpi(c.dpiX, c.dpiY, c.pixelRatio);
    EXPECT_EQ(DisplayScaleMode(), c.mode);
    EXPECT_EQ(ScaleX(10), c.scaleX10);
    EXPECT_EQ(ScaleX(3), c.scaleX3);
    EXPECT_EQ(ScaleY(10), c.scaleY10);
    EXPECT_EQ(DisplayPixelRatio(), c.pixelRatio);
}

// Expected sizes follow DPI divided by the pixel ratio, cut to whole pixels: at 120 DPI, 10
// becomes 12 (12.5) and 3 stays 3 (3.75). In X120Y144QtScaled the Y axis gives 144 / 1.25 = 115.2,
// so 10 becomes 12. Rows in mode 2 leave sizes unscaled.
INSTANTIATE_TEST_SUITE_P(
    Dpi, DisplayScaleTable,
    ::testing::Values(ScaleCase{"At96", 96, 96, 1.0, 0, 10, 3, 10},
                      ScaleCase{"At120", 120, 120, 1.0, 1, 12, 3, 12},
                      ScaleCase{"At144", 144, 144, 1.0, 2, 10, 3, 10},
                      ScaleCase{"Below120", 110, 110, 1.0, 0, 10, 3, 10},
                      ScaleCase{"X120Y144", 120, 144, 1.0, 1, 12, 3, 15},
                      ScaleCase{"X144Y120", 144, 120, 1.0, 1, 15, 4, 12},
                      ScaleCase{"X96Y144", 96, 144, 1.0, 2, 10, 3, 10},
                      // Qt draws each logical pixel as 1.25 device pixels already.
                      ScaleCase{"At120QtScaled", 120, 120, 1.25, 1, 10, 3, 10},
                      ScaleCase{"X120Y144QtScaled", 120, 144, 1.25, 1, 10, 3, 12},
                      ScaleCase{"At144QtScaled", 144, 144, 1.5, 2, 10, 3, 10},
                      ScaleCase{"At240QtScaledTwice", 240, 240, 2.0, 2, 10, 3, 10}),
    CaseName());

TEST(DisplayScale, UnmeasuredLeavesSizesAlone) {
    ResetDisplayScale();
    EXPECT_EQ(DisplayScaleMode(), 0);
    EXPECT_EQ(ScaleX(123), 123);
    EXPECT_EQ(ScaleY(-7), -7);
}

// At 120 DPI, 7 × 1.25 = 8.75 gives 8 and -7 gives -8, so results are cut toward zero rather than
// floored.
TEST(DisplayScale, TruncatesTowardZero) {
    ResetDisplayScale();
    InitDisplayScaleFromDpi(120, 120);
    EXPECT_EQ(ScaleX(-3), -3);
    EXPECT_EQ(ScaleY(7), 8);
    EXPECT_EQ(ScaleY(-7), -8);
    ResetDisplayScale();
}

TEST(DisplayScale, ANullWindowChangesNothing) {
    ResetDisplayScale();
    InitDisplayScaleFromDpi(144, 144, 1.5);
    InitDisplayScale(nullptr);
    EXPECT_EQ(DisplayScaleMode(), 2);
    EXPECT_EQ(DisplayPixelRatio(), 1.5);
    ResetDisplayScale();
    EXPECT_EQ(DisplayPixelRatio(), 1.0);
}

} // namespace

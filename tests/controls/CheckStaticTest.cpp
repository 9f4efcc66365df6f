/*
 * Checks the check box and static text controls by rendering them and reading pixels. The check
 * box tests share a shown window holding one CTransCheck, so clicks, hover and the themed style
 * behave as on screen; the glyph test runs that fixture once per table row. The classic box, the
 * style-to-format mapping and the formatted text helper are tested alone. The static text tests
 * use an unshown window whose label font has no antialiasing, so text pixels are opaque and BoxOf
 * can find them.
 */
#include "controls/ClassicCheckBox.h"
#include "controls/TextFormat.h"
#include "controls/TransCheck.h"
#include "controls/TransStatic.h"
#include "tests/common/TableCase.h"
#include "tests/controls/ControlTestUtil.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class TransCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 60);
        check = new CTransCheck(&window);
        check->setGeometry(10, 10, 150, 25);
        check->setText(QStringLiteral("Overwrite existing file"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    CTransCheck* check = nullptr;
};

TEST_F(TransCheckTest, ClickTogglesBeforeTheParentReadsTheState) {
    std::vector<int> seen;
    QObject::connect(check, &QAbstractButton::clicked, [&] { seen.push_back(check->m_nCheck); });
    // Expected trace: the first click leaves 1 and the second 0; forcing 5, which counts as
    // unchecked, makes the third click give 1; forcing 1 makes the space key give 0, hence {1, 0,
    // 1, 0}.
    QTest::mouseClick(check, Qt::LeftButton);
    QTest::mouseClick(check, Qt::LeftButton);
    check->m_nCheck = 5; // anything but 1 counts as unchecked
    QTest::mouseClick(check, Qt::LeftButton);
    check->m_nCheck = 1;
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(TransCheckTest, ThemedGlyphFollowsTheStateAndTheTextFollowsTheGlyph) {
    // The pixel checks below assume the themed glyph, so the test stops here when the style is not
    // themed.
    ASSERT_TRUE(check->IsThemed()) << "a widget application should draw themed check boxes";
    const QImage unchecked = RenderWidget(*check);
    check->m_nCheck = 1;
    const QImage checked = RenderWidget(*check);
    const QRect glyphArea(0, 0, 15, 25);
    EXPECT_NE(unchecked.copy(glyphArea), checked.copy(glyphArea));
    // The glyph is 15 pixels, vertically centred: rows (25 - 15) / 2 = 5 to 19.
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 15; ++x) {
            // Rows 0 to 4 and 20 to 24 lie above and below the 15-pixel glyph in the 25-pixel-high
            // control.
            if (y < 5 || y >= 20) {
                EXPECT_TRUE(IsBlank(checked, x, y))
                    << "glyph outside its rectangle at " << x << "," << y;
            }
        }
    }
    // The text starts two pixels right of the glyph.
    int firstTextColumn = -1;
    for (int x = 15; x < 150 && firstTextColumn < 0; ++x) {
        for (int y = 0; y < 25; ++y) {
            if (!IsBlank(checked, x, y)) {
                firstTextColumn = x;
                break;
            }
        }
    }
    // A two-pixel gap puts the text at column 17; the bound of 20 lets the first letter begin with
    // a few blank columns.
    EXPECT_GE(firstTextColumn, 17);
    EXPECT_LE(firstTextColumn, 20);
}

TEST_F(TransCheckTest, DrawsOverTheCapturedBackground) {
    // Column 149 of the top row is the last column of the 150-pixel-wide check box, away from
    // glyph and text, so only a background can reach it.
    EXPECT_TRUE(IsBlank(RenderWidget(*check), 149, 0)) << "drew a background before capture";
    QImage parent(window.size(), QImage::Format_RGB32);
    parent.fill(QColor(1, 2, 3));
    check->CaptureBackground(&parent);
    EXPECT_EQ(ColorAt(RenderWidget(*check), 149, 0), RGB(1, 2, 3));
}

// One table row: the check value, the pressed look passed to DrawItem, whether the mouse hovers,
// and the theme state number the drawing must match.
struct GlyphCase {
    const char* name;
    int check;
    bool pressed;
    bool hover;
    int state;
    friend void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }
};

class CheckGlyphStateTest : public TransCheckTest,
                            public ::testing::WithParamInterface<GlyphCase> {};

// The glyph the check box draws is the style's check box in the state its check value,
// pressed look and hover give.
TEST_P(CheckGlyphStateTest, DrawsTheThemedGlyphOfItsState) {
    const GlyphCase& c = GetParam();
    check->m_nCheck = c.check;
    // Two moves to distinct points outside the check box leave the pointer away from it, so no
    // hover remains from an earlier step; the wait below confirms the hover state before drawing.
    QTest::mouseMove(&window, QPoint(190, 50));
    QTest::mouseMove(&window, QPoint(191, 51));
    if (c.hover) {
        QTest::mouseMove(check, QPoint(5, 12));
    }
    ASSERT_TRUE(WaitFor([&] { return check->IsHover() == c.hover; }));
    QImage drawn(150, 25, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        check->DrawItem(painter, QRect(0, 0, 150, 25), c.pressed);
    }
    QImage expected(150, 25, QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        CThemeApi api;
        HTHEME theme = CThemeApi::OpenThemeData(check, QStringLiteral("Button"));
        ASSERT_EQ(CThemeApi::DrawThemeBackground(theme.get(), &painter, CThemeApi::BP_CHECKBOX,
                                                 c.state, QRect(0, 5, 15, 15), nullptr),
                  1);
    }
    // Comparing 16 columns also checks that the column right after the 15-pixel glyph is the same
    // in both images.
    EXPECT_EQ(drawn.copy(0, 0, 16, 25), expected.copy(0, 0, 16, 25));
    QTest::mouseMove(&window, QPoint(190, 50));
}

// Checked gives states 5 to 7 and unchecked 1 to 3, as normal, hot and pressed; pressed outranks
// hover, since CheckedPressedHover expects the same 7 as CheckedPressed, and a check value of 2
// draws like 0.
INSTANTIATE_TEST_SUITE_P(States, CheckGlyphStateTest,
                         ::testing::Values(GlyphCase{"CheckedPressed", 1, true, false, 7},
                                           GlyphCase{"CheckedPressedHover", 1, true, true, 7},
                                           GlyphCase{"CheckedHot", 1, false, true, 6},
                                           GlyphCase{"CheckedNormal", 1, false, false, 5},
                                           GlyphCase{"UncheckedPressed", 0, true, false, 3},
                                           GlyphCase{"UncheckedHot", 0, false, true, 2},
                                           GlyphCase{"UncheckedNormal", 0, false, false, 1},
                                           GlyphCase{"OtherValuesAreUnchecked", 2, false, false,
                                                     1}),
                         CaseName());

TEST(ClassicCheckBoxTest, SunkenFrameWhiteFieldAndTickWhenChecked) {
    QPalette palette;
    // Each palette role gets its own colour, so each drawn pixel tells which role painted it; Base
    // is 255,255,254 rather than white so the field can be told from the Light line.
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    palette.setColor(QPalette::Light, QColor(255, 255, 255));
    palette.setColor(QPalette::Shadow, QColor(64, 64, 64));
    palette.setColor(QPalette::Midlight, QColor(212, 208, 200));
    palette.setColor(QPalette::Base, QColor(255, 255, 254));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    auto draw = [&](bool checked) {
        QImage image(15, 15, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DrawClassicCheckBox(painter, image.rect(), checked, palette);
        painter.end();
        return image;
    };
    const QImage off = draw(false);
    // Along column 7 the outer frame is Dark on top and Light at the bottom, and the inner frame
    // Shadow on top and Midlight at the bottom: a sunken frame two pixels thick.
    EXPECT_EQ(ColorAt(off, 7, 0), RGB(128, 128, 128));
    EXPECT_EQ(ColorAt(off, 7, 14), RGB(255, 255, 255));
    EXPECT_EQ(ColorAt(off, 7, 1), RGB(64, 64, 64));
    EXPECT_EQ(ColorAt(off, 7, 13), RGB(212, 208, 200));
    EXPECT_TRUE(BoxOf(off, RGB(0, 0, 0), off.rect()).isEmpty());
    // With two frame pixels on each side, the field of the 15-pixel box spans 15 - 4 = 11 pixels
    // from (2, 2).
    EXPECT_EQ(BoxOf(off, RGB(255, 255, 254), off.rect()), QRect(2, 2, 11, 11));
    const QImage on = draw(true);
    EXPECT_EQ(BoxOf(on, RGB(0, 0, 0), on.rect()), QRect(4, 4, 7, 7));
}

struct FormatCase {
    const char* name;
    unsigned style;
    unsigned format;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class StaticFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StaticFormatTest, StyleBitsGiveTheTextFormat) {
    EXPECT_EQ(StaticTextFormat(GetParam().style), GetParam().format);
}

// Expected values are plain bit sums, so combined styles check that the bits combine: style 513
// holds 512 and 1, and its 37 is 36 + 1. Styles 12 and 11 show low values that replace the
// wrapping bit instead of adding to it: 12 gives 0, and 11 gives 3 without 16.
INSTANTIATE_TEST_SUITE_P(
    Styles, StaticFormatTest,
    ::testing::Values(
        FormatCase{"PlainWrapsWords", 0, 16}, FormatCase{"Centre", 1, 1 | 16},
        FormatCase{"Right", 2, 2 | 16}, FormatCase{"CentreImageIsOneCentredLine", 512, 36},
        FormatCase{"CentredAndCentreImage", 513, 37}, FormatCase{"NoPrefix", 128, 2048 | 16},
        FormatCase{"EndEllipsis", 16384, 262144 | 32768},
        FormatCase{"PathEllipsis", 32768, 262144 | 16384},
        FormatCase{"WordEllipsis", 49152, 262144 | 32768 | 16384}, FormatCase{"NoWrapType", 12, 0},
        FormatCase{"CentreAndRightBitsOfTheSimpleType", 11, 3}),
    CaseName());

class TransStaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 100);
        label = new CTransStatic(&window);
        label->setGeometry(10, 10, 70, 60);
        QFont font = label->font();
        // Without antialiasing each text pixel is fully opaque, which BoxOf needs, as it counts
        // only pixels with full alpha.
        font.setStyleStrategy(QFont::NoAntialias);
        label->setFont(font);
        label->setText(QStringLiteral("one two three four"));
    }
    QRect TextBox() {
        const QImage image = RenderWidget(*label);
        return BoxOf(image, RGB(0, 0, 0), image.rect());
    }
    QWidget window;
    CTransStatic* label = nullptr;
};

TEST_F(TransStaticTest, WrapsWordsUnlessCentreImageKeepsOneCentredLine) {
    const int line = QFontMetrics(label->font()).height();
    const QRect wrapped = TextBox();
    ASSERT_FALSE(wrapped.isEmpty());
    EXPECT_GT(wrapped.height(), line) << "plain static did not wrap";
    EXPECT_LT(wrapped.top(), 5) << "plain static text is not at the top";

    label->SetStaticStyle(CTransStatic::SS_CENTERIMAGE);
    const QRect single = TextBox();
    ASSERT_FALSE(single.isEmpty());
    EXPECT_LE(single.height(), line);
    // The label is 60 pixels high, so a vertically centred line has its middle near 30; half a
    // line of slack covers rounding and the font's ascent and descent.
    const int middle = single.top() + single.height() / 2;
    EXPECT_NEAR(middle, 30, line / 2) << "one line, but not vertically centred";
}

TEST_F(TransStaticTest, RightAlignmentAndBoldStyle) {
    label->setText(QStringLiteral("ab"));
    const QRect left = TextBox();
    label->SetStaticStyle(CTransStatic::SS_RIGHT);
    const QRect right = TextBox();
    EXPECT_LT(left.left(), 3);
    EXPECT_GT(right.right(), 65);

    label->SetStaticStyle(0);
    label->setText(QStringLiteral("Kestrune"));
    const QRect normal = TextBox();
    label->SetTextStyle(CTransStatic::kTextBold);
    EXPECT_EQ(label->GetTextStyle(), 4);
    EXPECT_GT(TextBox().width(), normal.width()) << "bold text is not wider";
}

TEST_F(TransStaticTest, TextColourOverTheCapturedBackground) {
    label->m_clrText = RGB(200, 10, 10);
    QImage before = RenderWidget(*label);
    // (69, 59) is the label's bottom-right pixel, clear of any text, so only a background can
    // paint it.
    EXPECT_TRUE(IsBlank(before, 69, 59));
    QImage parent(window.size(), QImage::Format_RGB32);
    parent.fill(QColor(9, 99, 9));
    label->CaptureBackground(&parent);
    const QImage after = RenderWidget(*label);
    EXPECT_EQ(ColorAt(after, 69, 59), RGB(9, 99, 9));
    EXPECT_FALSE(BoxOf(after, RGB(200, 10, 10), after.rect()).isEmpty());
}

TEST(TextFormatTest, AmpersandUnderlinesUnlessNoPrefix) {
    QImage image(100, 30, QImage::Format_ARGB32);
    // Returns the width of the black text drawn with the given format; the image is shared, so
    // each call clears it to transparent first.
    auto width = [&](unsigned format) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(Qt::black);
        DrawFormattedText(painter, image.rect(), QStringLiteral("a&&b"), format);
        painter.end();
        return BoxOf(image, RGB(0, 0, 0), image.rect()).width();
    };
    // "a&&b" shows one ampersand with prefixes, two without.
    EXPECT_LT(width(TextFormat::kSingleLine),
              width(TextFormat::kSingleLine | TextFormat::kNoPrefix));
}

} // namespace

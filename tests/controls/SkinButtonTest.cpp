/*
 * Tests the skin button by showing it in a window, driving its normal, hover and pressed looks
 * with real mouse events, and checking the rendered pixels. Each button sits over a captured
 * background of one solid colour. Tests find faces, text and icons either by sampling single
 * pixels or by taking the bounding box of every pixel in a chosen colour. Parameterised suites
 * cover each preset's gradient face and the text shift while pressed. Plain tests cover preset
 * selection, display scaling, text and icon colours, the disabled look and icon loading. A final
 * suite calls the placement function directly on an offscreen painter, with no widget.
 */
#include "controls/SkinButton.h"
#include "controls/GradientFill.h"
#include "controls/SkinPainter.h"
#include "controls/TextFormat.h"
#include "settings/DisplayScale.h"
#include "tests/common/TableCase.h"
#include "tests/controls/ControlTestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fills the captured parent image, so any sampled pixel still in this colour shows that nothing
// was drawn over the background there.
constexpr COLORREF kParentColor = RGB(10, 200, 10);
// A colour unlikely to occur in any face, so a bounding box of it finds only text drawn in the
// style's button-text colour.
constexpr COLORREF kTextColor = RGB(200, 0, 200);

// Sets the style's button-text colour for one test and puts the old one back.
class ButtonTextColor {
public:
    explicit ButtonTextColor(COLORREF color) : m_saved(QApplication::palette()) {
        QPalette palette = m_saved;
        palette.setColor(QPalette::ButtonText, ToQColor(color));
        QApplication::setPalette(palette);
    }
    ~ButtonTextColor() { QApplication::setPalette(m_saved); }

private:
    // A copy of the whole palette taken before the change. Tests declare the guard before
    // rendering so the override lasts for every render in the test.
    QPalette m_saved;
};

// Selects which mouse state Render sets up before it grabs the image.
enum class Look { Normal, Hover, Pressed };

// A shown window with one skin button over a captured plain background; the looks are
// driven with the mouse.
class SkinButtonFixture : public ::testing::Test {
protected:
    // The font is made non-antialiased before showing, so glyph edges have no blended pixels. The
    // background is captured only after the geometry is set and the window is exposed.
    void SetUp() override {
        window.resize(200, 120);
        button = new CSkinButton(&window);
        button->setGeometry(20, 20, 80, 60);
        QFont font = button->font();
        font.setStyleStrategy(QFont::NoAntialias); // text pixels in their exact colour
        button->setFont(font);
        window.show();
        // Hover and press need a visible window, so if it never appears the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QImage parent(window.size(), QImage::Format_RGB32);
        parent.fill(ToQColor(kParentColor));
        button->CaptureBackground(&parent);
        // Starts every test with the pointer off the button.
        MoveAway();
    }
    void TearDown() override {
        // A test that ends while the button is held down is released here, so the press does not
        // carry over.
        if (button->isDown()) {
            QTest::mouseRelease(button, Qt::LeftButton);
        }
        // The next test's window opens where this one was; a pointer left over its button
        // would enter it without ever having moved there.
        MoveAway();
    }

    void MoveAway() {
        // Two different points: a move to where the cursor already is sends nothing.
        QTest::mouseMove(&window, QPoint(3, 3));
        QTest::mouseMove(&window, QPoint(5, 5));
    }

    // Always starts from a non-hover state by moving away and waiting for hover to end. It then
    // applies the look at the button's centre (40, 30). A pressed image is grabbed while the
    // button is held and released afterwards, so the next render starts unpressed. Hover is polled
    // because enter and leave events arrive asynchronously.
    QImage Render(Look look) {
        MoveAway();
        EXPECT_TRUE(WaitFor([&] { return !button->IsHover(); })) << "hover did not end";
        if (look == Look::Hover) {
            QTest::mouseMove(button, QPoint(40, 30));
            EXPECT_TRUE(WaitFor([&] { return button->IsHover(); })) << "hover did not start";
        }
        if (look == Look::Pressed) {
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 30));
        }
        QImage image = RenderWidget(*button);
        if (look == Look::Pressed) {
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 30));
        }
        return image;
    }

    QWidget window;
    // The button is a child of window and is deleted with it; this pointer does not own it.
    CSkinButton* button = nullptr;
};

// One preset and look, with the expected face colours. The face is 60 rows high, and the top
// gradient covers h / split rows. For example, split 2 gives k = 30: rows 0–29 blend top1 to top2
// over 30 lines, and rows 30–59 blend bottom1 to bottom2 over 30 lines.
struct FaceCase {
    const char* name;
    // Negative means SetSkinStyle is not called, so the button keeps the style it was built with.
    int preset;
    Look look;
    int split; // negative: no face
    COLORREF top1, top2, bottom1, bottom2;
    // Lets gtest print the case's name instead of its raw bytes.
    friend void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }
};

class SkinFaceTest : public SkinButtonFixture, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(SkinFaceTest, FaceColoursOfTheLook) {
    const FaceCase& c = GetParam();
    if (c.preset >= 0) {
        ASSERT_TRUE(button->SetSkinStyle(c.preset));
    }
    button->setText(QString());
    const QImage image = Render(c.look);
    // The middle column, clear of the left and right border columns.
    const int x = 40;
    const int h = 60;
    // No face: every sampled row, including the two border rows, must still show the captured
    // background.
    if (c.split < 0) {
        for (int y : {0, 1, 2, 30, 59}) {
            EXPECT_EQ(Hex(ColorAt(image, x, y)), Hex(kParentColor)) << "a face was drawn, y " << y;
        }
        return;
    }
    EXPECT_EQ(Hex(ColorAt(image, x, 0)), Hex(RGB(171, 166, 151))) << "outer border";
    EXPECT_EQ(Hex(ColorAt(image, x, 1)), Hex(RGB(255, 255, 255))) << "inner border";
    // Columns 0 and 79 are the first and last columns of the 80-pixel-wide button, sampled at mid
    // height.
    EXPECT_EQ(Hex(ColorAt(image, 0, 30)), Hex(RGB(171, 166, 151))) << "outer border, left";
    EXPECT_EQ(Hex(ColorAt(image, 79, 30)), Hex(RGB(171, 166, 151))) << "outer border, right";
    // With split 3, k = 60 / 3 = 20, so the top gradient ends at row 19.
    const int k = h / c.split;
    for (int y : {2, k - 1}) {
        EXPECT_EQ(Hex(ColorAt(image, x, y)), Hex(GradientLineColor(c.top1, c.top2, y, k)))
            << "top gradient, y " << y;
    }
    for (int y : {k, h - 3}) {
        EXPECT_EQ(Hex(ColorAt(image, x, y)),
                  Hex(GradientLineColor(c.bottom1, c.bottom2, y - k, h - k)))
            << "bottom gradient, y " << y;
    }
}

// The base face pair. Preset 0 uses it for hover and pressed, preset 4 uses it for its normal look
// (and swapped for the other two), and a button with no preset uses it on hover.
constexpr COLORREF kBase1 = RGB(229, 239, 254);
constexpr COLORREF kBase2 = RGB(235, 239, 254);

// Preset 1 draws no face in any look. Preset 3 uses split 3 for hover and pressed, and its pressed
// bottom pair is the hover pair reversed. Preset 2's hover look reuses its top pair for the
// bottom.
INSTANTIATE_TEST_SUITE_P(
    Presets, SkinFaceTest,
    ::testing::Values(
        FaceCase{"Preset0Normal", 0, Look::Normal, -1, 0, 0, 0, 0},
        FaceCase{"Preset0Hover", 0, Look::Hover, 2, kBase1, kBase2, kBase1, kBase2},
        FaceCase{"Preset0Pressed", 0, Look::Pressed, 2, kBase1, kBase2, kBase1, kBase2},
        FaceCase{"Preset1Normal", 1, Look::Normal, -1, 0, 0, 0, 0},
        FaceCase{"Preset1Hover", 1, Look::Hover, -1, 0, 0, 0, 0},
        FaceCase{"Preset1Pressed", 1, Look::Pressed, -1, 0, 0, 0, 0},
        FaceCase{"Preset2Normal", 2, Look::Normal, 2, RGB(133, 169, 205), RGB(50, 129, 189),
                 RGB(6, 98, 181), RGB(10, 102, 175)},
        FaceCase{"Preset2Hover", 2, Look::Hover, 2, RGB(133, 169, 205), RGB(50, 129, 189),
                 RGB(133, 169, 205), RGB(50, 129, 189)},
        FaceCase{"Preset2Pressed", 2, Look::Pressed, 2, RGB(133, 169, 205), RGB(50, 129, 189),
                 RGB(6, 98, 181), RGB(10, 102, 175)},
        FaceCase{"Preset3Normal", 3, Look::Normal, 2, RGB(207, 209, 208), RGB(209, 209, 209),
                 RGB(218, 218, 218), RGB(233, 233, 233)},
        FaceCase{"Preset3Hover", 3, Look::Hover, 3, RGB(228, 229, 228), RGB(238, 238, 238),
                 RGB(219, 219, 219), RGB(195, 195, 194)},
        FaceCase{"Preset3Pressed", 3, Look::Pressed, 3, RGB(228, 229, 228), RGB(238, 238, 238),
                 RGB(195, 195, 194), RGB(219, 219, 219)},
        FaceCase{"Preset4Normal", 4, Look::Normal, 2, kBase1, kBase2, kBase1, kBase2},
        FaceCase{"Preset4Hover", 4, Look::Hover, 2, kBase2, kBase1, kBase2, kBase1},
        FaceCase{"Preset4Pressed", 4, Look::Pressed, 2, kBase2, kBase1, kBase2, kBase1},
        FaceCase{"NoPresetIsTheBaseEverywhere", -1, Look::Hover, 2, kBase1, kBase2, kBase1,
                 kBase2}),
    CaseName());

// Presets 0 to 4 are accepted. 5 and -1 must return false and leave the style as preset 2 set it;
// one colour and one layout field are spot-checked.
TEST_F(SkinButtonFixture, UnknownPresetChangesNothing) {
    ASSERT_TRUE(button->SetSkinStyle(2));
    const BTNSTYLE before = button->m_style;
    EXPECT_FALSE(button->SetSkinStyle(5));
    EXPECT_FALSE(button->SetSkinStyle(-1));
    EXPECT_EQ(button->m_style.normal.clrTop1, before.normal.clrTop1);
    EXPECT_EQ(button->m_style.layout.nMarginTop, before.layout.nMarginTop);
}

// Preset 0 only removes the normal face (split -1). The hover and pressed looks keep preset 2's
// bottom colours, which are (133, 169, 205) and (6, 98, 181).
TEST_F(SkinButtonFixture, PresetZeroKeepsTheHoverAndPressedLooksItHad) {
    ASSERT_TRUE(button->SetSkinStyle(2));
    ASSERT_TRUE(button->SetSkinStyle(0));
    EXPECT_EQ(button->m_style.normal.nSplit, -1);
    EXPECT_EQ(button->m_style.hover.clrBottom1, RGB(133, 169, 205)) << "hover look was reset";
    EXPECT_EQ(button->m_style.pressed.clrBottom1, RGB(6, 98, 181)) << "pressed look was reset";
}

// At 120 dpi the preset's top margin of 8 becomes 10, a factor of 1.25.
TEST_F(SkinButtonFixture, PresetSizesFollowTheDisplayScale) {
    InitDisplayScaleFromDpi(120, 120);
    ASSERT_TRUE(button->SetSkinStyle(2));
    const BTNLAYOUT scaled = button->m_style.layout;
    // The scale is reset before any expectation runs, so a failing check cannot leave the 120-dpi
    // scale in place for later tests.
    ResetDisplayScale();
    EXPECT_EQ(scaled.nMarginTop, 10);
    EXPECT_EQ(scaled.nMarginBottom, 5);
    EXPECT_EQ(scaled.nIconGap, 2);
    ASSERT_TRUE(button->SetSkinStyle(2));
    EXPECT_EQ(button->m_style.layout.nMarginTop, 8);
}

// Preset 1 draws text in m_clrText when normal but red under the mouse and while pressed, whatever
// m_clrText holds.
TEST_F(SkinButtonFixture, TextColoursOfPresetOne) {
    button->SetSkinStyle(1);
    button->setText(QStringLiteral("HHHH"));
    button->m_clrText = RGB(0, 0, 255);
    const QRect all(0, 0, 80, 60);
    EXPECT_FALSE(BoxOf(Render(Look::Normal), RGB(0, 0, 255), all).isEmpty());
    const QImage hover = Render(Look::Hover);
    EXPECT_FALSE(BoxOf(hover, RGB(255, 0, 0), all).isEmpty()) << "hover text is not red";
    EXPECT_TRUE(BoxOf(hover, RGB(0, 0, 255), all).isEmpty());
    EXPECT_FALSE(BoxOf(Render(Look::Pressed), RGB(255, 0, 0), all).isEmpty());
}

// A button that cannot act draws its text grey and its icon paler, on its usual face.
TEST_F(SkinButtonFixture, ADisabledButtonIsGreyed) {
    button->SetSkinStyle(1);
    button->setText(QStringLiteral("HHHH"));
    button->m_clrText = RGB(0, 0, 255);
    // A solid red icon can be located by colour. No pure red may remain while disabled, and it
    // must reappear once enabled.
    QPixmap icon(16, 16);
    icon.fill(QColor(255, 0, 0));
    button->SetIcons(icon, 16, icon, 16);
    const QRect all(0, 0, 80, 60);
    button->setEnabled(false);
    const QImage greyed = Render(Look::Normal);
    EXPECT_TRUE(BoxOf(greyed, RGB(0, 0, 255), all).isEmpty()) << "the text keeps its colour";
    // (160, 160, 160) is the grey the disabled text is expected to use.
    EXPECT_FALSE(BoxOf(greyed, RGB(160, 160, 160), all).isEmpty()) << "no grey text";
    EXPECT_TRUE(BoxOf(greyed, RGB(255, 0, 0), all).isEmpty()) << "the icon keeps its colour";
    button->setEnabled(true);
    const QImage enabled = Render(Look::Normal);
    EXPECT_FALSE(BoxOf(enabled, RGB(0, 0, 255), all).isEmpty());
    EXPECT_FALSE(BoxOf(enabled, RGB(255, 0, 0), all).isEmpty());
}

// A text colour of 0 is RGB(0, 0, 0). The button must treat it as "use the palette's button-text
// colour", so no black pixel may appear.
TEST_F(SkinButtonFixture, ZeroTextColourMeansTheStyleColourNotBlack) {
    const ButtonTextColor style(kTextColor);
    button->SetSkinStyle(4);
    button->setText(QStringLiteral("HHHH"));
    button->m_clrText = 0;
    const QImage image = Render(Look::Normal);
    EXPECT_FALSE(BoxOf(image, kTextColor, image.rect()).isEmpty());
    EXPECT_TRUE(BoxOf(image, RGB(0, 0, 0), image.rect()).isEmpty()) << "text drawn in black";
}

// shift is the expected change in the text box's top-left corner between the normal and pressed
// renders.
struct ShiftCase {
    const char* name;
    int preset;
    QPoint shift;
    friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
};

class PressedShiftTest : public SkinButtonFixture,
                         public ::testing::WithParamInterface<ShiftCase> {};

// Equal box sizes show that the text moved as a whole rather than being clipped or re-laid out.
TEST_P(PressedShiftTest, TextWithoutIconMovesOnlyAsThePresetSays) {
    const ButtonTextColor style(kTextColor);
    button->SetSkinStyle(GetParam().preset);
    button->setText(QStringLiteral("Browse"));
    const QRect normal = BoxOf(Render(Look::Normal), kTextColor, QRect(0, 0, 80, 60));
    const QRect pressed = BoxOf(Render(Look::Pressed), kTextColor, QRect(0, 0, 80, 60));
    ASSERT_FALSE(normal.isEmpty());
    EXPECT_EQ(pressed.topLeft() - normal.topLeft(), GetParam().shift);
    EXPECT_EQ(pressed.size(), normal.size());
}

INSTANTIATE_TEST_SUITE_P(Presets, PressedShiftTest,
                         ::testing::Values(ShiftCase{"Preset4ShiftsOnePixel", 4, QPoint(1, 1)},
                                           ShiftCase{"Preset3StaysPut", 3, QPoint(0, 0)}),
                         CaseName());

// A square of one colour, whose drawn area shows up as a box of exactly that size.
QPixmap Solid(int size, Qt::GlobalColor color) {
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    return pixmap;
}

TEST_F(SkinButtonFixture, IconGrowsOnHoverInsideItsBoxAndTheTextStaysPut) {
    const ButtonTextColor style(kTextColor);
    button->SetSkinStyle(0);
    // Preset 0 keeps the hover and pressed looks from before the style colour was set.
    button->m_style.hover.clrText = kTextColor;
    button->m_style.pressed.clrText = kTextColor;
    button->setText(QStringLiteral("Add"));
    // The normal icon is 32-pixel blue and the hover icon 33-pixel red, so each look's icon can be
    // told apart by colour.
    button->SetIcons(Solid(32, Qt::blue), 32, Solid(33, Qt::red), 33);
    const QRect all(0, 0, 80, 60);
    const QImage normal = Render(Look::Normal);
    const QImage hover = Render(Look::Hover);
    const QImage pressed = Render(Look::Pressed);

    const QRect big = BoxOf(hover, RGB(255, 0, 0), all);
    // The hover icon is drawn at full size in its box, without scaling.
    ASSERT_EQ(big.size(), QSize(33, 33));
    EXPECT_TRUE(BoxOf(hover, RGB(0, 0, 255), all).isEmpty()) << "normal icon drawn on hover";
    // 32 pixels centred in the 33-pixel box: offsets (33 - 32) / 2 truncate to 0.
    EXPECT_EQ(BoxOf(normal, RGB(0, 0, 255), all), QRect(big.topLeft(), QSize(32, 32)));
    EXPECT_EQ(BoxOf(pressed, RGB(0, 0, 255), all), QRect(big.topLeft(), QSize(32, 32)))
        << "pressed look uses the normal icon";
    // The box is centred horizontally and starts at the top margin.
    EXPECT_EQ(big.left(), (80 - 33) / 2 + 0);
    EXPECT_EQ(big.top(), 5);

    const QRect text = BoxOf(normal, kTextColor, all);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(BoxOf(hover, kTextColor, all), text);
    EXPECT_EQ(BoxOf(pressed, kTextColor, all), text) << "text moved with an icon";
    // The box spans rows 5 to 37, so with the 2-pixel gap the text may start no higher than row
    // 40.
    EXPECT_GE(text.top(), big.bottom() + 1 + 2) << "text overlaps the icon box and gap";
}

// With a null hover pixmap, hover shows no icon at all; the normal icon is not reused. The normal
// look still draws its icon.
TEST_F(SkinButtonFixture, MissingHoverIconLaysTheTextOutAlone) {
    button->SetSkinStyle(0);
    button->setText(QString());
    button->SetIcons(Solid(32, Qt::blue), 32, QPixmap(), 33);
    const QImage hover = Render(Look::Hover);
    EXPECT_TRUE(BoxOf(hover, RGB(0, 0, 255), hover.rect()).isEmpty());
    EXPECT_FALSE(BoxOf(Render(Look::Normal), RGB(0, 0, 255), hover.rect()).isEmpty());
}

// The file is deleted right after loading, yet both sizes still render, so the loaded images are
// kept in memory. After a path that does not exist, no icon is drawn, not even the earlier one.
TEST_F(SkinButtonFixture, IconResourceIsLoadedAtBothSizes) {
    QImage source(8, 8, QImage::Format_ARGB32);
    source.fill(Qt::red);
    const QString path = QDir::temp().filePath(QStringLiteral("kestrune-skin-icon.png"));
    ASSERT_TRUE(source.save(path));
    button->SetSkinStyle(0);
    button->setText(QString());
    button->SetIconResource(path, 32, 33);
    QFile::remove(path);
    EXPECT_EQ(BoxOf(Render(Look::Normal), RGB(255, 0, 0), QRect(0, 0, 80, 60)).size(),
              QSize(32, 32));
    EXPECT_EQ(BoxOf(Render(Look::Hover), RGB(255, 0, 0), QRect(0, 0, 80, 60)).size(),
              QSize(33, 33));

    button->SetIconResource(QStringLiteral(":/no/such/icon.png"), 32, 33);
    EXPECT_TRUE(BoxOf(Render(Look::Normal), RGB(255, 0, 0), QRect(0, 0, 80, 60)).isEmpty());
}

} // namespace

namespace {

// iconPos and contentAlign go straight into the layout. icon and text are the expected top-left
// corners of the icon and text rectangles.
struct PlacementCase {
    const char* name;
    int iconPos;
    int contentAlign;
    int iconSize; // 0: no icon
    bool pressed;
    QPoint icon;
    QPoint text;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

// No fixture window is needed: placement is computed from a painter on an offscreen image.
class SkinPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// A 100 x 60 button with 2-pixel top and bottom margins, a 2-pixel gap, a 20-pixel icon box
// holding a 16-pixel icon, and an empty text, so every position follows from the rules alone.
TEST_P(SkinPlacementTest, PlacesIconAndTextByTheLayoutRules) {
    const PlacementCase& c = GetParam();
    BTNLAYOUT layout{};
    layout.nContentAlign = c.contentAlign;
    // The text format used when an icon is present; the check below confirms which of the two
    // formats placement picks.
    layout.nTextFormatIcon = TextFormat::kCenter | TextFormat::kBottom | TextFormat::kWordBreak;
    layout.nIconPos = c.iconPos;
    layout.nMarginTop = 2;
    layout.nMarginBottom = 2;
    layout.nIconGap = 2;
    layout.nMeasureFormat = TextFormat::kCalcRect | TextFormat::kWordBreak;
    layout.nTextFormat = TextFormat::kCenter | TextFormat::kVCenter | TextFormat::kWordBreak;
    // Pressed offsets apply only without an icon: the no-icon text moves from (50, 30) to (52,
    // 33). The above-icon case stays where it is when unpressed.
    layout.nPressedDX = 2;
    layout.nPressedDY = 3;
    QImage canvas(100, 60, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // The icon is 16 pixels inside a 20-pixel box. An empty text measures nothing, so with no icon
    // the text point is the rectangle's centre, (50, 30).
    const SkinContentPlacement placement = PlaceSkinContent(painter, QRect(0, 0, 100, 60), layout,
                                                            QString(), c.iconSize, 20, c.pressed);
    if (c.iconSize > 0) {
        EXPECT_EQ(placement.iconRect, QRect(c.icon, QSize(16, 16)));
        EXPECT_EQ(placement.textFormat, static_cast<unsigned>(layout.nTextFormatIcon));
    } else {
        EXPECT_TRUE(placement.iconRect.isEmpty());
        EXPECT_EQ(placement.textFormat, static_cast<unsigned>(layout.nTextFormat));
    }
    EXPECT_EQ(placement.textRect.topLeft(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SkinPlacementTest,
    ::testing::Values(
        PlacementCase{"IconLeft", SkinIconPos::kLeft, 5, 16, false, {41, 22}, {80, 58}},
        PlacementCase{"IconRight", SkinIconPos::kRight, 5, 16, false, {43, 22}, {19, 58}},
        PlacementCase{"IconAbove", SkinIconPos::kAbove, 5, 16, false, {42, 21}, {50, 58}},
        PlacementCase{"IconBelow", SkinIconPos::kBelow, 5, 16, false, {42, 23}, {50, 19}},
        PlacementCase{"BlockRightBottom", SkinIconPos::kLeft, 10, 16, false, {80, 40}, {100, 58}},
        PlacementCase{"BlockLeftTop", SkinIconPos::kAbove, 0, 16, false, {2, 4}, {50, 58}},
        PlacementCase{
            "PressedIconDoesNotShift", SkinIconPos::kAbove, 5, 16, true, {42, 21}, {50, 58}},
        PlacementCase{"NoIconCentred", SkinIconPos::kAbove, 5, 0, false, {}, {50, 30}},
        PlacementCase{"NoIconPressedShifts", SkinIconPos::kAbove, 5, 0, true, {}, {52, 33}}),
    CaseName());

} // namespace

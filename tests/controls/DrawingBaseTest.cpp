/*
 * Tests the drawing helpers shared by the custom controls: the vertical gradient, the memory
 * surface and the background a transparent control copies from its parent. ProbeButton is a
 * CButtonEx whose DrawItem paints only its captured background through a CMemDC and counts its
 * paints, so a rendered probe shows exactly what was captured and the count reveals repaints. The
 * ButtonEx fixture shows a window with one probe and starts with the pointer outside it, for the
 * hover, click and cursor tests.
 */
#include "controls/ButtonEx.h"
#include "controls/GradientFill.h"
#include "controls/MemDC.h"
#include "tests/common/TableCase.h"
#include "tests/controls/ControlTestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// lines holds the expected colour of each of the height lines, from the top.
struct GradientCase {
    const char* name;
    COLORREF top;
    COLORREF bottom;
    int height;
    std::vector<COLORREF> lines;
    friend void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }
};

class GradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GradientTest, FillsEveryLineWithTheTruncatedInterpolation) {
    const GradientCase& c = GetParam();
    // One spare line above and below the rectangle lets the test see that nothing is painted
    // outside it.
    QImage image(3, c.height + 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        FillGradientV(painter, QRect(0, 1, 3, c.height), c.top, c.bottom);
    }
    EXPECT_TRUE(IsBlank(image, 1, 0)) << "the line above the rectangle was painted";
    for (int i = 0; i < c.height; ++i) {
        EXPECT_EQ(Hex(ColorAt(image, 1, 1 + i)), Hex(c.lines[i])) << "line " << i;
    }
    EXPECT_TRUE(IsBlank(image, 1, c.height + 1)) << "the line below the rectangle was painted";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GradientTest,
    ::testing::Values(
        GradientCase{
            "WhiteToGreyOverFourLines",
            RGB(255, 255, 255),
            RGB(225, 225, 225),
            4,
            {RGB(255, 255, 255), RGB(248, 248, 248), RGB(240, 240, 240), RGB(233, 233, 233)}},
        GradientCase{
            "OneLineIsTheStartColour", RGB(10, 20, 30), RGB(200, 100, 0), 1, {RGB(10, 20, 30)}},
        GradientCase{"ChannelsRiseAndFallIndependently",
                     RGB(0, 255, 100),
                     RGB(255, 0, 100),
                     3,
                     {RGB(0, 255, 100), RGB(85, 170, 100), RGB(170, 85, 100)}}),
    CaseName());

TEST(GradientTest, EmptyRectangleDrawsNothing) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // A zero height and a zero width each make the rectangle empty, and neither call may paint
        // a pixel.
        FillGradientV(painter, QRect(0, 2, 4, 0), RGB(255, 0, 0), RGB(0, 0, 255));
        FillGradientV(painter, QRect(0, 2, 0, 2), RGB(255, 0, 0), RGB(0, 0, 255));
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_TRUE(IsBlank(image, x, y)) << x << "," << y;
        }
    }
}

TEST(MemDCTest, StartsTransparentAndCopiesToTheTargetOrigin) {
    QImage target(20, 20, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    // The surface's own coordinates start at (0, 0) whatever the rectangle's position.
    CMemDC mem(painter, QRect(7, 9, 6, 4));
    ASSERT_FALSE(mem.IsNull());
    EXPECT_EQ(mem.Surface().size(), QSize(6, 4));
    EXPECT_EQ(qAlpha(mem.Surface().pixel(0, 0)), 0);
    mem.GetDC().fillRect(QRect(0, 0, 6, 4), Qt::red);
    // The surface lands with its top-left at the target's origin, not at (7, 9): red covers (0, 0)
    // to (5, 3), and the pixels just right of and below it stay blank.
    mem.BitBlt(painter);
    painter.end();
    EXPECT_EQ(ColorAt(target, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(ColorAt(target, 5, 3), RGB(255, 0, 0));
    EXPECT_TRUE(IsBlank(target, 6, 3));
    EXPECT_TRUE(IsBlank(target, 5, 4));
}

TEST(MemDCTest, RecreateReplacesTheSurface) {
    CMemDC mem(1.0, QRect(0, 0, 5, 5));
    mem.GetDC().fillRect(QRect(0, 0, 5, 5), Qt::blue);
    mem.Recreate(1.0, QRect(0, 0, 3, 2));
    EXPECT_EQ(mem.Surface().size(), QSize(3, 2));
    // The replacement surface starts transparent; the old surface's blue fill does not carry over.
    EXPECT_EQ(qAlpha(mem.Surface().pixel(1, 1)), 0);
    mem.Recreate(1.0, QRect(0, 0, 0, 2));
    EXPECT_TRUE(mem.IsNull());
}

// A transparent control that draws nothing but its captured background, then a mark.
class ProbeButton : public CButtonEx {
public:
    using CButtonEx::CButtonEx;
    int paints = 0;
    void DrawItem(QPainter& dc, const QRect& rcItem, bool /*bPressed*/) override {
        ++paints;
        CMemDC mem(dc, rcItem);
        DrawBackground(&mem.GetDC());
        mem.BitBlt(dc);
    }
};

// Pixel (x, y) holds qRgb(x, y, 100), so a captured colour names its position in the parent, as
// long as both coordinates stay below 256.
QImage ParentSurface(const QSize& size) {
    // Every pixel tells where it came from.
    QImage surface(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            surface.setPixel(x, y, qRgb(x, y, 100));
        }
    }
    return surface;
}

TEST(BackgroundCaptureTest, ControlDrawnBeforeItsParentPaintedShowsNoBackground) {
    QWidget parent;
    parent.resize(60, 40);
    ProbeButton button(&parent);
    button.setGeometry(10, 5, 20, 12);
    EXPECT_FALSE(button.HasCapturedBackground());
    const QImage image = RenderWidget(button);
    EXPECT_TRUE(IsBlank(image, 0, 0));
    EXPECT_TRUE(IsBlank(image, 19, 11));
}

TEST(BackgroundCaptureTest, CopiesThePixelsUnderTheControl) {
    QWidget parent;
    parent.resize(60, 40);
    ProbeButton button(&parent);
    button.setGeometry(10, 5, 20, 12);
    const QImage surface = ParentSurface(parent.size());
    button.CaptureBackground(&surface);
    const QImage image = RenderWidget(button);
    // The button sits at (10, 5), so its corner pixels come from (10, 5) and (10 + 19, 5 + 11) =
    // (29, 16) of the parent.
    EXPECT_EQ(Hex(ColorAt(image, 0, 0)), Hex(RGB(10, 5, 100)));
    EXPECT_EQ(Hex(ColorAt(image, 19, 11)), Hex(RGB(29, 16, 100)));

    // A later parent paint refreshes the copy; a repaint of the control alone reuses it.
    QImage red(parent.size(), QImage::Format_RGB32);
    red.fill(Qt::red);
    button.CaptureBackground(&red);
    // Rendering twice gives red both times, so rendering alone neither clears the capture nor
    // takes a new one.
    EXPECT_EQ(ColorAt(RenderWidget(button), 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(ColorAt(RenderWidget(button), 3, 3), RGB(255, 0, 0));
}

TEST(BackgroundCaptureTest, PartOutsideTheParentSurfaceStaysEmpty) {
    QWidget parent;
    parent.resize(60, 40);
    ProbeButton button(&parent);
    // At (50, 30), 20 by 20, inside a 60 by 40 parent, only the button's top-left 10 by 10
    // overlaps the surface: its pixel (9, 9) comes from (59, 39), and columns and rows from 10 on
    // stay blank.
    button.setGeometry(50, 30, 20, 20);
    const QImage surface = ParentSurface(parent.size());
    button.CaptureBackground(&surface);
    const QImage image = RenderWidget(button);
    EXPECT_EQ(Hex(ColorAt(image, 9, 9)), Hex(RGB(59, 39, 100)));
    EXPECT_TRUE(IsBlank(image, 10, 9));
    EXPECT_TRUE(IsBlank(image, 9, 10));
}

TEST(BackgroundCaptureTest, OpaqueControlAndMissingSurfaceCaptureNothing) {
    QWidget parent;
    parent.resize(60, 40);
    ProbeButton button(&parent);
    button.setGeometry(0, 0, 10, 10);
    button.CaptureBackground(static_cast<const QImage*>(nullptr));
    EXPECT_FALSE(button.HasCapturedBackground());

    const QImage surface = ParentSurface(parent.size());
    button.m_bTransparent = false;
    button.CaptureBackground(&surface);
    EXPECT_FALSE(button.HasCapturedBackground());

    // Capturing while transparent and then turning opaque shows that an opaque control does not
    // draw a capture it already holds.
    button.m_bTransparent = true;
    button.CaptureBackground(&surface);
    button.m_bTransparent = false;
    EXPECT_TRUE(IsBlank(RenderWidget(button), 5, 5)) << "an opaque control drew the background";
}

class ButtonExTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(100, 60);
        button = new ProbeButton(&window);
        button->setGeometry(20, 20, 40, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The pointer starts at (5, 5) in the window, above and left of the button at (20, 20), so
        // no test begins hovering.
        QTest::mouseMove(&window, QPoint(5, 5));
        QCoreApplication::processEvents();
    }
    QWidget window;
    ProbeButton* button = nullptr;
};

TEST_F(ButtonExTest, HoverStartsOnEnteringAndRepaintsOnlyOnce) {
    // The window paints its dirty controls together: once a repaint asked of this one after
    // the moves is done, a repaint the moves asked for is done too.
    auto* marker = new ProbeButton(&window);
    marker->setGeometry(70, 20, 20, 20);
    marker->show();
    // Once the marker has painted, the window's pending paints are done, so the button's count is
    // stable before the move.
    ASSERT_TRUE(WaitFor([&] { return marker->paints > 0; }));
    ASSERT_FALSE(button->IsHover());
    const int before = button->paints;
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return button->paints > before; }));
    EXPECT_TRUE(button->IsHover());
    const int afterEnter = button->paints;
    QTest::mouseMove(button, QPoint(10, 6));
    QTest::mouseMove(button, QPoint(20, 8));
    const int markerPaints = marker->paints;
    // The marker's repaint happens in the same window paint as any the two moves asked of the
    // button, so once it is seen an unchanged button count shows the moves asked for none.
    marker->update();
    ASSERT_TRUE(WaitFor([&] { return marker->paints > markerPaints; }));
    EXPECT_EQ(button->paints, afterEnter) << "moves inside the button repainted it again";

    QTest::mouseMove(&window, QPoint(2, 2));
    ASSERT_TRUE(WaitFor([&] { return !button->IsHover(); }));
}

TEST_F(ButtonExTest, HidingEndsTheHoverLook) {
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return button->IsHover(); }));
    button->hide();
    // Hiding ends the hover at once, without waiting for a leave event.
    EXPECT_FALSE(button->IsHover());
    QTest::mouseMove(&window, QPoint(2, 2));
}

TEST_F(ButtonExTest, DoubleClickCountsAsTwoClicks) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // Through the window system, so that the widget sees press, release, press, double
    // click, release as from a real mouse.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonExTest, HandCursorOnlyWhenAsked) {
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return button->IsHover(); }));
    // While m_bHandCursor is false the button sets no cursor of its own.
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
    QTest::mouseMove(&window, QPoint(2, 2));
    ASSERT_TRUE(WaitFor([&] { return !button->IsHover(); }));
    button->m_bHandCursor = true;
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return button->IsHover(); }));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

} // namespace

/*
 * Tests three small buttons: a link, a double-triangle next/back button and a caption button. A
 * template fixture shows one button in a window, places it over a captured solid background and
 * drives normal, hover and pressed looks with the mouse. Link tests check colours, the underline,
 * which addresses reach the desktop URL handler, and the order of the open and the click signal.
 * The triangle and caption tests compare exact glyph pixels. UrlRecorder is registered as the
 * handler for the http, https and file schemes, so every request to open is recorded instead of
 * launching anything.
 */
#include "controls/GradientFill.h"
#include "controls/LinkButton.h"
#include "controls/NextButton.h"
#include "controls/TitleButton.h"
#include "tests/controls/ControlTestUtil.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

// Stands in for the web browser: records what the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed to Open, in arrival order; the link test clears it before each case.
    QList<QUrl> opened;

public slots:
    // A slot whose name matches the "Open" string passed to setUrlHandler, since the handler is
    // invoked by that name. This is why the class needs Q_OBJECT and the moc include at the end of
    // the file.
    void Open(const QUrl& url) { opened.append(url); }
};

namespace {

// The captured background colour. The caption tests check that corner pixels still show it.
constexpr COLORREF kBarColor = RGB(20, 40, 120);

enum class ButtonLook { Normal, Hover, Pressed };

// A shown window holding one button over a captured plain background, with the mouse
// driving its looks.
template <typename Button> class ButtonFixture : public ::testing::Test {
protected:
    // Geometry and background are left to Place, because each test uses its own button size.
    void SetUp() override {
        window.resize(200, 100);
        button = new Button(&window);
        QFont font = button->font();
        font.setStyleStrategy(QFont::NoAntialias);
        button->setFont(font);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        MoveAway();
    }
    void TearDown() override { MoveAway(); }

    // Must run before Render: it sets the geometry, then captures a window-sized image of
    // kBarColor as the button's background.
    void Place(const QRect& geometry) {
        button->setGeometry(geometry);
        QImage parent(window.size(), QImage::Format_RGB32);
        parent.fill(ToQColor(kBarColor));
        button->CaptureBackground(&parent);
    }

    // Two distinct points, so at least one move event is sent even if the cursor already sits at
    // one of them.
    void MoveAway() {
        QTest::mouseMove(&window, QPoint(1, 1));
        QTest::mouseMove(&window, QPoint(2, 2));
    }

    QImage Render(ButtonLook look) {
        MoveAway();
        EXPECT_TRUE(WaitFor([&] { return !button->IsHover(); }));
        // Using the button's own centre lets the same fixture drive buttons of any size.
        const QPoint centre = button->rect().center();
        if (look == ButtonLook::Hover) {
            QTest::mouseMove(button, centre);
            EXPECT_TRUE(WaitFor([&] { return button->IsHover(); }));
        }
        if (look == ButtonLook::Pressed) {
            QTest::mousePress(button, Qt::LeftButton, {}, centre);
        }
        QImage image = RenderWidget(*button);
        if (look == ButtonLook::Pressed) {
            QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        }
        return image;
    }

    QWidget window;
    Button* button = nullptr;
};

using LinkButtonTest = ButtonFixture<CLinkButton>;

TEST_F(LinkButtonTest, BlueWhenAwayRedUnderTheMouseUnderlinedInBoth) {
    Place(QRect(10, 10, 150, 24));
    button->setText(QStringLiteral("http://www.example.com/"));
    // Normal text must be blue with no red, and hover text red with no blue. Both must start at
    // column 0.
    for (ButtonLook look : {ButtonLook::Normal, ButtonLook::Hover}) {
        const COLORREF color = look == ButtonLook::Hover ? RGB(255, 0, 0) : RGB(0, 0, 255);
        const COLORREF other = look == ButtonLook::Hover ? RGB(0, 0, 255) : RGB(255, 0, 0);
        const QImage image = Render(look);
        const QRect text = BoxOf(image, color, image.rect());
        ASSERT_FALSE(text.isEmpty()) << "no text in the look's colour";
        EXPECT_TRUE(BoxOf(image, other, image.rect()).isEmpty());
        EXPECT_EQ(text.left(), 0) << "text is left-aligned";
        // The underline is one unbroken row under the whole text.
        int longest = 0;
        for (int y = text.top(); y <= text.bottom(); ++y) {
            longest = std::max(longest, BoxOf(image, color, QRect(0, y, 150, 1)).width());
            int run = 0;
            // Longest unbroken run of the look's colour along each row inside the text box. An
            // underline spanning the text gives a run of nearly the box width.
            for (int x = text.left(); x <= text.right(); ++x) {
                run = ColorAt(image, x, y) == color ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_GE(longest, text.width() - 1) << "no underline";
    }
}

TEST_F(LinkButtonTest, OpensOnlyWebAddressesAndAlwaysNotifiesTheParent) {
    Place(QRect(10, 10, 150, 24));
    UrlRecorder browser;
    // The https and file schemes are also captured, so an address that should not open is recorded
    // rather than passed to the real desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "Open");
    int parentClicks = 0;
    qsizetype openedBeforeParent = -1;
    // Records how many URLs were opened when the parent is told of the click. A value of 1 shows
    // the address was opened before the clicked signal.
    QObject::connect(button, &QAbstractButton::clicked, [&] {
        ++parentClicks;
        openedBeforeParent = browser.opened.size();
    });

    struct Case {
        QString text;
        QString url;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("http://www.example.com/"), QString(), true},
        {QStringLiteral("www.example.com"), QString(), false},
        {QStringLiteral("HTTP://www.example.com/"), QString(), false},
        {QStringLiteral("https://www.example.com/"), QString(), false},
        {QStringLiteral("/etc/passwd"), QString(), false},
        {QStringLiteral("Home page"), QStringLiteral("http://www.example.com/home"), true},
    };
    for (const Case& c : cases) {
        browser.opened.clear();
        parentClicks = 0;
        button->setText(c.text);
        button->m_strURL = c.url;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(parentClicks, 1) << qPrintable(c.text) << ": parent not notified";
        ASSERT_EQ(browser.opened.size(), c.opens ? 1 : 0) << qPrintable(c.text);
        if (c.opens) {
            EXPECT_EQ(browser.opened.front().toString(), c.url.isEmpty() ? c.text : c.url);
            EXPECT_EQ(openedBeforeParent, 1) << "parent heard of the click before the open";
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

using NextButtonTest = ButtonFixture<CNextButton>;

// The rows each of the eight triangle columns covers in a 20-pixel-high button.
void ExpectTriangles(const QImage& image, int width, int height, bool forward, COLORREF color) {
    // Column heights for one triangle, tallest first when pointing forward. Eight columns make two
    // four-column triangles, and pointing back reverses each group. The pair is centred: in a
    // 31-pixel button it starts at (31 - 8) / 2 = 11.
    const int heights[4] = {7, 5, 3, 1};
    const int left = (width - 8) / 2;
    for (int column = 0; column < 8; ++column) {
        const int h = forward ? heights[column % 4] : heights[3 - column % 4];
        // Each column is centred vertically. A 7-row column in a 20-row button covers rows 6 to
        // 12. Rows 0, 1, 18 and 19 are not checked.
        const int top = (height - h) / 2;
        for (int y = 2; y < height - 2; ++y) {
            const bool inside = y >= top && y < top + h;
            EXPECT_EQ(ColorAt(image, left + column, y) == color, inside)
                << "column " << column << ", y " << y << ": "
                << Hex(ColorAt(image, left + column, y));
        }
    }
    // The columns just outside the pair must hold no glyph pixel, so the triangles are exactly
    // eight columns wide.
    for (int y = 2; y < height - 2; ++y) {
        EXPECT_NE(ColorAt(image, left - 1, y), color) << "left of the pair, y " << y;
        EXPECT_NE(ColorAt(image, left + 8, y), color) << "right of the pair, y " << y;
    }
}

// The triangles are black in the normal look and white under the mouse and while pressed, in both
// directions.
TEST_F(NextButtonTest, DoubleTrianglePointsForwardOrBackAndTurnsWhite) {
    Place(QRect(10, 10, 31, 20));
    for (bool forward : {true, false}) {
        button->m_bForward = forward;
        ExpectTriangles(Render(ButtonLook::Normal), 31, 20, forward, RGB(0, 0, 0));
        ExpectTriangles(Render(ButtonLook::Hover), 31, 20, forward, RGB(255, 255, 255));
        ExpectTriangles(Render(ButtonLook::Pressed), 31, 20, forward, RGB(255, 255, 255));
    }
}

TEST_F(NextButtonTest, KeepsTheBaseFaceAndShowsNoText) {
    Place(QRect(10, 10, 31, 20));
    button->setText(QStringLiteral("More>>"));
    const QImage image = Render(ButtonLook::Normal);
    // Column 3, row 0 is the outer border colour shared with the skin button's base face.
    EXPECT_EQ(Hex(ColorAt(image, 3, 0)), Hex(RGB(171, 166, 151)));
    // Line 2 of the top gradient, which covers half of the 20 lines.
    EXPECT_EQ(Hex(ColorAt(image, 3, 2)),
              Hex(GradientLineColor(RGB(229, 239, 254), RGB(235, 239, 254), 2, 10)));
    // Only the triangles are black: the text is not drawn.
    EXPECT_EQ(BoxOf(image, RGB(0, 0, 0), image.rect()), QRect((31 - 8) / 2, 6, 8, 7));
}

using TitleButtonTest = ButtonFixture<CTitleButton>;

// The caption glyph is white, dark grey under the mouse and white again while held.
const struct {
    ButtonLook look;
    COLORREF glyph;
} kTitleGlyphLooks[] = {{ButtonLook::Normal, RGB(255, 255, 255)},
                        {ButtonLook::Hover, RGB(89, 89, 89)},
                        {ButtonLook::Pressed, RGB(255, 255, 255)}};

// In a 15-pixel button the bar is 7 by 2 at (5, 9), with a 5 by 1 shadow in (229, 229, 229) at (6,
// 11). Pixel (2, 2) must still show the background, so no face is drawn behind the glyph.
TEST_F(TitleButtonTest, MinimiseBarWithItsShadow) {
    Place(QRect(10, 10, 15, 15));
    button->m_nType = CTitleButton::kMinimize;
    for (const auto& l : kTitleGlyphLooks) {
        const QImage image = Render(l.look);
        EXPECT_EQ(BoxOf(image, l.glyph, image.rect()), QRect(5, 15 - 6, 7, 2));
        EXPECT_EQ(BoxOf(image, RGB(229, 229, 229), image.rect()), QRect(6, 15 - 4, 5, 1));
        EXPECT_EQ(ColorAt(image, 2, 2), kBarColor);
    }
}

// Samples the centre and both upper arms, keeps the whole cross inside the 7 by 7 square from (4,
// 4), and requires the shadow to reach lower than the cross. Pixel (7, 1) above the cross must
// still show the background.
TEST_F(TitleButtonTest, CloseCrossDarkensOnHoverAndWhitensWhenHeld) {
    Place(QRect(10, 10, 15, 15));
    button->m_nType = CTitleButton::kClose;
    for (const auto& l : kTitleGlyphLooks) {
        const QImage image = Render(l.look);
        EXPECT_EQ(Hex(ColorAt(image, 7, 7)), Hex(l.glyph)) << "centre of the cross";
        EXPECT_EQ(Hex(ColorAt(image, 5, 5)), Hex(l.glyph)) << "top-left arm";
        EXPECT_EQ(Hex(ColorAt(image, 9, 5)), Hex(l.glyph)) << "top-right arm";
        const QRect glyph = BoxOf(image, l.glyph, image.rect());
        EXPECT_TRUE(QRect(4, 4, 7, 7).contains(glyph)) << "cross outside its corners";
        const QRect shadow = BoxOf(image, RGB(229, 229, 229), image.rect());
        ASSERT_FALSE(shadow.isEmpty());
        EXPECT_GT(shadow.bottom(), glyph.bottom()) << "shadow is not below right";
        EXPECT_EQ(ColorAt(image, 7, 1), kBarColor);
    }
}

} // namespace

#include "SmallButtonsTest.moc"

/*
 * Exercises CThemeApi, whose static calls only work while at least one CThemeApi object is alive:
 * the first object loads the theme support and the last one destroyed unloads it. Handles from
 * OpenThemeData go to the drawing and measuring calls and are released with CloseThemeData. Check
 * box glyphs are drawn into transparent QImages so their pixels can be compared.
 */
#include "controls/ThemeApi.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(ThemeApiTest, LoadsWithTheFirstObjectAndUnloadsWithTheLast) {
    // The count must start at zero, so no earlier test may leave an object alive; the inner scope
    // shows that destroying one of two objects keeps the API loaded.
    ASSERT_EQ(CThemeApi::ReferenceCount(), 0);
    EXPECT_EQ(CThemeApi::IsAvailable(), 0);
    EXPECT_EQ(CThemeApi::IsAppThemed(), 0);
    {
        CThemeApi first;
        EXPECT_EQ(CThemeApi::IsAvailable(), 1) << "a widget application's style draws check boxes";
        {
            CThemeApi second;
            EXPECT_EQ(CThemeApi::ReferenceCount(), 2);
        }
        EXPECT_EQ(CThemeApi::IsAvailable(), 1) << "released while another object lives";
        EXPECT_EQ(CThemeApi::IsThemeActive(), 1);
    }
    EXPECT_EQ(CThemeApi::ReferenceCount(), 0);
    EXPECT_EQ(CThemeApi::IsAvailable(), 0);
    // With every object gone, even the accepted "Button" class yields a null handle.
    QWidget window;
    EXPECT_EQ(CThemeApi::OpenThemeData(&window, QStringLiteral("Button")), nullptr)
        << "opened a theme with nothing loaded";
    CThemeApi again;
    EXPECT_EQ(CThemeApi::IsAvailable(), 1) << "a new object loads again";
}

TEST(ThemeApiTest, OpensOnlyTheButtonClass) {
    CThemeApi api;
    QWidget window;
    // The class list is split at semicolons and "button" in lower case still matches; a list
    // without Button gives null.
    HTHEME theme = CThemeApi::OpenThemeData(&window, QStringLiteral("Edit;button"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(CThemeApi::OpenThemeData(&window, QStringLiteral("Edit;Tab")), nullptr);
    // Closing clears the handle passed in, so the second close sees null and returns 0.
    EXPECT_EQ(CThemeApi::CloseThemeData(theme), 1);
    EXPECT_EQ(theme, nullptr);
    EXPECT_EQ(CThemeApi::CloseThemeData(theme), 0) << "closed a handle twice";
}

TEST(ThemeApiTest, NullHandlesAndUnknownPartsFail) {
    CThemeApi api;
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect rect(2, 2, 13, 13);
    EXPECT_EQ(
        CThemeApi::DrawThemeBackground(nullptr, &painter, CThemeApi::BP_CHECKBOX, 1, rect, nullptr),
        0);
    QWidget window;
    HTHEME theme = CThemeApi::OpenThemeData(&window, QStringLiteral("Button"));
    // Part 9 and state 13 are refused on a valid handle, so the first call failed only for its
    // null handle.
    EXPECT_EQ(CThemeApi::DrawThemeBackground(theme.get(), &painter, 9, 1, rect, nullptr), 0);
    EXPECT_EQ(CThemeApi::DrawThemeBackground(theme.get(), &painter, CThemeApi::BP_CHECKBOX, 13,
                                             rect, nullptr),
              0);
    // The parent background needs both a window and a rectangle.
    EXPECT_EQ(CThemeApi::DrawThemeParentBackground(&window, &painter, nullptr), 0);
    EXPECT_EQ(CThemeApi::DrawThemeParentBackground(nullptr, &painter, &rect), 0);
    QRect content;
    EXPECT_EQ(CThemeApi::GetThemeBackgroundContentRect(nullptr, &painter, 1, 1, rect, &content), 0);
    EXPECT_EQ(CThemeApi::GetThemeBackgroundContentRect(theme.get(), &painter, 1, 1, rect, &content),
              1);
    EXPECT_TRUE(rect.contains(content));
}

TEST(ThemeApiTest, CheckedAndUncheckedGlyphsDifferAndStayInsideTheClip) {
    CThemeApi api;
    QWidget window;
    HTHEME theme = CThemeApi::OpenThemeData(&window, QStringLiteral("Button"));
    // Each call draws into a fresh transparent 20x20 image, so two images differ only by their
    // glyphs.
    auto draw = [&](int state, const QRect* clip) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        EXPECT_EQ(CThemeApi::DrawThemeBackground(theme.get(), &painter, CThemeApi::BP_CHECKBOX,
                                                 state, QRect(2, 2, 15, 15), clip),
                  1);
        painter.end();
        return image;
    };
    const QImage unchecked = draw(CThemeApi::CBS_UNCHECKEDNORMAL, nullptr);
    const QImage checked = draw(CThemeApi::CBS_CHECKEDNORMAL, nullptr);
    EXPECT_NE(unchecked, checked);
    EXPECT_NE(unchecked, draw(CThemeApi::CBS_UNCHECKEDPRESSED, nullptr)) << "pressed look";
    EXPECT_NE(checked, draw(CThemeApi::CBS_CHECKEDDISABLED, nullptr)) << "disabled look";
    // The clip covers x 0 to 7 while the glyph spans x 2 to 16, so column 12 lies inside the glyph
    // and must stay fully transparent.
    const QRect clip(0, 0, 8, 20);
    const QImage clipped = draw(CThemeApi::CBS_CHECKEDNORMAL, &clip);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(qAlpha(clipped.pixel(12, y)), 0) << "drew outside the clip at y " << y;
    }
}

} // namespace

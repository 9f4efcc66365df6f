/*
 * Checks the dialog resource tables and the icon renderer. DluToPixels is tested against a table
 * of rectangles and for seamless adjacency. Each dialog form found by id is checked for its size,
 * distinct control ids and controls that lie inside it, and the option panels also for overlapping
 * controls. Drop-down lists are measured at a closed height of 13 units wherever bounds or overlap
 * are checked. Each icon is rendered at several sizes and at a device pixel ratio of 2.
 */
#include "res/ControlIds.h"
#include "res/DialogForm.h"
#include "res/IconResources.h"
#include "tests/common/TableCase.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>

namespace {

// One row of the conversion table: a rectangle in dialog units and the pixel rectangle it must
// become. PrintTo prints only name, so a failing row is reported by it.
struct DluCase {
    const char* name;
    QRect dlu;
    QRect px;
    friend void PrintTo(const DluCase& c, std::ostream* os) { *os << c.name; }
};

class DluConversionTest : public ::testing::TestWithParam<DluCase> {};

TEST_P(DluConversionTest, ConvertsEdgesAtTheFontsBaseUnits) {
    EXPECT_EQ(DluToPixels(GetParam().dlu), GetParam().px);
}

// Origin fixes the scale: 4 horizontal units are 6 px and 8 vertical units are 13 px, so x scales
// by 1.5 and y by 1.625, with halves rounded up. For AddFilesButton the right edge 53 becomes
// 79.5, rounded to 80, giving a width of 80−17=63. The bottom edge 35 becomes 56.875, rounded to
// 57, giving a height of 57−3=54.
INSTANTIATE_TEST_SUITE_P(
    Table, DluConversionTest,
    ::testing::Values(DluCase{"Origin", {0, 0, 4, 8}, {0, 0, 6, 13}},
                      // 16.5 and 3.25 round to the nearest pixel; the far edges are converted
                      // on their own, so widths follow the edges.
                      DluCase{"AddFilesButton", {11, 2, 42, 33}, {17, 3, 63, 54}},
                      DluCase{"TaskList", {4, 38, 362, 166}, {6, 62, 543, 270}},
                      DluCase{"OneUnitSeparator", {55, 2, 1, 34}, {83, 3, 1, 56}},
                      DluCase{"HalfPixelEdges", {1, 1, 1, 1}, {2, 2, 1, 1}}),
    CaseName());

// Two rectangles that share an edge in dialog units must share it in pixels. Moving the shared
// edge through 60 positions passes it over every fractional position the 1.5 and 1.625 scales
// produce.
TEST(DluConversionTest, AdjacentControlsStayAdjacent) {
    for (int x = 0; x < 60; ++x) {
        const QRect left = DluToPixels(QRect(x, x, 7, 5));
        const QRect right = DluToPixels(QRect(x + 7, x + 5, 3, 3));
        // QRect::right() is left()+width()−1, so right()+1 equal to the next left() means neither
        // a gap nor an overlap.
        EXPECT_EQ(left.right() + 1, right.left()) << "gap or overlap after x=" << x;
        EXPECT_EQ(left.bottom() + 1, right.top()) << "gap or overlap after y=" << x;
    }
}

// Id 101 belongs to none of these forms, so its lookup must give null.
TEST(DialogFormTest, FormsHaveTheirSizesAndUniqueIds) {
    const std::pair<int, QSize> forms[] = {{Ids::kMainDialog, {500, 282}},
                                           {Ids::kGeneralPanel, {128, 167}},
                                           {Ids::kAdvancedPanel, {128, 166}},
                                           {Ids::kAboutDialog, {262, 105}}};
    for (const auto& [id, size] : forms) {
        const DialogForm* form = FindDialogForm(id);
        ASSERT_NE(form, nullptr) << id;
        EXPECT_EQ(form->sizeDlu, size) << id;
        std::set<int> ids;
        for (const DialogControl& control : form->controls) {
            // std::set::insert reports false in second when the id is already present, so any
            // repeated id fails here.
            EXPECT_TRUE(ids.insert(control.nId).second)
                << "form " << id << " repeats id " << control.nId;
            // A drop-down list's height is that of its open list; its closed box must fit.
            QRect box = control.rcDlu;
            if (control.kind == ControlKind::DropDownList) {
                box.setHeight(13);
            }
            // The form rectangle spans 0 to width−1, and contains() needs the whole box inside, so
            // a control ending exactly on the form's far edge still passes.
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(box))
                << "control " << control.nId << " of form " << id << " lies outside it";
        }
    }
    EXPECT_EQ(FindDialogForm(101), nullptr);
}

// The main form has 26 controls, and exactly these six are not visible. Convert All is also
// checked for its kind, its text and its converted pixel rectangle.
TEST(DialogFormTest, MainWindowHidesExactlyTheTemplatesHiddenControls) {
    const DialogForm* form = FindDialogForm(Ids::kMainDialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->controls.size(), 26u);
    std::set<int> hidden;
    for (const DialogControl& control : form->controls) {
        if (!control.bVisible) {
            hidden.insert(control.nId);
        }
    }
    EXPECT_EQ(hidden, (std::set<int>{Ids::kClearAll, Ids::kMinimizeButton, Ids::kCloseButton,
                                     Ids::kTitleStatic, Ids::kNoticeStatic, Ids::kBottomFrame}));
    const DialogControl* convertAll = form->Find(Ids::kConvertAll);
    ASSERT_NE(convertAll, nullptr);
    EXPECT_EQ(convertAll->kind, ControlKind::SkinButton);
    EXPECT_STREQ(convertAll->text, "Convert All");
    EXPECT_EQ(DluToPixels(convertAll->rcDlu), QRect(585, 366, 125, 70));
}

// Each unordered pair is compared once, with j starting after i. QRect::intersects is false for
// rectangles that only touch, so controls placed edge to edge pass.
TEST(DialogFormTest, PanelControlsDoNotOverlap) {
    for (int id : {Ids::kGeneralPanel, Ids::kAdvancedPanel}) {
        const DialogForm* form = FindDialogForm(id);
        ASSERT_NE(form, nullptr);
        for (size_t i = 0; i < form->controls.size(); ++i) {
            for (size_t j = i + 1; j < form->controls.size(); ++j) {
                QRect a = form->controls[i].rcDlu;
                QRect b = form->controls[j].rcDlu;
                if (form->controls[i].kind == ControlKind::DropDownList) {
                    a.setHeight(13);
                }
                if (form->controls[j].kind == ControlKind::DropDownList) {
                    b.setHeight(13);
                }
                EXPECT_FALSE(a.intersects(b)) << "form " << id << ": " << form->controls[i].nId
                                              << " overlaps " << form->controls[j].nId;
            }
        }
    }
}

// Each icon at the sizes the window draws it: the requested size, a drawn body, and a clear
// edge so it sits on the button's gradient.
TEST(IconResourcesTest, EveryIconRendersAtTheWindowsSizes) {
    for (int id : {Ids::kIconProgram, Ids::kIconStop, Ids::kIconAddFiles, Ids::kIconRemove,
                   Ids::kIconStart, Ids::kIconConvertAll}) {
        ASSERT_TRUE(IconResources::Has(id)) << id;
        for (int size : {32, 33, 37, 40}) {
            const QImage image = IconResources::Pixmap(id, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size)) << id << " at " << size;
            int opaque = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    // The comparison gives 0 or 1, so opaque counts the pixels whose alpha is
                    // above 200.
                    opaque += qAlpha(image.pixel(x, y)) > 200;
                }
            }
            // More than an eighth of the pixels must be opaque: at size 32 that is more than 128
            // of 1024.
            EXPECT_GT(opaque, size * size / 8) << "icon " << id << " is nearly empty at " << size;
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "icon " << id << " fills its corner";
        }
    }
    // An unknown id gives a null pixmap and a null icon rather than a blank image.
    EXPECT_TRUE(IconResources::Pixmap(999, 32).isNull());
    EXPECT_TRUE(IconResources::Icon(999).isNull());
    EXPECT_FALSE(IconResources::Icon(Ids::kIconProgram).isNull());
}

// At a device pixel ratio of 2.0 the pixmap holds 64×64 device pixels but reports a logical size
// of 32×32.
TEST(IconResourcesTest, HighDensityScreensGetMorePixels) {
    const QPixmap pixmap = IconResources::Pixmap(Ids::kIconStart, 32, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(64, 64));
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(32, 32));
}

} // namespace

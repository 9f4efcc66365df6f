// Run by mainwnd_highdpi_tests with the environment of one case of HighDpiCases.h: opens the
// real windows over a layout file and checks what the case expects of them.
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/CMyAboutDlg.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "panels/FormBuilder.h"
#include "res/ControlIds.h"
#include "settings/DisplayScale.h"
#include "settings/LanguageManager.h"
#include "settings/LayoutFile.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/mainwnd/HighDpiCases.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

// Sizes and rectangles as a person reads them in a failure.
void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << "x" << size.height();
}
// For example, QRect(20, 40, 100, 40) prints as "(20, 40) 100x40".
void PrintTo(const QRect& rect, std::ostream* os) {
    *os << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x" << rect.height();
}

namespace {

// Returns the designed rectangle of a control on a dialog form, converted from dialog units to
// pixels, or an empty QRect when the form has no such control. The form itself must exist, because
// FindDialogForm's result is used without a check.
QRect FormRect(int dialogId, int controlId) {
    for (const DialogControl& control : FindDialogForm(dialogId)->controls) {
        if (control.nId == controlId) {
            return DluToPixels(control.rcDlu);
        }
    }
    return {};
}

std::string Describe(const QFont& font) {
    return font.toString().toStdString();
}

TEST(HighDpiWindows, FollowTheDesktopsResolution) {
    // The case comes from the environment that the parent test sets. If the probe is run by hand
    // without it, the lookup gives null and the test stops.
    const HighDpiCase* c = FindHighDpiCase(qgetenv(kHighDpiCaseVariable));
    ASSERT_NE(c, nullptr) << "run through mainwnd_highdpi_tests, which sets the environment";
    IsolatedUserEnv env;
    // The files below are opened by relative path, so they land in whatever folder is current once
    // Enter has returned.
    ASSERT_TRUE(env.Enter());
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"), "Language/en.ini"));
    {
        QFile layout("layout.ini");
        ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
        layout.write(kHighDpiLayout);
    }
    ResetLanguageState();

    CConverterDlg dialog;
    // OnInitDialog is called directly, without showing the window, so the scale mode it settles
    // can be checked before anything is drawn.
    dialog.OnInitDialog();
    EXPECT_EQ(DisplayScaleMode(), c->mode);
    EXPECT_DOUBLE_EQ(DisplayPixelRatio(), c->pixelRatio);
    // ScaleY is held to the same expected value as ScaleX. ScaleX(3) is expected to stay 3 in
    // every case, even At120Unscaled, where ScaleX(10) is 12.
    EXPECT_EQ(ScaleX(10), c->scaleX10);
    EXPECT_EQ(ScaleY(10), c->scaleX10);
    EXPECT_EQ(ScaleX(3), c->scaleX3);

    const QFont designed = DialogFont();
    QWidget* addFiles = dialog.Control(Ids::kAddFiles);
    QLineEdit* nameBox = dialog.GeneralPanel()->NameBox();
    CMyAboutDlg about(&dialog);
    // Only the two 144 dpi cases have a valid mainWindow. The file's rectangles are left, top,
    // right, bottom in screen pixels: 1001=30 60 180 120 becomes QRect(30, 60, 150, 60) unscaled,
    // and with Qt's 1.5 ratio it becomes QRect(20, 40, 100, 40) in logical pixels. In the same
    // way, the 1200x750 window becomes 800x500.
    if (c->mainWindow.isValid()) {
        EXPECT_EQ(dialog.size(), c->mainWindow);
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the window stays fixed-size";
        EXPECT_EQ(addFiles->geometry(), c->addFiles);
        EXPECT_EQ(nameBox->geometry(), c->nameBox);
        EXPECT_EQ(about.size(), c->about);
        // The file's height -24 gives 24 pixels unscaled and 16 under a 1.5 ratio; the -18 of
        // record 1001 gives 18 and 12.
        EXPECT_EQ(dialog.font().pixelSize(), c->windowFontPixels) << Describe(dialog.font());
        EXPECT_EQ(addFiles->font().pixelSize(), c->addFilesFontPixels);
        // Weight 700 in the record maps to QFont::Bold.
        EXPECT_EQ(addFiles->font().weight(), QFont::Bold);
        const QFont container = dialog.Control(Ids::kPanelContainer)->font();
        EXPECT_EQ(container.pixelSize(), c->windowFontPixels) << Describe(container);
        // The sixth field of the 1019 record is 1, and it must come out as italic.
        EXPECT_TRUE(container.italic()) << Describe(container);
        const QFont startTime = dialog.AdvancedPanel()->Control(Ids::kStartTimeLabel)->font();
        EXPECT_EQ(startTime.pixelSize(), c->addFilesFontPixels) << Describe(startTime);
        EXPECT_EQ(startTime.weight(), QFont::Bold) << Describe(startTime);
    } else {
        // The same designed sizes are expected in all three 96 and 120 dpi cases, whether or not
        // Qt scales.
        EXPECT_EQ(dialog.size(), QSize(750, 458));
        EXPECT_EQ(addFiles->geometry(), FormRect(Ids::kMainDialog, Ids::kAddFiles));
        EXPECT_EQ(about.size(), QSize(393, 171));
        EXPECT_EQ(dialog.font(), designed) << Describe(dialog.font());
        EXPECT_TRUE(LayoutFonts().isEmpty()) << "the layout file was read";
    }
    // The window's font is the window's alone, and the panel container's is the container's:
    // every control without a record keeps its own, down to the panels' contents.
    for (QWidget* control :
         {dialog.Control(Ids::kStart), dialog.Control(Ids::kOutputFolder),
          static_cast<QWidget*>(nameBox), dialog.GeneralPanel()->Control(Ids::kNameLabel),
          dialog.GeneralPanel()->Control(Ids::kAudioBitRateCombo),
          dialog.AdvancedPanel()->Control(Ids::kDurationLabel),
          dialog.AdvancedPanel()->Control(Ids::kStartTimePicker)}) {
        EXPECT_EQ(control->font(), designed)
            << control->metaObject()->className() << ": " << Describe(control->font());
    }

    // Only a shown window has a QWindow whose device pixel ratio can be checked: 1.5 for
    // At144QtScaled, and 1.0 whenever QT_ENABLE_HIGHDPI_SCALING is 0.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_DOUBLE_EQ(dialog.windowHandle()->devicePixelRatio(), c->pixelRatio);
    dialog.reject();
}

} // namespace

/*
 * Tests how a layout file restores control rectangles and fonts. RestoreLayout finds each control
 * by its control id in a section named after the window, matched without case, with fonts in the
 * matching _FONT section. The file is ignored at 96 and 120 DPI and applied at 144. A rectangle
 * lists left, top, right and bottom; fields it leaves out keep their current values. Created fonts
 * collect in LayoutFonts until FreeLayoutFonts clears them, and under Qt's scaling the file's
 * pixels are divided by the pixel ratio.
 */
#include "settings/LayoutFile.h"
#include "settings/ControlIdProperty.h"
#include "settings/DisplayScale.h"
#include "settings/LayoutRecords.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// SetUp resets the global scale and any fonts left by other tests. It then gives the window two
// buttons whose control ids, 1001 and 1012, are the keys the records use.
class LayoutFileTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ResetDisplayScale();
        FreeLayoutFonts();
        m_window.setGeometry(100, 100, 400, 300);
        m_button = new QPushButton("Add Files", &m_window);
        SetControlId(m_button, 1001);
        m_button->setGeometry(5, 5, 50, 20);
        m_other = new QPushButton("Start", &m_window);
        SetControlId(m_other, 1012);
        m_other->setGeometry(60, 5, 50, 20);
    }
    void TearDown() override {
        ResetDisplayScale();
        FreeLayoutFonts();
        SettingsTestEnv::TearDown();
    }

    // 1001 gets a full rectangle and 1012 only its left edge. In a font record the first field is
    // the height, the fifth the weight and the sixth the italic flag, so 1001 becomes a 20-pixel
    // bold italic font in the face named by its _FaceName key.
    static constexpr const char* kFullLayout = "[DIALOG_MAIN]\n"
                                               "DIALOG_MAIN=0 0 640 480\n"
                                               "1001=10 20 110 60\n"
                                               "1012=200\n"
                                               "[DIALOG_MAIN_FONT]\n"
                                               "1001=-20,0,0,0,700,1,0,0,0,0,0,0,0\n"
                                               "1001_FaceName=DejaVu Serif\n"
                                               "1012=-30,0,0,0,400,0,0,0,0,0,0,0,0\n";

    QWidget m_window;
    QPushButton* m_button = nullptr;
    QPushButton* m_other = nullptr;
};

TEST_F(LayoutFileTest, BelowAndAt120DpiTheFileIsNotRead) {
    WriteFile("layout.ini", kFullLayout);
    for (int dpi : {96, 120}) {
        ResetDisplayScale();
        InitDisplayScaleFromDpi(dpi, dpi);
        RestoreLayout(&m_window, "DIALOG_MAIN");
        EXPECT_EQ(m_button->geometry(), QRect(5, 5, 50, 20)) << dpi;
        EXPECT_EQ(m_window.size(), QSize(400, 300)) << dpi;
        EXPECT_TRUE(LayoutFonts().isEmpty()) << dpi;
    }
}

// The record 10 20 110 60 gives width 110 - 10 = 100 and height 60 - 20 = 40, taken as written
// because ScaleX leaves sizes alone in this mode.
TEST_F(LayoutFileTest, At144DpiControlsMoveAndTakeTheirFonts) {
    WriteFile("layout.ini", kFullLayout);
    InitDisplayScaleFromDpi(144, 144);
    EXPECT_EQ(ScaleX(10), 10);
    RestoreLayout(&m_window, "dialog_main");
    EXPECT_EQ(m_button->geometry(), QRect(10, 20, 100, 40));
    EXPECT_EQ(m_window.size(), QSize(640, 480));
    EXPECT_EQ(m_button->font().pixelSize(), 20);
    EXPECT_EQ(m_button->font().weight(), QFont::Bold);
    EXPECT_TRUE(m_button->font().italic());
    EXPECT_EQ(m_button->font().family(), "DejaVu Serif");
    // Only the left edge is given: the other fields keep the control's values.
    EXPECT_EQ(m_other->geometry(), QRect(200, 5, 0, 20));
    ASSERT_EQ(LayoutFonts().size(), 2);
    FreeLayoutFonts();
    EXPECT_TRUE(LayoutFonts().isEmpty());
}

// The window's font record sets the window's font alone; children without a record of their own,
// direct or nested, keep their font.
TEST_F(LayoutFileTest, TheWindowsFontIsTheWindowsAlone) {
    WriteFile("layout.ini", "[DIALOG_MAIN]\nDIALOG_MAIN=0 0 400 300\n1001=5 5 55 25\n"
                            "[DIALOG_MAIN_FONT]\nDIALOG_MAIN=-30,0,0,0,700,0,0,0,0,0,0,0,0\n"
                            "1001=-20,0,0,0,400,0,0,0,0,0,0,0,0\n");
    auto* inner = new QPushButton("inner", new QWidget(&m_window));
    const QFont before = m_other->font();
    InitDisplayScaleFromDpi(144, 144);
    RestoreLayout(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_window.font().pixelSize(), 30);
    EXPECT_EQ(m_button->font().pixelSize(), 20) << "a control's own record still applies";
    EXPECT_EQ(m_other->font(), before) << m_other->font().toString().toStdString();
    EXPECT_EQ(inner->font(), before) << "nor does it reach further down";
}

// The container's font reaches the editor inside the editable combo box, which is part of that
// control. It does not reach the panel inside the container or the panel's controls, which wait
// for the panel's own section.
TEST_F(LayoutFileTest, AControlsFontReachesItsPartsButNotThePanelsItHolds) {
    WriteFile("layout.ini", "[DIALOG_MAIN]\n1019=200 40 380 240\n1043=5 30 155 50\n"
                            "[DIALOG_MAIN_FONT]\n1019=-20,0,0,0,700,1,0,0,0,0,0,0,0\n"
                            "1043=-16,0,0,0,700,0,0,0,0,0,0,0,0\n"
                            "[PANEL_GENERAL]\nPANEL_GENERAL=0 0 180 200\n1049=4 4 90 24\n"
                            "[PANEL_GENERAL_FONT]\nPANEL_GENERAL=-22,0,0,0,400,0,0,0,0,0,0,0,0\n"
                            "1049=-14,0,0,0,700,0,0,0,0,0,0,0,0\n");
    // The panel container holds the option panels, whose controls have identifiers of their own.
    auto* container = new QWidget(&m_window);
    SetControlId(container, 1019);
    auto* panel = new QWidget(container);
    auto* label = new QLabel("Name : ", panel);
    SetControlId(label, 1049);
    auto* combo = new QComboBox(panel);
    SetControlId(combo, 1018);
    auto* profiles = new QComboBox(&m_window);
    SetControlId(profiles, 1043);
    profiles->setEditable(true);
    const QFont before = label->font();
    InitDisplayScaleFromDpi(144, 144);
    RestoreLayout(&m_window, "DIALOG_MAIN");

    EXPECT_EQ(container->font().pixelSize(), 20);
    EXPECT_TRUE(container->font().italic());
    for (const QWidget* control : {static_cast<QWidget*>(panel), static_cast<QWidget*>(label),
                                   static_cast<QWidget*>(combo)}) {
        EXPECT_EQ(control->font(), before) << control->metaObject()->className() << ": "
                                           << control->font().toString().toStdString();
    }
    EXPECT_EQ(profiles->lineEdit()->font().pixelSize(), 16)
        << "the editor is part of its combo box";

    // The panel's own records still apply after the container's.
    RestoreLayout(panel, "PANEL_GENERAL");
    EXPECT_EQ(panel->font().pixelSize(), 22);
    EXPECT_EQ(label->font().pixelSize(), 14);
    EXPECT_EQ(label->font().weight(), QFont::Bold);
    EXPECT_EQ(combo->font(), before) << combo->font().toString().toStdString();
}

// With the panel at 10, 20, sized 100 by 50, the record 4 6 takes right and bottom from the client
// area (100 and 50), giving 96 by 44, not from the panel's place in the window.
TEST_F(LayoutFileTest, APanelsShortRecordKeepsItsOwnClientAreaForTheRest) {
    // A panel away from its container's corner shows whether the missing fields come from its
    // client area or from its place in the container.
    auto* panel = new QWidget(&m_window);
    const struct {
        const char* record;
        QRect expected;
    } cases[] = {
        {"4 6", QRect(4, 6, 96, 44)},
        {"4 6 80", QRect(4, 6, 76, 44)},
        {"0 0 100 50", QRect(0, 0, 100, 50)},
    };
    InitDisplayScaleFromDpi(144, 144);
    for (const auto& c : cases) {
        WriteFile("layout.ini", QByteArray("[PANEL_GENERAL]\nPANEL_GENERAL=") + c.record + "\n");
        panel->setGeometry(10, 20, 100, 50);
        RestoreLayout(panel, "PANEL_GENERAL");
        EXPECT_EQ(panel->geometry(), c.expected) << c.record;
    }
}

TEST_F(LayoutFileTest, AFixedSizeWindowTakesTheRecordsSize) {
    WriteFile("layout.ini", "[DIALOG_MAIN]\nDIALOG_MAIN=0 0 640 480\n");
    m_window.setFixedSize(400, 300);
    InitDisplayScaleFromDpi(144, 144);
    RestoreLayout(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_window.size(), QSize(640, 480));
    EXPECT_EQ(m_window.minimumSize(), m_window.maximumSize()) << "it stays fixed";
}

// At ratio 1.5 the 1200 by 750 record gives 800 by 500, 30 60 180 120 becomes a 100 by 40 button
// at 20, 40, and the height of 18 becomes 12. At ratio 3 a height of 1 would fall to 0 but stays
// 1.
TEST_F(LayoutFileTest, UnderQtsScalingScreenPixelsBecomeLogicalOnes) {
    WriteFile("layout.ini", "[DIALOG_MAIN]\nDIALOG_MAIN=0 0 1200 750\n1001=30 60 180 120\n"
                            "1012=300\n[DIALOG_MAIN_FONT]\n1001=-18,0,0,0,700,0,0,0,0,0,0,0,0\n"
                            "1012=1,0,0,0,400,0,0,0,0,0,0,0,0\n");
    InitDisplayScaleFromDpi(144, 144, 1.5);
    RestoreLayout(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_window.size(), QSize(800, 500));
    EXPECT_EQ(m_button->geometry(), QRect(20, 40, 100, 40));
    EXPECT_EQ(m_button->font().pixelSize(), 12);
    // The fields the record lacks keep the control's own values.
    EXPECT_EQ(m_other->geometry(), QRect(200, 5, 0, 20));

    ResetDisplayScale();
    InitDisplayScaleFromDpi(288, 288, 3.0);
    RestoreLayout(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_other->font().pixelSize(), 1) << "a height never becomes 0, \"any height\"";
}

// A font record counts only for a control whose rectangle is also in the file.
TEST_F(LayoutFileTest, AFontRecordWithoutItsRectangleIsIgnored) {
    WriteFile("layout.ini", "[DIALOG_MAIN_FONT]\n1001=-40,0,0,0,700,0,0,0,0,0,0,0,0\n");
    InitDisplayScaleFromDpi(144, 144);
    const QFont before = m_button->font();
    RestoreLayout(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_button->font(), before);
    EXPECT_EQ(m_button->geometry(), QRect(5, 5, 50, 20));
    EXPECT_TRUE(LayoutFonts().isEmpty());
}

// Each restore adds its own font, so three openings leave three fonts until they are freed.
TEST_F(LayoutFileTest, EachApplicationAddsItsFonts) {
    WriteFile("layout.ini", "[DIALOG_ABOUT]\n1001=1 2 3 4\n[DIALOG_ABOUT_FONT]\n"
                            "1001=-12,0,0,0,0,0,0,0,0,0,0,0,0\n");
    InitDisplayScaleFromDpi(144, 144);
    for (int opening = 0; opening < 3; ++opening) {
        QWidget about;
        auto* control = new QPushButton("x", &about);
        SetControlId(control, 1001);
        RestoreLayout(&about, "DIALOG_ABOUT");
    }
    EXPECT_EQ(LayoutFonts().size(), 3);
}

TEST_F(LayoutFileTest, MissingFileOrWindowChangesNothing) {
    InitDisplayScaleFromDpi(144, 144);
    RestoreLayout(&m_window, "DIALOG_MAIN");
    RestoreLayout(nullptr, "DIALOG_MAIN");
    EXPECT_EQ(m_button->geometry(), QRect(5, 5, 50, 20));
    EXPECT_EQ(m_window.size(), QSize(400, 300));
}

// Missing right and bottom come from the given rectangle: 30 - 7 gives width 23 and 12 - 8 height
// 4. A missing key leaves the control as it was.
TEST_F(LayoutFileTest, LayoutWindowUsesTheGivenRectangleForMissingFields) {
    WriteFile("layout.ini", "[S]\nk=7 8\n");
    LayoutWindow(m_button, QRect(0, 0, 30, 12), "S", "k");
    EXPECT_EQ(m_button->geometry(), QRect(7, 8, 23, 4));
    LayoutWindow(m_button, QRect(0, 0, 30, 12), "S", "missing");
    EXPECT_EQ(m_button->geometry(), QRect(7, 8, 23, 4));
}

// Weight 300 maps to Light; the quality and pitch-and-family values must give no antialiasing, a
// fixed pitch and the typewriter hint.
TEST(FontFromRecord, MapsTheRecordOntoAFont) {
    FontRecord record;
    record.height = 18;
    record.weight = 300;
    record.underline = 1;
    record.strikeOut = 1;
    record.quality = 3;
    record.pitchAndFamily = 0x31;
    record.faceName = "DejaVu Sans Mono";
    const QFont font = FontFromRecord(record);
    EXPECT_EQ(font.pixelSize(), 18);
    EXPECT_EQ(font.weight(), QFont::Light);
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
    EXPECT_FALSE(font.italic());
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.styleHint(), QFont::TypeWriter);
    EXPECT_EQ(font.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
}

} // namespace

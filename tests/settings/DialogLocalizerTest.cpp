/*
 * Checks LocalizeDialog, which takes the texts of one section of the chosen language file and puts
 * them on a window's direct children by control id. It also takes the window's caption from the
 * key named like the section. The fixture builds a window holding an id shared by two buttons, a
 * button with no id and a grandchild. Each test writes a language file, picks the language and
 * localizes. The last test checks where InitAppDataDir puts the settings.
 */
#include "settings/DialogLocalizer.h"
#include "settings/AppDataDirSetup.h"
#include "settings/ControlIdProperty.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

class DialogLocalizerTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
        m_window.setWindowTitle("Original");
        m_add = Make<QPushButton>(1001, "Add Files");
        m_label = Make<QLabel>(1027, "Output To : ");
        m_check = Make<QCheckBox>(1010, "Open output folder after conversion");
        // A group box takes its text as a title, so the test reads it through title().
        m_group = Make<QGroupBox>(1038, "");
        m_twin = Make<QPushButton>(1001, "Add Files");
        m_noId = new QPushButton("No id", &m_window);
        // The grandchild carries id 1002, which the language file also holds, so its unchanged
        // text shows that only direct children are visited.
        m_grandchild = new QPushButton("Inner", m_group);
        SetControlId(m_grandchild, 1002);
    }

    // Each control is created with m_window as its parent, which deletes it.
    template <typename T> T* Make(int id, const char* text) {
        auto* control = new T(text, &m_window);
        SetControlId(control, id);
        return control;
    }

    QWidget m_window;
    QPushButton* m_add = nullptr;
    QLabel* m_label = nullptr;
    QCheckBox* m_check = nullptr;
    QGroupBox* m_group = nullptr;
    QPushButton* m_twin = nullptr;
    QPushButton* m_noId = nullptr;
    QPushButton* m_grandchild = nullptr;
};

TEST_F(DialogLocalizerTest, PutsTheSectionsTextsOnDirectChildren) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[DIALOG_MAIN]\n"
                            "DIALOG_MAIN=Haupt\\nfenster\n"
                            "1001=Dateien\\r\\nhinzuf\xC3\xBCgen\n"
                            "1027=Ausgabe :\\ \n"
                            "1010=   \n"
                            "1038=C:\\temp\n"
                            "1002=Grandchild\n");
    WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=Deutsch\n");
    EnumLanguages();
    LocalizeDialog(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_window.windowTitle(), "Haupt\\nfenster") << "captions are taken as written";
    EXPECT_EQ(m_add->text(), QStringLiteral("Dateien\r\nhinzuf\u00fcgen"));
    EXPECT_EQ(m_twin->text(), m_add->text()) << "controls that share an id share the text";
    EXPECT_EQ(m_label->text(), "Ausgabe : ");
    EXPECT_EQ(m_check->text(), "Open output folder after conversion") << "empty keeps the text";
    EXPECT_EQ(m_group->title(), "C:temp");
    EXPECT_EQ(m_noId->text(), "No id");
    EXPECT_EQ(m_grandchild->text(), "Inner") << "grandchildren are not visited";
}

// With the chosen language missing, en.ini is used, and the section name matches regardless of
// case. en.ini has no caption key, so the title stays "Original". Once en.ini is removed the texts
// stay as they are, and a null window must be accepted.
TEST_F(DialogLocalizerTest, WithoutALanguageTheEnglishFileIsReadIfItExists) {
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n[DIALOG_MAIN]\n1001=From en.ini\n");
    WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=Missing\n");
    EnumLanguages();
    LocalizeDialog(&m_window, "dialog_main");
    EXPECT_EQ(m_add->text(), "From en.ini");
    EXPECT_EQ(m_window.windowTitle(), "Original");

    ASSERT_TRUE(QFile::remove("Language/en.ini"));
    m_add->setText("Add Files");
    LocalizeDialog(&m_window, "DIALOG_MAIN");
    EXPECT_EQ(m_add->text(), "Add Files");
    LocalizeDialog(nullptr, "DIALOG_MAIN");
}

TEST_F(DialogLocalizerTest, TheShippedEnglishFileKeepsTheResourceTexts) {
    const QString shipped = QStringLiteral(KESTRUNE_SOURCE_DIR) + "/res/Language/en.ini";
    ASSERT_TRUE(QFile::copy(shipped, "Language/en.ini"));
    EnumLanguages();
    const struct {
        const char* section;
        int id;
        const char* text;
    } controls[] = {
        {"DIALOG_MAIN", 1001, "Add Files"},
        {"DIALOG_MAIN", 1027, "Output To : "},
        {"DIALOG_MAIN", 1028, "Options : "},
        {"DIALOG_MAIN", 1026, "Convert To :"},
        {"DIALOG_MAIN", 1010, "Open output folder after conversion"},
        {"DIALOG_MAIN", 1021, "-"},
        {"PANEL_GENERAL_OPTION", 1039, "More>>"},
        {"PANEL_GENERAL_OPTION", 1035, "Audio Bit Rate : "},
        {"PANEL_GENERAL_OPTION", 1049, "Name : "},
        {"PANEL_ADVANCE_OPTION", 1050, "Start Time : "},
        {"PANEL_ADVANCE_OPTION", 1051, "Duration : "},
    };
    // Each control gets a fresh window. The title must stay "Kept", so the shipped file changes no
    // caption of these sections.
    for (const auto& c : controls) {
        QWidget window;
        window.setWindowTitle("Kept");
        auto* label = new QLabel("before", &window);
        SetControlId(label, c.id);
        LocalizeDialog(&window, c.section);
        EXPECT_EQ(label->text(), c.text) << c.section << "/" << c.id;
        EXPECT_EQ(window.windowTitle(), "Kept");
    }
}

// The bare fixture is used here; the settings path must be the data folder under ConfigHome.
TEST_F(SettingsTestEnv, InitAppDataDirCreatesTheFolderInTheUsersConfiguration) {
    EXPECT_TRUE(InitAppDataDir());
    EXPECT_EQ(SettingsFile(), ConfigHome() + "/Kestrune MP3 Converter Data/settings.ini");
    EXPECT_TRUE(QFileInfo(AppDataDir()).isDir());
}

} // namespace

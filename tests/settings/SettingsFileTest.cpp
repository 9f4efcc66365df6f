/*
 * Tests where the settings file lives and how its values are read and written. PrepareAppDataDir
 * must run first: it creates the data folder under the configuration home, and only then do
 * SettingsFile and the setters have a path. A failed or unlocated preparation leaves the path
 * empty, so setters fail and getters give defaults. Booleans are stored as TRUE and FALSE in the
 * SETTING_INFO section. The last folder falls back to a folder created under Documents or, without
 * Documents, under home.
 */
#include "settings/SettingsFile.h"
#include "settings/IniFile.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QFileInfo>

namespace {

class SettingsFileTest : public SettingsTestEnv {
protected:
    QString DataDir() const { return ConfigHome() + "/Kestrune MP3 Converter Data"; }
};

TEST_F(SettingsFileTest, MissingDataFolderIsCreatedAndSettingsLandInIt) {
    // The configuration home does not exist yet, so preparation has to create every missing folder
    // up to the data folder.
    ASSERT_FALSE(QFileInfo::exists(ConfigHome()));
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    EXPECT_EQ(AppDataDir(), DataDir());
    EXPECT_EQ(SettingsFile(), DataDir() + "/settings.ini");
    EXPECT_TRUE(QFileInfo(DataDir()).isDir());
    EXPECT_FALSE(QFileInfo::exists(SettingsFile())) << "the file is created by the first write";

    ASSERT_TRUE(SetLanguageSetting("Deutsch"));
    EXPECT_EQ(ReadFile(SettingsFile()), "[SETTING_INFO]\nLANGUAGE=Deutsch\n");
    EXPECT_EQ(GetLanguageSetting(), "Deutsch");
}

TEST_F(SettingsFileTest, FirstRunDefaults) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    EXPECT_EQ(GetLanguageSetting(), "English");
    EXPECT_FALSE(GetOpenFolder());
    EXPECT_FALSE(GetOverwriteExist());
}

TEST_F(SettingsFileTest, LastFolderDefaultsToDocumentsAndCreatesOneLevel) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    // The test makes Documents itself; GetLastFolder then creates only the last folder level
    // inside it.
    ASSERT_TRUE(QDir(Home()).mkdir("Documents"));
    const QString expected = Home() + "/Documents/My Converted Audio";
    EXPECT_EQ(GetLastFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(SettingsFileTest, LastFolderFallsBackToHomeWithoutDocuments) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    EXPECT_EQ(GetLastFolder(), Home() + "/My Converted Audio");
    EXPECT_TRUE(QFileInfo(Home() + "/My Converted Audio").isDir());
}

TEST_F(SettingsFileTest, StoredLastFolderIsReturnedUntested) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    // A stored absolute path comes back as written, trailing slash included, even though it does
    // not exist.
    ASSERT_TRUE(SetLastFolder("/no/such/folder/"));
    EXPECT_EQ(GetLastFolder(), "/no/such/folder/");
    EXPECT_FALSE(QFileInfo::exists("/no/such/folder/"));
    // An empty value counts as missing, and so does a relative one, which would name a folder
    // wherever the program happened to start.
    for (const char* value : {"", "~/Music", "out"}) {
        ASSERT_TRUE(SetLastFolder(value));
        EXPECT_EQ(GetLastFolder(), Home() + "/My Converted Audio") << value;
    }
    EXPECT_FALSE(QFileInfo::exists("~")) << "no folder named ~ in the current folder";
}

TEST_F(SettingsFileTest, OnlyExactTrueIsYes) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    // Surrounding spaces and one pair of double quotes are dropped before comparing; everything
    // else must match TRUE exactly, case included.
    const struct {
        const char* stored;
        bool yes;
    } cases[] = {{"TRUE", true},   {"  TRUE  ", true}, {"\"TRUE\"", true},
                 {"True", false},  {"true", false},    {"1", false},
                 {"TRUEX", false}, {"", false},        {"FALSE", false}};
    for (const auto& c : cases) {
        WriteFile(SettingsFile(), QByteArray("[SETTING_INFO]\nOPEN_FOLDER=") + c.stored +
                                      "\nOVERWRITE_EXIST=" + c.stored + "\n");
        EXPECT_EQ(GetOpenFolder(), c.yes) << c.stored;
        EXPECT_EQ(GetOverwriteExist(), c.yes) << c.stored;
    }
    // The third argument is the default for a missing key, and it follows the same exact-TRUE
    // rule.
    EXPECT_TRUE(ReadBoolSetting("SETTING_INFO", "MISSING", "TRUE"));
    EXPECT_FALSE(ReadBoolSetting("SETTING_INFO", "MISSING", "true"));
}

TEST_F(SettingsFileTest, SettersStoreTrueAndFalse) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    ASSERT_TRUE(SetOpenFolder(true));
    ASSERT_TRUE(SetOverwriteExist(false));
    ASSERT_TRUE(SetLastFolder("/data/out/"));
    // Keys appear in the order they were first written.
    EXPECT_EQ(ReadFile(SettingsFile()),
              "[SETTING_INFO]\nOPEN_FOLDER=TRUE\nOVERWRITE_EXIST=FALSE\nLAST_FOLDER=/data/out/\n");
    ASSERT_TRUE(SetOpenFolder(false));
    EXPECT_FALSE(GetOpenFolder());
    // Turning a value off rewrites it as FALSE rather than removing the key.
    EXPECT_EQ(GetProfileString(SettingsFile(), "SETTING_INFO", "OPEN_FOLDER"), "FALSE");
}

TEST_F(SettingsFileTest, EmptyLanguageValueReadsEmpty) {
    ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    // A value of only spaces trims to empty and is returned as empty, not replaced by the English
    // default.
    WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=  \n");
    EXPECT_EQ(GetLanguageSetting(), "");
}

TEST_F(SettingsFileTest, WithoutASettingsFileNothingIsWrittenAndDefaultsAreRead) {
    // A plain file where the configuration folder should be: the data folder cannot be made.
    WriteFile(Root() + "/blocker", "x");
    // The blocker is a plain file, so no folder can be made below it. The result is NotCreated and
    // an empty settings path.
    EXPECT_EQ(PrepareAppDataDir(Root() + "/blocker/config"), AppDataDirStatus::NotCreated);
    EXPECT_TRUE(SettingsFile().isEmpty());
    EXPECT_FALSE(SetLanguageSetting("Deutsch"));
    EXPECT_FALSE(SetOpenFolder(true));
    EXPECT_FALSE(WriteBoolSetting("SETTING_INFO", "X", true));
    EXPECT_EQ(GetLanguageSetting(), "English");
    EXPECT_FALSE(GetOpenFolder());
    // The failed writes leave the blocking file untouched.
    EXPECT_EQ(ReadFile(Root() + "/blocker"), "x");

    // An empty configuration home gives NotLocated and clears both paths, which the fixture's
    // TearDown relies on.
    EXPECT_EQ(PrepareAppDataDir(QString()), AppDataDirStatus::NotLocated);
    EXPECT_TRUE(AppDataDir().isEmpty());
    EXPECT_TRUE(SettingsFile().isEmpty());
}

TEST_F(SettingsFileTest, SpecialFolders) {
    QString path;
    // CSIDL_APPDATA succeeds even though the configuration home has not been created.
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, "/x Data", path));
    EXPECT_EQ(path, ConfigHome() + "/x Data");
    // CSIDL_PERSONAL resolves to Documents under home and fails while that folder is missing.
    EXPECT_FALSE(GetSpecialFolderPath(CSIDL_PERSONAL, "/y", path)) << "no Documents folder yet";
    ASSERT_TRUE(QDir(Home()).mkdir("Documents"));
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_PERSONAL, "/y", path));
    EXPECT_EQ(path, Home() + "/Documents/y");
    // An unknown folder identifier fails.
    EXPECT_FALSE(GetSpecialFolderPath(1234, "/z", path));
}

} // namespace

/*
 * Tests the language machinery. UnescapeText turns backslash escapes in translated strings into
 * characters. The language manager lists the .ini files in the Language folder by the display name
 * in their [INFO] section, applies the one named in the settings file, and keeps the built-in
 * English text for any key a file lacks. Each LanguageTest runs in a prepared app data directory,
 * where the files are written before EnumLanguages reads them.
 */
#include "settings/LanguageManager.h"
#include "settings/IniDocument.h"
#include "settings/MenuLocalizer.h"
#include "settings/SettingsFile.h"
#include "tests/common/TableCase.h"
#include "tests/settings/MendedEnglish.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/ReferenceUnescape.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRandomGenerator>

namespace {

struct UnescapeCase {
    const char* name;
    const char* in;
    const char* out;
    friend void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }
};

class Unescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(Unescape, Text) {
    EXPECT_EQ(UnescapeText(GetParam().in), QString(GetParam().out));
}

// A backslash before n or r gives a newline or carriage return; before any other character it is
// dropped and that character kept, so C:\temp loses its backslash. A run of backslashes before n
// still gives one newline, a lone final backslash is kept, and a final pair leaves one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unescape,
    ::testing::Values(UnescapeCase{"NewlineBetweenWords", "two\\nlines", "two\nlines"},
                      UnescapeCase{"CarriageReturnNewline", "a\\r\\nb", "a\r\nb"},
                      UnescapeCase{"OtherCharacterKept", "C:\\temp", "C:temp"},
                      UnescapeCase{"TwoBackslashesThenN", "a\\\\nb", "a\nb"},
                      UnescapeCase{"ThreeBackslashesThenN", "a\\\\\\nb", "a\nb"},
                      UnescapeCase{"FinalBackslashKept", "end\\", "end\\"},
                      UnescapeCase{"FinalPairLeavesOne", "end\\\\", "end\\"},
                      UnescapeCase{"EscapedSpace", "To :\\ ", "To : "},
                      UnescapeCase{"EscapedQuote", "\\\"q\\\"", "\"q\""},
                      UnescapeCase{"Nothing", "plain", "plain"}, UnescapeCase{"Empty", "", ""}),
    CaseName());

// The fixed seed makes a failure repeat. Three of the eight alphabet characters are backslashes,
// so runs of them before r and n are common. Lengths range from 0 to 11, and every result must
// match ReferenceUnescape.
TEST(UnescapeProperty, AgreesWithTheRestartingRuleOnRandomText) {
    QRandomGenerator rng(20261212);
    const QString alphabet = QStringLiteral("\\\\\\rnxa ");
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int length = rng.bounded(12);
        for (int i = 0; i < length; ++i) {
            text += alphabet[rng.bounded(alphabet.size())];
        }
        ASSERT_EQ(UnescapeText(text), ReferenceUnescape(text)) << text.toStdString();
    }
}

// A value of the longest length the reader keeps, all backslashes and then n, must reduce to one
// newline.
TEST(UnescapeProperty, LongRunsOfBackslashesAreFast) {
    // A hostile file full of backslashes must not take quadratic time.
    const QString text = QString(IniDocument::kMaxValueLength, QLatin1Char('\\')) + "n";
    EXPECT_EQ(UnescapeText(text), "\n");
}

class LanguageTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    }
    static void StoreLanguage(const QByteArray& value) {
        WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=" + value + "\n");
    }
};

// The value is trimmed, and strUnknown stays empty because the file adds no keys. strColStatus,
// which de.ini lacks, keeps its English text.
TEST_F(LanguageTest, StoredLanguageIsAppliedAndMissingKeysStayEnglish) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Name (de)\n"
                            "strTipOpen=  \xC3\x96"
                            "ffnen  \nstrUnknown=x\n");
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n");
    StoreLanguage("Deutsch");
    EnumLanguages();
    EXPECT_EQ(CurrentLanguageFile(), "Language/de.ini");
    EXPECT_EQ(GetLangString("strColName"), "Name (de)");
    EXPECT_EQ(GetLangString("strTipOpen"), QStringLiteral("\u00d6ffnen"));
    EXPECT_EQ(GetLangString("strColStatus"), "Status");
    EXPECT_TRUE(GetLangString("strUnknown").isEmpty()) << "the file adds no keys";
    EXPECT_EQ(LanguageNames(), (QStringList{"Deutsch", "English"}));
}

// Loading French first restores the English texts, so the German strColName that fr.ini does not
// override is gone, and the new name is stored.
TEST_F(LanguageTest, SwitchingBackShowsEnglishNotTheOldTranslation) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Name (de)\n");
    WriteLanguage("fr.ini", "[INFO]\nLanguage=Fran\xC3\xA7"
                            "ais\n[STRING]\nstrColType=Genre\n");
    StoreLanguage("Deutsch");
    EnumLanguages();
    ASSERT_EQ(GetLangString("strColName"), "Name (de)");
    SetLanguage(QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(GetLangString("strColName"), "Name");
    EXPECT_EQ(GetLangString("strColType"), "Genre");
    EXPECT_EQ(GetLanguageSetting(), QStringLiteral("Fran\u00e7ais"));
}

// Only regular files ending in .ini, in any case, with a non-blank Language key become languages.
// Section and key names match regardless of case, as D.INI shows.
TEST_F(LanguageTest, FilesWithoutADisplayNameAreNotLanguages) {
    WriteLanguage("a.ini", "[INFO]\nName=Nope\n");
    WriteLanguage("b.ini", "[INFO]\nLanguage=   \n");
    WriteLanguage("c.txt", "[INFO]\nLanguage=Text\n");
    WriteLanguage("D.INI", "[info]\nLANGUAGE=Upper\n");
    ASSERT_TRUE(QDir("Language").mkdir("dir.ini"));
    EnumLanguages();
    EXPECT_EQ(LanguageNames(), QStringList{"Upper"});
}

// Each file gets its own menu item, but LanguageList keeps one entry for the shared name, pointing
// at the later file. Both menu commands therefore load b.ini.
TEST_F(LanguageTest, TwoFilesWithOneDisplayNameGiveTwoItemsAndTheLastFileWins) {
    WriteLanguage("a.ini", "[INFO]\nLanguage=Same\n[STRING]\nstrColName=A\n");
    WriteLanguage("b.ini", "[INFO]\nLanguage=Same\n[STRING]\nstrColName=B\n");
    StoreLanguage("Other");
    EnumLanguages();
    EXPECT_EQ(LanguageNames(), (QStringList{"Same", "Same"}));
    EXPECT_EQ(LanguageList().size(), 1);
    for (int id : {ID_LANGUAGE_FIRST, ID_LANGUAGE_FIRST + 1}) {
        ASSERT_TRUE(OnLanguageCommand(id));
        EXPECT_EQ(CurrentLanguageFile(), "Language/b.ini");
        EXPECT_EQ(GetLangString("strColName"), "B");
    }
}

// The stored name must match a display name exactly. Here it does not, so nothing is applied, no
// menu texts load and the setting keeps its spelling.
TEST_F(LanguageTest, StoredLanguageIsComparedWithCase) {
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n[STRING]\nstrColName=From file\n");
    StoreLanguage("english");
    EnumLanguages();
    EXPECT_EQ(GetLangString("strColName"), "Name");
    EXPECT_EQ(CurrentLanguageFile(), "Language/en.ini") << "still the initial file";
    EXPECT_TRUE(MenuTextMap().isEmpty());
    EXPECT_EQ(GetLanguageSetting(), "english") << "the setting is not rewritten";
}

TEST_F(LanguageTest, EmptyStoredLanguageAppliesNothing) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Name (de)\n");
    StoreLanguage("");
    EnumLanguages();
    EXPECT_EQ(GetLangString("strColName"), "Name");
    EXPECT_EQ(LanguageNames(), QStringList{"Deutsch"});
}

// A first start takes the first of the user's languages that a file is named after.
TEST(LanguageFileForLocale, TakesTheFirstLanguageWithAFile) {
    const QStringList files = {"de.ini", "en.ini", "FR.ini"};
    EXPECT_EQ(LanguageFileForLocale(files, {"de-DE", "de"}), "de.ini");
    EXPECT_EQ(LanguageFileForLocale(files, {"pt-BR", "fr-CA", "en"}), "FR.ini");
    EXPECT_EQ(LanguageFileForLocale(files, {"en-US"}), "en.ini");
    EXPECT_EQ(LanguageFileForLocale(files, {"pt-BR", "pt"}), "") << "no file: no choice";
    EXPECT_EQ(LanguageFileForLocale({"german.ini"}, {"de"}), "");
}

// Qt's own texts (the buttons of its message boxes and dialogs) follow the language, and go
// back to English with it.
TEST_F(LanguageTest, QtsOwnTextsFollowTheLanguage) {
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm")) {
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    }
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n");
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n");
    StoreLanguage("Deutsch");
    EnumLanguages();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
    SetLanguage("English");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

// With no settings file, English is taken from en.ini and written as the stored language.
TEST_F(LanguageTest, FirstRunAppliesEnglishAndCreatesTheSettingsFile) {
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n");
    ASSERT_FALSE(QFileInfo::exists(SettingsFile()));
    EnumLanguages();
    EXPECT_EQ(ReadFile(SettingsFile()), "[SETTING_INFO]\nLANGUAGE=English\n");
}

TEST_F(LanguageTest, NoLanguageFolderKeepsEnglish) {
    ASSERT_TRUE(QDir("Language").removeRecursively());
    EnumLanguages();
    EXPECT_TRUE(LanguageNames().isEmpty());
    EXPECT_EQ(GetLangString("strWaiting"), "Waiting");
}

// The switch still records the file's path, but since the file is gone the texts are the built-in
// English ones.
TEST_F(LanguageTest, ALanguageFileDeletedBeforeTheSwitchGivesEnglish) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Name (de)\n");
    WriteLanguage("xx.ini", "[INFO]\nLanguage=Gone\n[STRING]\nstrColName=Gone\n");
    StoreLanguage("Deutsch");
    EnumLanguages();
    ASSERT_TRUE(QFile::remove("Language/xx.ini"));
    SetLanguage("Gone");
    EXPECT_EQ(CurrentLanguageFile(), "Language/xx.ini");
    EXPECT_EQ(GetLangString("strColName"), "Name");
}

TEST_F(LanguageTest, UnlistedLanguageChangesNothing) {
    WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrColName=Name (de)\n");
    StoreLanguage("Deutsch");
    EnumLanguages();
    SetLanguage("Klingon");
    EXPECT_EQ(CurrentLanguageFile(), "Language/de.ini");
    EXPECT_EQ(GetLanguageSetting(), "Deutsch");
}

// Trailing spaces are trimmed before unescaping, so an escaped final space survives, and a line
// ending in one backslash keeps it.
TEST_F(LanguageTest, EscapesTrailingSpacesAndEncodings) {
    QByteArray file = "\xEF\xBB\xBF[INFO]\nLanguage=Esc\n[STRING]\n"
                      "strColName=two\\nlines\n"
                      "strColType=trailing spaces   \n"
                      "strColTarget=kept :\\ \n"
                      "strColStatus=end\\\n"
                      "strWaiting=a\\\\nb\n";
    WriteLanguage("esc.ini", file);
    StoreLanguage("Esc");
    EnumLanguages();
    EXPECT_EQ(GetLangString("strColName"), "two\nlines");
    EXPECT_EQ(GetLangString("strColType"), "trailing spaces");
    EXPECT_EQ(GetLangString("strColTarget"), "kept : ");
    EXPECT_EQ(GetLangString("strColStatus"), "end\\");
    EXPECT_EQ(GetLangString("strWaiting"), "a\nb");
}

// Every built-in key must be present in the shipped en.ini, and loading it must give the built-in
// text, unless MendedEnglish holds another text for that key.
TEST_F(LanguageTest, TheShippedEnglishFileGivesTheBuiltInTexts) {
    const QString shipped = QStringLiteral(KESTRUNE_SOURCE_DIR) + "/res/Language/en.ini";
    ASSERT_TRUE(QFile::copy(shipped, "Language/en.ini"));
    EnumLanguages();
    ASSERT_EQ(CurrentLanguageFile(), "Language/en.ini");
    const IniDocument doc = IniDocument::FromBytes(ReadFile("Language/en.ini"));
    for (auto it = DefaultStrings().cbegin(); it != DefaultStrings().cend(); ++it) {
        EXPECT_TRUE(doc.RawValue("STRING", it.key())) << "en.ini lacks " << it.key().toStdString();
        EXPECT_EQ(GetLangString(it.key()), MendedEnglish().value(it.key(), it.value()))
            << it.key().toStdString();
    }
    // Every menu text of the file is the resource's own.
    EXPECT_EQ(MenuTextMap().value("IDR_MENU_HELP32774"), "Home Page");
    EXPECT_EQ(MenuTextMap().value("IDR_MENU_REMOVE32793"), "Remove All");
    EXPECT_FALSE(MenuTextMap().contains("IDR_MENU_HELP0"));
}

} // namespace

/*
 * Checks the language files shipped in the source tree against the built-in string table and
 * against one another. Entries reads a file the way a translator sees it: it skips blank lines and
 * semicolon comments and tags each key with its upper-cased section. The English test loads en.ini
 * through the language manager and checks that its STRING keys are exactly the built-in ones,
 * carrying either the built-in or the mended text. The parameterised tests compare each
 * translation's keys with en.ini, then load the translation and check the parts of texts that
 * messages are built from.
 */
#include "settings/LanguageManager.h"
#include "settings/MenuLocalizer.h"
#include "settings/SettingsFile.h"
#include "tests/common/TableCase.h"
#include "tests/settings/MendedEnglish.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <vector>

namespace {

// The adjacent literals join, so this is the source tree's res/Language folder whatever the
// working directory is.
const QString kShipped = QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language");

struct Entry {
    QString section;
    QString key; // as written
    QString value;
    // Section and key names match without regard to case.
    QString Id() const { return section + "/" + key.toUpper(); }
};

// The keys of a language file as a translator sees them, in file order.
std::vector<Entry> Entries(const QString& fileName) {
    QFile file(kShipped + "/" + fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    std::vector<Entry> entries;
    QString section;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Lines are trimmed first, so indented sections, comments and keys are still recognised.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';')) {
            continue;
        }
        if (line.startsWith('[') && line.endsWith(']')) {
            // Sections are upper-cased here while keys keep their spelling, so Id compares both
            // without regard to case.
            section = line.mid(1, line.size() - 2).toUpper();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line without a key before '=' fails the test but is still added, so the remaining
        // checks still run.
        EXPECT_GT(equals, 0) << fileName.toStdString() << ": " << line.toStdString();
        entries.push_back({section, line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

class ShippedEnglishTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    }
};

// Only the keys of the built-in table are read from a language file: a text added to the files
// but not to the table would be empty in every language, and one added to the table but not to
// the English file would never reach a translator.
TEST_F(ShippedEnglishTest, GivesExactlyTheBuiltInKeysWithTheirBuiltInTexts) {
    // Pointing the language folder at the source tree reads the real files instead of the
    // fixture's empty Language folder.
    SetLanguageFolder(kShipped);
    EnumLanguages();
    SetLanguage(QStringLiteral("English"));
    ASSERT_EQ(CurrentLanguageFile(), kShipped + "/en.ini");
    QSet<QString> inFile;
    for (const Entry& entry : Entries("en.ini")) {
        if (entry.section != "STRING") {
            continue;
        }
        inFile.insert(entry.key);
        EXPECT_TRUE(DefaultStrings().contains(entry.key))
            << "not in the built-in table, so never loaded: " << entry.key.toStdString();
        // Where MendedEnglish has the key, its text is expected; otherwise the built-in text is
        // expected. So en.ini may differ from the table only for listed keys.
        EXPECT_EQ(GetLangString(entry.key),
                  MendedEnglish().value(entry.key, DefaultStrings().value(entry.key)))
            << entry.key.toStdString();
    }
    // In the other direction, every built-in key must appear in en.ini.
    for (const QString& key : DefaultStrings().keys()) {
        EXPECT_TRUE(inFile.contains(key)) << "missing from en.ini: " << key.toStdString();
    }
}

struct LanguageCase {
    const char* name;
    const char* file;
    const char* displayName;
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
};

class ShippedLanguageTest : public SettingsTestEnv,
                            public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    }
};

TEST_P(ShippedLanguageTest, TranslatesEveryKeyOfTheEnglishFileAndNoOther) {
    const std::vector<Entry> english = Entries("en.ini");
    const std::vector<Entry> translated = Entries(QString::fromLatin1(GetParam().file));
    QSet<QString> known;
    for (const Entry& entry : english) {
        // Ids are used instead of raw keys, so a key spelled in a different case is not reported
        // as missing.
        known.insert(entry.Id());
    }
    for (const Entry& entry : translated) {
        EXPECT_TRUE(known.contains(entry.Id()))
            << "not a key of en.ini: [" << entry.section.toStdString() << "] "
            << entry.key.toStdString();
    }
    // A key that English leaves empty may stay empty in a translation; any other empty translation
    // fails.
    for (const Entry& entry : english) {
        const auto found = std::find_if(translated.begin(), translated.end(),
                                        [&](const Entry& t) { return t.Id() == entry.Id(); });
        if (found == translated.end()) {
            ADD_FAILURE() << "missing: [" << entry.section.toStdString() << "] "
                          << entry.key.toStdString();
        } else if (!entry.value.isEmpty()) {
            EXPECT_FALSE(found->value.isEmpty()) << "left empty: [" << entry.section.toStdString()
                                                 << "] " << entry.key.toStdString();
        }
    }
}

// The program puts file names, folders and percentages around some texts; a translation must
// leave them room to stand where the English does.
TEST_P(ShippedLanguageTest, TextsKeepTheirPartInTheMessagesTheyBuild) {
    // An installed copy keeps its languages outside the program folder.
    SetLanguageFolder(kShipped);
    EnumLanguages();
    // On failure every name found is printed, so a changed Language name in the INFO section is
    // easy to spot.
    ASSERT_TRUE(LanguageNames().contains(QString::fromUtf8(GetParam().displayName)))
        << LanguageNames().join(", ").toStdString();
    SetLanguage(QString::fromUtf8(GetParam().displayName));
    EXPECT_EQ(CurrentLanguageFile(), kShipped + "/" + GetParam().file);

    EXPECT_TRUE(GetLangString("strMsgAddFileFailed1").endsWith("\r\n"))
        << "the rejected files are listed on lines of their own";
    const QString invalidName = GetLangString("strMsgInvalidFileName");
    // Each of these characters must still appear somewhere in the translated text.
    for (const char* character : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"}) {
        EXPECT_TRUE(invalidName.contains(QLatin1String(character)))
            << "the message must still list " << character;
    }
    EXPECT_TRUE(invalidName.contains("\r\n"));
    QStringList statuses;
    for (const char* key :
         {"strWaiting", "strStopped", "strConverting", "strCompleted", "strFailed"}) {
        statuses << GetLangString(QLatin1String(key));
        // Each status must differ from its English text, which catches a file that copied the
        // English unchanged.
        EXPECT_NE(statuses.back(), DefaultStrings().value(QLatin1String(key))) << key;
    }
    // removeDuplicates runs on a copy and returns how many entries it dropped, so 0 means all five
    // statuses differ.
    EXPECT_EQ(QStringList(statuses).removeDuplicates(), 0) << "two statuses read alike";
    for (const char* key : {"IDR_MENU_HELP32771", "IDR_MENU_HELP32774", "IDR_MENU_HELP32772",
                            "IDR_MENU_REMOVE32794", "IDR_MENU_REMOVE32793"}) {
        // Menu keys join the section and the id with no separator; these are the five command
        // items of the help and remove menus.
        EXPECT_FALSE(MenuTextMap().value(QLatin1String(key)).isEmpty()) << key;
    }
}

// The display names hold non-ASCII letters and are read with fromUtf8 to match the names the files
// declare.
INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageTest,
                         ::testing::Values(LanguageCase{"German", "de.ini", "Deutsch"},
                                           LanguageCase{"French", "fr.ini", "Fran\u00e7ais"},
                                           LanguageCase{"Spanish", "es.ini", "Espa\u00f1ol"}),
                         CaseName());

} // namespace

/*
 * Checks the built-in English string table: its size, that lookups return its texts before any
 * language is chosen, and that line breaks, quotes, backslashes and trailing spaces survive.
 */
#include "settings/LanguageManager.h"
#include "tests/settings/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, HoldsEveryKeyWithItsEnglishText) {
    LoadDefaultStrings();
    // Adding or dropping a key changes this count and fails here until the test is updated.
    EXPECT_EQ(DefaultStrings().size(), 79);
    // With only the defaults loaded, the active table equals them.
    EXPECT_EQ(StringTable(), DefaultStrings());
    for (auto it = DefaultStrings().cbegin(); it != DefaultStrings().cend(); ++it) {
        EXPECT_EQ(GetLangString(it.key()), it.value()) << it.key().toStdString();
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
    }
}

TEST(StringTable, KeepsLineBreaksQuotesBackslashesAndTrailingSpaces) {
    LoadDefaultStrings();
    EXPECT_EQ(GetLangString("strMsgAddFileFailed1"),
              QString("Add file(s) ") + QChar('\r') + QChar('\n'));
    EXPECT_TRUE(GetLangString("strMsgInvalidFolder1").endsWith(QChar('"')));
    EXPECT_TRUE(GetLangString("strMsgInvalidFolder2").startsWith(QChar('"')));
    EXPECT_TRUE(GetLangString("strMsgInvalidFileName")
                    .endsWith(QString::fromLatin1(": \r\n \\ / : * ? \" < > | ")));
    EXPECT_EQ(GetLangString("strVisitSite"), "Visit our website : ");
}

TEST(StringTable, KeysMatchExactlyAndUnknownKeysAreEmpty) {
    LoadDefaultStrings();
    // Lookups are case-sensitive and do not trim, and an unknown key gives an empty string rather
    // than the key itself.
    EXPECT_TRUE(GetLangString("strcolname").isEmpty());
    EXPECT_TRUE(GetLangString("strColName ").isEmpty());
    EXPECT_TRUE(GetLangString("").isEmpty());
    EXPECT_TRUE(GetLangString("noSuchKey").isEmpty());
    EXPECT_EQ(GetLangString("strColName"), "Name");
}

} // namespace

/*
 * Tests loading menu descriptions as item trees, filling their texts from the selected language
 * file, and building the language submenu. Texts are found by keys made of a section name and
 * either an item id or a POP_ position key. The MenuTest fixture writes a language file,
 * enumerates languages and selects one, because texts reach MenuTextMap when a language is set,
 * not when a menu is loaded. Describe flattens a tree into one string so that a whole menu can be
 * compared at once.
 */
#include "settings/MenuLocalizer.h"
#include "settings/LanguageManager.h"
#include "settings/MenuDescription.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

namespace {

using Kind = MenuItem::Kind;

// "text#id" per item, "-" for a separator, "text[...]" for a pop-up.
QString Describe(const MenuItems& items) {
    QStringList parts;
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case Kind::Separator:
            parts << "-";
            break;
        case Kind::Popup:
            // The recursion puts nested pop-ups in brackets, so the string shows both depth and
            // order.
            parts << item.text + "[" + Describe(item.items) + "]";
            break;
        case Kind::Command:
            parts << item.text + "#" + QString::number(item.id);
            break;
        }
    }
    return parts.join(", ");
}

TEST(MenuResources, HelpAndRemoveMenusAsDesigned) {
    const auto help = LoadMenuResource(IDR_MENU_HELP);
    ASSERT_TRUE(help);
    ASSERT_EQ(help->size(), 1);
    EXPECT_EQ(Describe(help->front().items),
              "Help#32771, -, Language#32780, -, Home Page#32774, -, About...#32772");
    const auto remove = LoadMenuResource(IDR_MENU_REMOVE);
    ASSERT_TRUE(remove);
    ASSERT_EQ(remove->size(), 1);
    EXPECT_EQ(Describe(remove->front().items), "Remove Select#32794, Remove All#32793");
    // An identifier with no description gives an empty optional rather than an empty menu.
    EXPECT_FALSE(LoadMenuResource(999));
    const MenuItems& h = help->front().items;
    // Positions 0, 2, 4 and 6 are the command items between the three separators, which ties the
    // numbers in the strings above to the named constants.
    EXPECT_EQ((QList<int>{h[0].id, h[2].id, h[4].id, h[6].id}),
              (QList<int>{ID_MENU_HELP, ID_MENU_LANGUAGE, ID_MENU_HOMEPAGE, ID_MENU_ABOUT}));
    const MenuItems& r = remove->front().items;
    EXPECT_EQ((QList<int>{r[0].id, r[1].id}),
              (QList<int>{ID_MENU_REMOVE_SELECT, ID_MENU_REMOVE_ALL}));
}

TEST(MenuResources, MalformedDescriptionsAreRefused) {
    // Each input lacks something the parser needs: an object at the root, an items array, object
    // entries, an id on a command, or a usable id inside a nested pop-up.
    for (const char* json :
         {"", "[]", "{\"items\": 3}", "{\"items\": [1]}", "{\"items\": [{\"text\": \"no id\"}]}",
          "{\"items\": [{\"items\": [{\"id\": -4}]}]}"}) {
        EXPECT_FALSE(ParseMenuDescription(json)) << json;
    }
    // An empty items array is accepted, so only a malformed shape is refused, not an empty menu.
    EXPECT_TRUE(ParseMenuDescription("{\"items\": []}"));
}

class MenuTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
    }
    // The rescan is needed before SetLanguage so that the newly written file is known by the name
    // T.
    void Apply(const QByteArray& menuSections) {
        WriteLanguage("t.ini", "[INFO]\nLanguage=T\n" + menuSections);
        EnumLanguages();
        SetLanguage("T");
    }
};

TEST_F(MenuTest, TextsAreAppliedByPositionAndKeepTheirIdentifiers) {
    // Values are trimmed, so "  Startseite  " becomes Startseite, but backslashes stay literal.
    // Items without a key keep their built-in text.
    Apply("[IDR_MENU_HELP]\n32774=  Startseite  \n32772=\\About\n"
          "[IDR_MENU_REMOVE]\n32793=Alle\n");
    auto help = LoadMenuResource(IDR_MENU_HELP);
    ApplyMenuTexts(&*help, "IDR_MENU_HELP");
    EXPECT_EQ(Describe(help->front().items),
              "Help#32771, -, Language#32780, -, Startseite#32774, -, \\About#32772")
        << "menu texts are taken as written, without escapes";
    auto remove = LoadMenuResource(IDR_MENU_REMOVE);
    ApplyMenuTexts(&*remove, "IDR_MENU_REMOVE");
    EXPECT_EQ(Describe(remove->front().items), "Remove Select#32794, Alle#32793");
}

TEST_F(MenuTest, TextsAreCollectedWhenALanguageIsApplied) {
    Apply("[IDR_MENU_HELP]\n32774=Before\n");
    // The file is rewritten without selecting the language again, so the menu keeps the text
    // collected at the last SetLanguage until SetLanguage runs again.
    WriteLanguage("t.ini", "[INFO]\nLanguage=T\n[IDR_MENU_HELP]\n32774=After\n");
    auto help = LoadHelpMenu();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->items[4].text, "Before") << "the file is read at the language change";
    SetLanguage("T");
    EXPECT_EQ(LoadHelpMenu()->items[4].text, "After");
}

TEST_F(MenuTest, Pop10RenamesOnlyTheHiddenTopLevelEntry) {
    // POP_10 names the only top-level pop-up; its seven children are untouched.
    Apply("[IDR_MENU_HELP]\nPOP_10=Renamed\n");
    auto help = LoadMenuResource(IDR_MENU_HELP);
    ApplyMenuTexts(&*help, "IDR_MENU_HELP");
    EXPECT_EQ(help->front().text, "Renamed");
    EXPECT_EQ(help->front().kind, Kind::Popup);
    EXPECT_EQ(help->front().items.size(), 7);
}

TEST_F(MenuTest, NestedPopupKeysFollowTheirPosition) {
    MenuItems menu = *ParseMenuDescription(
        R"({"items": [{"text": "top", "items": [{"id": 1}, {"id": 2},
            {"text": "sub", "items": [{"id": 3}]}]}]})");
    // POP_ keys add each pop-up's position to the starting level number: the top pop-up at
    // position 0 is POP_10, and the sub-menu at position 2 inside it is POP_102.
    Apply("[S]\nPOP_10=Top\nPOP_102=Sub\n3=Three\n");
    // Collect fills MenuTextMap from the file, and Apply then writes the collected texts into the
    // tree, so both passes are needed.
    LocalizeMenu(&menu, "S", 1, MenuMode::Collect);
    LocalizeMenu(&menu, "S", 1, MenuMode::Apply);
    EXPECT_EQ(menu.front().text, "Top");
    EXPECT_EQ(menu.front().items[2].text, "Sub");
    EXPECT_EQ(menu.front().items[2].items[0].text, "Three");
    // A null menu must be accepted and do nothing.
    LocalizeMenu(nullptr, "S", 1, MenuMode::Apply);
}

TEST_F(MenuTest, KeyZeroTurnsEverySeparatorIntoAnItem) {
    // Separators carry id 0, so key 0 matches each of them and turns every one into a command item
    // with that text.
    Apply("[IDR_MENU_HELP]\n0=Sep\n");
    auto help = LoadMenuResource(IDR_MENU_HELP);
    ApplyMenuTexts(&*help, "IDR_MENU_HELP");
    EXPECT_EQ(Describe(help->front().items),
              "Help#32771, Sep#0, Language#32780, Sep#0, Home Page#32774, Sep#0, About...#32772");
}

TEST_F(MenuTest, FirstCollectedTextForAKeyStays) {
    MenuItems menu = *ParseMenuDescription(R"({"items": [{"id": 7, "text": "a"}]})");
    Apply("[S]\n7=First\n");
    LocalizeMenu(&menu, "S", 1, MenuMode::Collect);
    WriteLanguage("t.ini", "[INFO]\nLanguage=T\n[S]\n7=Second\n");
    // The second Collect sees the changed file but does not replace the existing key S7.
    LocalizeMenu(&menu, "S", 1, MenuMode::Collect);
    EXPECT_EQ(MenuTextMap().value("S7"), "First");
}

TEST_F(MenuTest, LanguageEntryAlwaysShowsStrLanguage) {
    // The Language entry takes strLanguage from the STRING section and ignores its own id key. Its
    // children are one item per discovered language.
    Apply("[IDR_MENU_HELP]\n32780=Ignored\n[STRING]\nstrLanguage=Sprache\n");
    auto help = LoadHelpMenu();
    ASSERT_TRUE(help);
    const MenuItem& language = help->items[2];
    EXPECT_EQ(language.kind, Kind::Popup);
    EXPECT_EQ(language.text, "Sprache");
    EXPECT_EQ(Describe(language.items), "T#35000");
}

TEST_F(MenuTest, ThreeLanguagesGiveIdentifiers35000To35002InDiscoveryOrder) {
    WriteLanguage("a.ini", "[INFO]\nLanguage=Alpha\n[STRING]\nstrColName=A\n");
    WriteLanguage("b.ini", "[INFO]\nLanguage=Beta\n[STRING]\nstrColName=B\n");
    WriteLanguage("c.ini", "[INFO]\nLanguage=Gamma\n[STRING]\nstrColName=C\n");
    // Identifiers start at 35000 and follow the order in which the files were found.
    EnumLanguages();
    MenuItems popup;
    AppendLanguageItems(popup);
    EXPECT_EQ(Describe(popup), "Alpha#35000, Beta#35001, Gamma#35002");

    // A command in the language range switches the strings and stores the language name in the
    // settings.
    EXPECT_TRUE(OnLanguageCommand(35001));
    EXPECT_EQ(GetLangString("strColName"), "B");
    EXPECT_EQ(GetLanguageSetting(), "Beta");
    // Ids just outside the range, ordinary commands, zero and negative values are all refused and
    // leave the current language in place.
    for (int id : {34999, 35003, 32771, 0, -1}) {
        EXPECT_FALSE(OnLanguageCommand(id)) << id;
    }
    EXPECT_EQ(GetLangString("strColName"), "B");
}

TEST_F(MenuTest, WithoutALanguageTheMenusKeepTheirTexts) {
    WriteLanguage("en.ini", "[INFO]\nLanguage=English\n[IDR_MENU_HELP]\n32774=X\n");
    // The stored language names no discovered file, so no texts are collected, yet the language
    // submenu still lists every file found.
    WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=Nowhere\n");
    EnumLanguages();
    EXPECT_TRUE(MenuTextMap().isEmpty());
    EXPECT_EQ(LoadHelpMenu()->items[4].text, "Home Page");
    EXPECT_EQ(LoadRemoveMenu()->items[0].text, "Remove Select");
    EXPECT_EQ(Describe(LoadHelpMenu()->items[2].items), "English#35000");
}

} // namespace

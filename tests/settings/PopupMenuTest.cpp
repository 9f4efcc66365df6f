/*
 * Tests turning menu descriptions into QMenu objects and running them modally. The fixture writes
 * German and English language files and stores Deutsch in the settings, so CreatePopupMenu sees
 * translated texts and a language submenu with two items. The exec tests queue a zero-delay timer
 * before each blocking call, because the queued lambda only runs once the menu's own event loop
 * has started. The lambda then picks an item with a Return key press or hides the menu.
 */
#include "settings/PopupMenu.h"
#include "settings/MenuLocalizer.h"
#include "tests/settings/QStringPrinter.h"
#include "tests/settings/SettingsTestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

class PopupMenuTest : public SettingsTestEnv {
protected:
    void SetUp() override {
        SettingsTestEnv::SetUp();
        ASSERT_EQ(PrepareAppDataDir(), AppDataDirStatus::Ready);
        WriteLanguage("de.ini", "[INFO]\nLanguage=Deutsch\n[STRING]\nstrLanguage=Sprache\n"
                                "[IDR_MENU_HELP]\n32772=\xC3\x9C"
                                "ber...\n");
        WriteLanguage("en.ini", "[INFO]\nLanguage=English\n");
        WriteFile(SettingsFile(), "[SETTING_INFO]\nLANGUAGE=Deutsch\n");
        EnumLanguages();
    }
};

TEST_F(PopupMenuTest, HelpMenuBecomesAQMenuWithItsIdentifiers) {
    const auto help = LoadHelpMenu();
    ASSERT_TRUE(help);
    const auto menu = CreatePopupMenu(*help);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(CommandIdOf(actions[0]), 32771);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Sprache");
    ASSERT_NE(actions[2]->menu(), nullptr);
    const QList<QAction*> languages = actions[2]->menu()->actions();
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0]->text(), "Deutsch");
    EXPECT_EQ(CommandIdOf(languages[0]), 35000);
    EXPECT_EQ(CommandIdOf(languages[1]), 35001);
    // The current language's item is not shown as checked.
    EXPECT_FALSE(languages[0]->isChecked());
    EXPECT_EQ(actions[6]->text(), QStringLiteral("\u00dcber..."));
    EXPECT_EQ(CommandIdOf(actions[6]), 32772);
    // A null action maps to 0, the same value that means no command was chosen.
    EXPECT_EQ(CommandIdOf(nullptr), 0);
}

TEST_F(PopupMenuTest, ExecReturnsTheChosenCommandOrZero) {
    const auto menu = CreatePopupMenu(*LoadRemoveMenu());
    QAction* removeAll = menu->actions().at(1);
    QTimer::singleShot(0, menu.get(), [&] {
        menu->setActiveAction(removeAll);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu.get(), &press);
    });
    // Remove All sits at position 1, and its command id is what ExecPopupMenu returns.
    EXPECT_EQ(ExecPopupMenu(*menu, QPoint(10, 10)), 32793);

    QTimer::singleShot(0, menu.get(), [&] { menu->hide(); });
    // Closing the menu without a choice gives 0.
    EXPECT_EQ(ExecPopupMenu(*menu, QPoint(10, 10)), 0);
}

TEST_F(PopupMenuTest, ButtonMenuDropsBelowItsButtonAndGivesTheCommand) {
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    QWidget button(&window);
    button.setGeometry(20, 30, 80, 24);
    window.show();
    QPoint shownAt;
    QTimer::singleShot(0, &window, [&] {
        // ExecButtonMenu creates the menu itself, so the lambda finds it as the active popup
        // widget.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shownAt = menu->pos();
        menu->setActiveAction(menu->actions().at(1));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &press);
    });
    EXPECT_EQ(ExecButtonMenu(LoadRemoveMenu(), button), 32793);
    // The menu's top-left corner sits at the button's bottom-left corner, in screen coordinates.
    EXPECT_EQ(shownAt, button.mapToGlobal(QPoint(0, button.height())));

    EXPECT_EQ(ExecButtonMenu(std::nullopt, button), 0) << "no description, no menu";
}

} // namespace

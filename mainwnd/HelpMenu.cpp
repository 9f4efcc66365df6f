/*
 * Shows the Help menu under its button and dispatches the chosen command. Language commands are
 * handled first and reported to the window through the callback. The other commands open the
 * support or home page, or show the About box modally over the window.
 */
#include "mainwnd/HelpMenu.h"

#include "mainwnd/CMyAboutDlg.h"
#include "res/ControlIds.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "settings/MenuLocalizer.h"
#include "settings/PopupMenu.h"

#include <QDesktopServices>
#include <QUrl>

HelpMenu::HelpMenu(QWidget& window, std::function<void()> languageChanged)
    : m_window(window), m_languageChanged(std::move(languageChanged)) {}

void HelpMenu::ExecUnder(QWidget& button) {
    const int command = ExecButtonMenu(LoadHelpMenu(), button);
    // A result of zero is taken as no choice, and nothing runs.
    if (command != 0) {
        Run(command);
    }
}

void HelpMenu::Run(int commandId) {
    // When the number is a language command, the callback runs and the switch below is skipped.
    if (OnLanguageCommand(commandId)) {
        m_languageChanged();
        return;
    }
    switch (commandId) {
    case Ids::kCmdHelp:
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductInfo::kSupportPage)));
        break;
    case Ids::kCmdHomePage:
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductInfo::kHomePage)));
        break;
    case Ids::kCmdAbout: {
        CMyAboutDlg about(&m_window);
        about.exec();
        break;
    }
    default:
        break;
    }
}

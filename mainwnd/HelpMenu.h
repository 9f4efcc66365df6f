#pragma once

#include <functional>

class QWidget;

// The Help menu: the languages, Help, Home Page and About. A language chosen applies at once,
// and the window is told so that it can put up its texts in it again.
class HelpMenu {
public:
    HelpMenu(QWidget& window, std::function<void()> languageChanged);

    // Opens the menu under its button and runs what is chosen.
    void ExecUnder(QWidget& button);
    // Runs a command of the menu by its number; other numbers do nothing.
    void Run(int commandId);

private:
    QWidget& m_window;
    std::function<void()> m_languageChanged;
};

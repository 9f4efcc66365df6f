#pragma once

#include <QKeySequence>
#include <functional>
#include <initializer_list>

class QWidget;

// The desktop's own keys for the window's commands. A text box keeps those it edits with
// (Delete, Select All), since it claims them before a shortcut fires.
class WindowShortcuts {
public:
    struct Key {
        QKeySequence sequence;
        // The key does nothing while this button is greyed; null for a command without one.
        const QWidget* button;
        std::function<void()> command;
    };

    static void Install(QWidget& window, std::initializer_list<Key> keys);
};

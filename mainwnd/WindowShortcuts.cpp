/*
 * Installs each key as a shortcut on the window; it runs the key's command only while its button,
 * if it has one, is enabled.
 */
#include "mainwnd/WindowShortcuts.h"

#include <QShortcut>
#include <QWidget>

void WindowShortcuts::Install(QWidget& window, std::initializer_list<Key> keys) {
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.sequence, &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, [key] {
            if (key.button == nullptr || key.button->isEnabled()) {
                key.command();
            }
        });
    }
}

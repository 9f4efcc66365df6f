/*
 * Builds QMenu objects from MenuItem trees and shows them, reporting the choice as a command
 * identifier.
 */
#include "settings/PopupMenu.h"

#include <QMenu>

namespace {

void Fill(QMenu& menu, const MenuItems& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::Popup:
            // addMenu creates the submenu as a child of menu, which owns and deletes it.
            Fill(*menu.addMenu(item.text), item.items);
            break;
        case MenuItem::Kind::Command:
            menu.addAction(item.text)->setData(item.id);
            break;
        }
    }
}

} // namespace

std::unique_ptr<QMenu> CreatePopupMenu(const MenuItem& popup, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setTitle(popup.text);
    Fill(*menu, popup.items);
    return menu;
}

int CommandIdOf(const QAction* action) {
    // Separators, pop-up entries and a dismissed menu carry no data or no action, so each gives 0.
    return action ? action->data().toInt() : 0;
}

int ExecPopupMenu(QMenu& menu, const QPoint& globalPos) {
    return CommandIdOf(menu.exec(globalPos));
}

int ExecButtonMenu(const std::optional<MenuItem>& popup, QWidget& button) {
    if (!popup) {
        return 0;
    }
    // The menu lives only for this call and is parented to the button's window.
    const std::unique_ptr<QMenu> menu = CreatePopupMenu(*popup, button.window());
    return ExecPopupMenu(*menu, button.mapToGlobal(QPoint(0, button.height())));
}

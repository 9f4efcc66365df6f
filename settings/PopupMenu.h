#pragma once

#include "settings/MenuDescription.h"

#include <QPoint>

#include <memory>
#include <optional>

class QMenu;
class QWidget;

// The pop-up menu that a menu description's pop-up entry opens, as a QMenu whose actions
// carry their command identifiers. Nested pop-ups are owned by the returned menu.
std::unique_ptr<QMenu> CreatePopupMenu(const MenuItem& popup, QWidget* parent = nullptr);

// The command identifier that an action carries; 0 for none.
int CommandIdOf(const class QAction* action);

// Shows the menu with its top-left corner at globalPos and returns the chosen command
// identifier, or 0 when the menu was dismissed.
int ExecPopupMenu(QMenu& menu, const QPoint& globalPos);

// Shows the pop-up that a button drops down: the menu of the description, with its top-left
// corner at the button's bottom-left. Returns the chosen command identifier, or 0 when the
// menu was dismissed or there is no description.
int ExecButtonMenu(const std::optional<MenuItem>& popup, QWidget& button);

#pragma once

#include "MenuDescription.h"

#include <QPoint>

#include <memory>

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

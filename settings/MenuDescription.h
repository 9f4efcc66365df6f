#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One entry of a pop-up menu as described in res/menus/. Separators count as positions.
struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int id = 0; // command identifier; 0 for separators and pop-up entries
    QString text;
    QList<MenuItem> items; // what a pop-up entry opens

    // The identifier the platform reports for the item: -1 for a pop-up entry.
    int CommandId() const { return kind == Kind::Popup ? -1 : id; }
};

using MenuItems = QList<MenuItem>;

// Parses a menu description: {"items": [{"id": 1, "text": "..."}, {"separator": true},
// {"text": "...", "items": [...]}]}. Returns nothing for a malformed description.
std::optional<MenuItems> ParseMenuDescription(const QByteArray& json);

// The menu with the given resource identifier (137 Help, 146 Remove), compiled in.
std::optional<MenuItems> LoadMenuResource(int resourceId);

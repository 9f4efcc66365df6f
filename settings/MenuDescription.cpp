/*
 * Turns a JSON menu description, compiled in as a Qt resource, into a tree of MenuItem values.
 * Parsing is all or nothing: one malformed entry anywhere means the whole description yields no
 * menu.
 */
#include "settings/MenuDescription.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<MenuItems> ParseItems(const QJsonValue& value, int depth) {
    // Menus are a few levels deep; a deeper description is a mistake, not a menu.
    if (!value.isArray() || depth > 8) {
        return std::nullopt;
    }
    MenuItems items;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = entry.toObject();
        MenuItem item;
        // "separator" is tested first, so an entry that has both it and "items" is a separator
        // whose items are ignored.
        if (object.value(QLatin1String("separator")).toBool()) {
            item.kind = MenuItem::Kind::Separator;
        } else if (object.contains(QLatin1String("items"))) {
            item.kind = MenuItem::Kind::Popup;
            auto children = ParseItems(object.value(QLatin1String("items")), depth + 1);
            if (!children) {
                return std::nullopt;
            }
            item.items = std::move(*children);
        } else {
            // A missing or non-integral id reads as -1 and, like 0, rejects the description.
            const int id = object.value(QLatin1String("id")).toInt(-1);
            if (id <= 0) {
                return std::nullopt;
            }
            item.id = id;
        }
        // Every kind takes its text; a missing one gives an empty string.
        item.text = object.value(QLatin1String("text")).toString();
        items.append(std::move(item));
    }
    return items;
}

} // namespace

std::optional<MenuItems> ParseMenuDescription(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return ParseItems(doc.object().value(QLatin1String("items")), 0);
}

std::optional<MenuItems> LoadMenuResource(int resourceId) {
    QFile file(QStringLiteral(":/menus/%1.json").arg(resourceId));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ParseMenuDescription(file.readAll());
}

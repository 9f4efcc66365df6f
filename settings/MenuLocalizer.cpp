/*
 * Looks up menu texts in the current language file and puts them on menus built from
 * MenuDescription. TextMap is shared state: collect mode fills it from the file, and apply mode
 * only reads it. Because collecting never overwrites a key, ClearMenuTextMap has to run before
 * texts are collected for a new language. The Help menu also gets its Language item replaced by a
 * submenu of the known languages, whose identifiers OnLanguageCommand maps back to a language.
 */
#include "settings/MenuLocalizer.h"

#include "settings/IniFile.h"
#include "settings/LanguageManager.h"

namespace {

QMap<QString, QString>& TextMap() {
    static QMap<QString, QString> map;
    return map;
}

void Walk(MenuItems* menu, const IniDocument& doc, const QString& section, int base,
          MenuMode mode) {
    for (qsizetype p = 0; p < menu->size(); ++p) {
        MenuItem& item = (*menu)[p];
        // Positions count separators too: the first top-level entry under base 1 is 10, and the
        // third entry of its pop-up is 102.
        const int number = base * 10 + static_cast<int>(p);
        const QString key = item.kind == MenuItem::Kind::Popup
                                ? QStringLiteral("POP_%1").arg(number)
                                : QString::number(item.CommandId());
        const QString mapKey = section + key;
        if (mode == MenuMode::Collect) {
            const QString value = doc.Value(section, key);
            // An empty text is not stored, so the item keeps the text from the resource.
            if (!value.isEmpty() && !TextMap().contains(mapKey)) {
                TextMap().insert(mapKey, value);
            }
        } else if (const auto it = TextMap().constFind(mapKey); it != TextMap().constEnd()) {
            // A separator given a text becomes a plain item with identifier 0.
            if (item.kind == MenuItem::Kind::Separator) {
                item.kind = MenuItem::Kind::Command;
            }
            item.text = it.value();
        }
        if (item.kind == MenuItem::Kind::Popup) {
            Walk(&item.items, doc, section, number, mode);
        }
    }
}

// Searches depth first and stops at the first Language item, replacing its contents with one item
// per language.
bool AttachLanguageMenu(MenuItems& menu) {
    for (MenuItem& item : menu) {
        if (item.kind == MenuItem::Kind::Popup) {
            if (AttachLanguageMenu(item.items)) {
                return true;
            }
        } else if (item.id == ID_MENU_LANGUAGE) {
            item.kind = MenuItem::Kind::Popup;
            item.id = 0;
            item.text = GetLangString(QStringLiteral("strLanguage"));
            item.items.clear();
            AppendLanguageItems(item.items);
            return true;
        }
    }
    return false;
}

std::optional<MenuItem> LoadLocalizedPopup(int resourceId, const QString& section) {
    std::optional<MenuItems> menu = LoadMenuResource(resourceId);
    if (!menu) {
        return std::nullopt;
    }
    ApplyMenuTexts(&*menu, section);
    // Texts have already been applied to the whole menu, but only its first top-level entry is
    // returned.
    if (menu->isEmpty() || menu->front().kind != MenuItem::Kind::Popup) {
        return std::nullopt;
    }
    return menu->front();
}

} // namespace

const QMap<QString, QString>& MenuTextMap() {
    return TextMap();
}

void ClearMenuTextMap() {
    TextMap().clear();
}

void LocalizeMenu(MenuItems* menu, const QString& section, int base, MenuMode mode) {
    if (!menu) {
        return;
    }
    // Apply mode never reads the file, so it works from an empty document.
    const IniDocument doc =
        mode == MenuMode::Collect ? LoadIniFile(CurrentLanguageFile()) : IniDocument{};
    Walk(menu, doc, section, base, mode);
}

void CollectMenuTexts(int resourceId, const QString& section) {
    std::optional<MenuItems> menu = LoadMenuResource(resourceId);
    LocalizeMenu(menu ? &*menu : nullptr, section, 1, MenuMode::Collect);
}

void ApplyMenuTexts(MenuItems* menu, const QString& section) {
    LocalizeMenu(menu, section, 1, MenuMode::Apply);
}

void AppendLanguageItems(MenuItems& popup) {
    const QStringList& names = LanguageNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        MenuItem item;
        item.id = ID_LANGUAGE_FIRST + static_cast<int>(i);
        item.text = names[i];
        popup.append(std::move(item));
    }
}

bool OnLanguageCommand(int commandId) {
    // The subtraction is done in 64 bits, so an identifier near the lowest int cannot overflow;
    // 35002 gives index 2.
    const qint64 index = qint64(commandId) - ID_LANGUAGE_FIRST;
    if (index < 0 || index >= LanguageNames().size()) {
        return false;
    }
    SetLanguage(LanguageNames()[index]);
    return true;
}

std::optional<MenuItem> LoadHelpMenu() {
    std::optional<MenuItem> popup =
        LoadLocalizedPopup(IDR_MENU_HELP, QStringLiteral("IDR_MENU_HELP"));
    if (popup) {
        // This runs after the texts are applied, so the Language entry shows the text of
        // strLanguage whatever its menu section gives.
        AttachLanguageMenu(popup->items);
    }
    return popup;
}

std::optional<MenuItem> LoadRemoveMenu() {
    return LoadLocalizedPopup(IDR_MENU_REMOVE, QStringLiteral("IDR_MENU_REMOVE"));
}

#pragma once

#include "settings/MenuDescription.h"

#include <QMap>
#include <QString>

// Menu texts from the language file: collected once per language change into MenuTextMap,
// applied to a freshly loaded menu just before it is shown. Keys of a menu section are the
// command identifier in decimal ("0" for a separator) or "POP_<n>" for a pop-up entry, n
// being base * 10 + position with base 1 at the top level.

inline constexpr int ID_LANGUAGE_FIRST = 35000;
inline constexpr int IDR_MENU_HELP = 137;
inline constexpr int IDR_MENU_REMOVE = 146;
// Command identifiers of the items of menus 137 and 146 (res/menus/).
inline constexpr int ID_MENU_HELP = 32771;
inline constexpr int ID_MENU_LANGUAGE = 32780;
inline constexpr int ID_MENU_HOMEPAGE = 32774;
inline constexpr int ID_MENU_ABOUT = 32772;
inline constexpr int ID_MENU_REMOVE_SELECT = 32794;
inline constexpr int ID_MENU_REMOVE_ALL = 32793;

enum class MenuMode { Collect, Apply };

// Section name followed by key -> translated text, as written in the file.
const QMap<QString, QString>& MenuTextMap();
void ClearMenuTextMap();

// Collect mode reads the current language file and keeps the first text stored for a key;
// apply mode puts the stored texts on the items by position. A null menu is left alone.
void LocalizeMenu(MenuItems* menu, const QString& section, int base, MenuMode mode);

// Loads the menu resource and collects its texts.
void CollectMenuTexts(int resourceId, const QString& section);

// Puts the collected texts on a menu that has just been loaded for showing.
void ApplyMenuTexts(MenuItems* menu, const QString& section);

// Appends one item per entry of LanguageNames, identifier ID_LANGUAGE_FIRST + index.
void AppendLanguageItems(MenuItems& popup);

// Switches to the language of a Language submenu item; false (and nothing done) for any
// other identifier.
bool OnLanguageCommand(int commandId);

// The Help menu ready to show: resource 137 with its texts applied, and the Language item
// turned into the Language submenu under the text of strLanguage. The pop-up that the
// resource's only top-level entry opens; nothing when the resource is missing.
std::optional<MenuItem> LoadHelpMenu();

// The Remove menu (resource 146) with its texts applied, as above.
std::optional<MenuItem> LoadRemoveMenu();

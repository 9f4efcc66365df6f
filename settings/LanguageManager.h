#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The texts that code asks for by key, the installed languages and the language file in
// use. Plain functions over state that lives for the whole run; everything here runs on
// the user-interface thread.

// The text of a key in the current language; a key the table does not hold gives an empty
// text. Cheap: the result shares the table's storage.
QString GetLangString(const QString& key);

// The current texts by key: empty until LoadDefaultStrings, then exactly the built-in keys.
const QMap<QString, QString>& StringTable();

// Sets every key of the table to its built-in English text.
void LoadDefaultStrings();

// The keys of the table, in key order, with their built-in English texts.
const QMap<QString, QString>& DefaultStrings();

// Turns "\r" and "\n" into line breaks and drops a backslash before any other character,
// searching again from the start after each escape; only a final backslash survives.
QString UnescapeText(const QString& text);

// A value of a language file meant for UnescapeText: trimmed like every value, except that
// a white space escaped by a backslash at the end is kept.
QString EscapedTextValue(const class IniDocument& doc, const QString& section, const QString& key);

// Sets the table from CurrentLanguageFile, English for every key the file does not give.
void LoadLanguageStrings();

// Lists the language files of the language folder (sorted by file name) and applies the one
// whose display name is the stored language; with none stored yet, the desktop's language
// where a file for it exists, else English.
void EnumLanguages();

// Of the language files (named after their language, "de.ini"), the one for the first of the
// user's languages (QLocale::uiLanguages: "de-DE", "de", ...) that has one; empty when none
// has. The language a first start takes, before the user chooses one.
QString LanguageFileForLocale(const QStringList& files, const QStringList& uiLanguages);

// Makes a listed language current, with Qt's own texts (standard buttons and dialogs) in that
// language where Qt has them: stores its name, reloads the table and the menu texts.
// Open windows are not touched; their owners re-apply their texts.
void SetLanguage(const QString& name);

// Display name -> language file; a later file with the same name replaces the path.
const QMap<QString, QString>& LanguageList();

// Display names in discovery order, one per file, duplicates included.
const QStringList& LanguageNames();

// The language file in use; the English file until a language is applied.
QString CurrentLanguageFile();

// The language folder, relative to the program folder, which start-up makes current.
inline constexpr char kLanguageFolder[] = "Language";

// Where the language files are listed from, for an installed copy that keeps them apart from
// its program folder; the English file there becomes the file in use. Start-up calls it before
// EnumLanguages.
void SetLanguageFolder(const QString& folder);
QString LanguageFolder();

// Forgets the language list, the folder and the file in use, as at start-up. Start-up never needs
// it.
void ResetLanguageState();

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

// Sets every key of the table to its built-in English text.
void LoadDefaultStrings();

// The keys of the table, in key order, with their built-in English texts.
const QMap<QString, QString>& DefaultStrings();

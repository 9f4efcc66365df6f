/*
 * Turns a stored status text into the current language by replacing each English status word from
 * a fixed table with the language string for its key; a text without those words comes back
 * unchanged.
 */
#include "controls/StatusWords.h"

#include "settings/LanguageManager.h"

QString TranslateStatusWords(const QString& text) {
    static const struct {
        const char* word;
        const char* key;
    } kWords[] = {
        {"Waiting", "strWaiting"},     {"Stopped", "strStopped"}, {"Converting", "strConverting"},
        {"Completed", "strCompleted"}, {"Failed", "strFailed"},
    };
    QString shown = text;
    for (const auto& entry : kWords) {
        const QString word = QLatin1String(entry.word);
        if (shown.contains(word)) {
            shown.replace(word, GetLangString(QLatin1String(entry.key)), Qt::CaseSensitive);
        }
    }
    return shown;
}

#include "settings/IniDocument.h"
#include "settings/LanguageManager.h"

// The escape rules of language-file texts, kept apart from the language state so that they
// can be exercised on their own.

QString UnescapeText(const QString& text) {
    // Searching again from the start after each escape means that a run of backslashes
    // collapses onto its last one, which then escapes the character after it; this single
    // pass gives the same result without the quadratic rescans.
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = text.at(i);
        if (ch != QLatin1Char('\\')) {
            out += ch;
            ++i;
        } else if (i == n - 1) {
            out += ch;
            break;
        } else if (text.at(i + 1) == QLatin1Char('\\')) {
            ++i;
        } else {
            const QChar next = text.at(i + 1);
            out += next == QLatin1Char('r')   ? QChar(u'\r')
                   : next == QLatin1Char('n') ? QChar(u'\n')
                                              : next;
            i += 2;
        }
    }
    return out;
}

QString EscapedTextValue(const IniDocument& doc, const QString& section, const QString& key) {
    const std::optional<QString> raw = doc.RawValue(section, key);
    if (!raw) {
        return {};
    }
    qsizetype begin = 0;
    qsizetype end = raw->size();
    while (begin < end && raw->at(begin).isSpace()) {
        ++begin;
    }
    while (end > begin && raw->at(end - 1).isSpace()) {
        --end;
    }
    // Translators keep a trailing space, which the English texts often have, by escaping it.
    if (end < raw->size() && end > begin && raw->at(end - 1) == QLatin1Char('\\')) {
        ++end;
    }
    return UnquoteIniValue(raw->mid(begin, end - begin));
}

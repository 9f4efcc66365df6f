#pragma once

#include <QString>

// The escape rule as stated, to check the one-pass implementation against: find the first
// backslash from the start, stop when it is last, turn r/n into line breaks, drop the
// backslash, and search again from the start. Quadratic, so only for short inputs.
inline QString ReferenceUnescape(QString text) {
    for (;;) {
        const qsizetype i = text.indexOf(QLatin1Char('\\'));
        if (i < 0 || i == text.size() - 1) {
            return text;
        }
        if (text[i + 1] == QLatin1Char('r')) {
            text[i + 1] = QChar(u'\r');
        } else if (text[i + 1] == QLatin1Char('n')) {
            text[i + 1] = QChar(u'\n');
        }
        text.remove(i, 1);
    }
}

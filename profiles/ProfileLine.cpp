/*
 * Splits one profile line in a single pass: text up to the first '=' is the key, and after it each
 * comma ends a value, so any later '=' signs stay inside values.
 */
#include "profiles/ProfileLine.h"

namespace {
constexpr qsizetype kMaxPieceLength = 32767;

QString Trimmed(const QString& piece) {
    // Each piece is trimmed and then cut to 32767 characters.
    return piece.trimmed().left(kMaxPieceLength);
}

void AddValue(ProfileLine& result, const QString& piece) {
    const QString value = Trimmed(piece);
    result.Values << value;
    // Values keeps the written order and any duplicates; ValueSet holds each value once, sorted.
    result.ValueSet.insert(value);
}
} // namespace

ProfileLine ParseProfileLine(const QString& line) {
    ProfileLine result;
    QString piece;
    bool inValues = false;
    for (const QChar c : line) {
        if (!inValues && c == QLatin1Char('=')) {
            result.Key = Trimmed(piece);
            piece.clear();
            inValues = true;
        } else if (inValues && c == QLatin1Char(',')) {
            AddValue(result, piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no closing comma, so it is added here: "A = 1, 2" gives key A and the
    // values 1 and 2.
    if (inValues) {
        AddValue(result, piece);
    } else {
        result.Key = Trimmed(piece);
    }
    return result;
}

/*
 * Turns untrusted text such as tags, source names and folder names into relative output paths made
 * only of safe name parts. PatternError and ExpandPattern share WalkPattern to split a pattern
 * into literal text and {field} names, and the kFields table to map each field to tag keys. The
 * tags come from ParseProbeTags. Every piece of a path goes through SafeNamePart, which in turn
 * relies on CutToBytes for its byte limit. When a pattern cannot be filled, the source's own name
 * stands in.
 */
#include "batch/OutputNaming.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Room for the largest "(n)" the unique-name rule writes.
constexpr int kNumberRoom = 6;

// C0 controls, DEL and the C1 range, plus the Unicode line and paragraph separators.
bool IsControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

// Keeps whole characters while their UTF-8 total fits: for "héllo" with maxBytes 2, 'h' takes 1
// byte and 'é' would make 3, so the result is "h".
QString CutToBytes(const QString& text, int maxBytes) {
    QString result;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character of four bytes and is never split.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        const int size = static_cast<int>(character.toUtf8().size());
        if (bytes + size > maxBytes) {
            break;
        }
        result += character;
        bytes += size;
        // Steps past the low surrogate just appended with its pair.
        i += length - 1;
    }
    return result;
}

// A field name and up to three tag keys, where a nullptr ends the list early.
struct Field {
    const char* name;
    // Tag keys in order of preference, lower case.
    const char* keys[3];
};

// This order is also the order of the known-field list in PatternError's message; "name" has no
// keys because FieldValue gives the source name for it.
constexpr Field kFields[] = {
    {"artist", {"artist", "album_artist", nullptr}},
    {"album", {"album", nullptr, nullptr}},
    {"albumartist", {"album_artist", "artist", nullptr}},
    {"title", {"title", nullptr, nullptr}},
    {"track", {"track", nullptr, nullptr}},
    {"disc", {"disc", nullptr, nullptr}},
    {"genre", {"genre", nullptr, nullptr}},
    {"year", {"date", "year", nullptr}},
    {"name", {nullptr, nullptr, nullptr}},
};

// Exact, case-sensitive match, so "{Artist}" is unknown.
const Field* FindField(const QString& name) {
    for (const Field& field : kFields) {
        if (name == QLatin1String(field.name)) {
            return &field;
        }
    }
    return nullptr;
}

// "3/12" is the third of twelve; numbers are padded so names sort in order.
QString NumberPart(const QString& value) {
    // Only the leading digits are kept and padded to two: "3/12" gives "03", "123" stays "123". A
    // value without leading digits is returned whole.
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch match = leading.match(value);
    if (!match.hasMatch()) {
        return value;
    }
    return match.captured(1).rightJustified(2, QLatin1Char('0'));
}

// The first key whose trimmed value is not empty wins; empty when no key has a value.
QString FieldValue(const Field& field, const QMap<QString, QString>& tags, const QString& name) {
    const QString fieldName = QLatin1String(field.name);
    if (fieldName == QLatin1String("name")) {
        return name;
    }
    for (const char* key : field.keys) {
        if (!key) {
            break;
        }
        const QString value = tags.value(QLatin1String(key)).trimmed();
        if (value.isEmpty()) {
            continue;
        }
        if (fieldName == QLatin1String("track") || fieldName == QLatin1String("disc")) {
            return NumberPart(value);
        }
        if (fieldName == QLatin1String("year")) {
            // "2001-05-03" gives "2001".
            return value.left(4);
        }
        return value;
    }
    return {};
}

// Calls piece(literal) and field(name) in order; false on a brace that does not close.
template <typename Literal, typename FieldFn>
bool WalkPattern(const QString& pattern, Literal literal, FieldFn field) {
    // A '}' before the next '{' fails at once; text between a '{' and the first '}' after it is
    // handed to field even when it holds another '{'.
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1Char('{'), i);
        const qsizetype stray = pattern.indexOf(QLatin1Char('}'), i);
        if (stray >= 0 && (open < 0 || stray < open)) {
            return false;
        }
        if (open < 0) {
            literal(pattern.mid(i));
            return true;
        }
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), open);
        if (close < 0) {
            return false;
        }
        literal(pattern.mid(i, open - i));
        if (!field(pattern.mid(open + 1, close - open - 1))) {
            return false;
        }
        i = close + 1;
    }
    return true;
}

} // namespace

// Order matters: "../etc" loses its '/' to become "..etc", then its leading dots to become "etc".
// Trimming after the cut drops a space the cut left at the end.
QString SafeNamePart(const QString& text, int maxBytes) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('/') && !IsControl(c)) {
            clean += c;
        }
    }
    qsizetype start = 0;
    while (start < clean.size() &&
           (clean.at(start) == QLatin1Char('.') || clean.at(start) == QLatin1Char('-') ||
            clean.at(start).isSpace())) {
        ++start;
    }
    return CutToBytes(clean.mid(start), maxBytes).trimmed();
}

// Reads only the lines after the first "  Metadata:" line and stops at the first line not indented
// by four spaces. The first value for a key wins. Values are left untrimmed here; FieldValue trims
// them.
QMap<QString, QString> ParseProbeTags(const QString& description) {
    QMap<QString, QString> tags;
    bool inTags = false;
    for (const QString& line : description.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("  Metadata:")) {
            inTags = true;
            continue;
        }
        if (!inTags) {
            continue;
        }
        if (!line.startsWith(QLatin1String("    "))) {
            break;
        }
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon < 0) {
            continue;
        }
        const QString key = line.mid(4, colon - 4).trimmed().toLower();
        if (!key.isEmpty() && !tags.contains(key)) {
            tags.insert(key, line.mid(colon + 2));
        }
    }
    return tags;
}

// The walk stops at the first unknown field, so a brace error after it goes unreported. An empty
// "{}" leaves unknown empty and is reported as a brace that does not pair.
std::optional<QString> PatternError(const QString& pattern) {
    QString unknown;
    const bool closed = WalkPattern(
        pattern, [](const QString&) {},
        [&unknown](const QString& name) {
            if (!FindField(name)) {
                unknown = name;
                return false;
            }
            return true;
        });
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const Field& field : kFields) {
            names << QLatin1Char('{') + QLatin1String(field.name) + QLatin1Char('}');
        }
        return QStringLiteral("the pattern names an unknown field {%1}; known fields: %2")
            .arg(unknown, names.join(QLatin1Char(' ')));
    }
    if (!closed) {
        return QStringLiteral("the pattern has a brace that does not pair up");
    }
    return std::nullopt;
}

QString ExpandPattern(const QString& pattern, const QMap<QString, QString>& tags,
                      const QString& name, int extensionBytes) {
    // With ".flac" (5 bytes): 255 - 6 - 5 = 244 bytes for the last piece.
    const int lastPieceBytes = kMaxNameBytes - kNumberRoom - extensionBytes;
    const QString fallback = SafeNamePart(name, lastPieceBytes);
    QStringList pieces;
    bool missing = false;
    for (const QString& piece : pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString expanded;
        const bool ok = WalkPattern(
            piece, [&expanded](const QString& text) { expanded += text; },
            [&](const QString& fieldName) {
                const Field* field = FindField(fieldName);
                if (!field) {
                    return false;
                }
                const QString value = FieldValue(*field, tags, name);
                // Sticky: one empty field in any piece sends the whole output to the fallback.
                missing = missing || value.isEmpty();
                expanded += value;
                return true;
            });
        if (!ok || missing) {
            return fallback;
        }
        pieces << expanded;
    }
    QStringList safe;
    // Empty folder pieces are dropped; only an empty last piece is replaced.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        const QString part = SafeNamePart(pieces[i], last ? lastPieceBytes : kMaxNameBytes);
        if (!part.isEmpty()) {
            safe << part;
        } else if (last) {
            // Folders alone would leave the file without a name.
            safe << fallback;
        }
    }
    return safe.isEmpty() ? fallback : safe.join(QLatin1Char('/'));
}

// The trailing '/' added to root keeps "/music" from matching "/musicx/a.flac". The last piece,
// the file's own name, is removed, and pieces that come out empty, such as "..", vanish.
QString MirroredFolder(const QString& sourcePath, const QString& root) {
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!sourcePath.startsWith(base)) {
        return {};
    }
    const QString relative = sourcePath.mid(base.size());
    QStringList pieces = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        pieces.removeLast();
    }
    QString folder;
    for (const QString& piece : pieces) {
        const QString part = SafeNamePart(piece);
        if (!part.isEmpty()) {
            folder += part + QLatin1Char('/');
        }
    }
    return folder;
}

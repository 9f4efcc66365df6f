/*
 * Parses an INI file into a list of lines that keep their original bytes and line endings, so a
 * value can be read or changed and the file written back with all other lines as they were.
 * FromBytes splits the bytes into lines and classifies each through ParseLine. Value and SetValue
 * find a section and key by case-insensitive name through FindSection and SectionEnd, and ToBytes
 * joins the stored bytes again.
 */
#include "settings/IniDocument.h"

#include <QStringDecoder>

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype SkipSpaces(const QString& text, qsizetype pos = 0) {
    while (pos < text.size() && text.at(pos).isSpace()) {
        ++pos;
    }
    return pos;
}

// Caps a value at kMaxValueLength UTF-16 units; if the cut would end on a high surrogate, one unit
// fewer is kept so no pair is split.
QString CapLength(QString value) {
    if (value.size() > IniDocument::kMaxValueLength) {
        qsizetype length = IniDocument::kMaxValueLength;
        // Never leave half of a surrogate pair behind.
        if (value.at(length - 1).isHighSurrogate()) {
            --length;
        }
        value.truncate(length);
    }
    return value;
}

} // namespace

QString CleanIniValue(const QString& raw) {
    return UnquoteIniValue(raw.trimmed());
}

// Strips one pair of quotes only when the same quote character opens and closes: "a" becomes a,
// while "a' and a lone " stay as written.
QString UnquoteIniValue(QString value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first) {
            value = value.mid(1, value.size() - 2);
        }
    }
    return CapLength(std::move(value));
}

// Blank lines and ';' lines are Other. A header runs up to the last ']', so "[a]b]" names section
// a]b, and a '[' with no later ']' is Other. A key line splits at the first '=' and its name is
// trimmed; valuePos points just past '=', and the value stays raw for CleanIniValue. A line with
// no '=' is Other.
IniDocument::Line IniDocument::ParseLine(QByteArray raw, QByteArray eol, QString text) {
    Line line{std::move(raw), std::move(eol), Kind::Other, {}, std::move(text), 0};
    const QString& t = line.text;
    const qsizetype start = SkipSpaces(t);
    if (start >= t.size() || t.at(start) == QLatin1Char(';')) {
        return line;
    }
    if (t.at(start) == QLatin1Char('[')) {
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > start) {
            line.kind = Kind::Section;
            line.name = t.mid(start + 1, close - start - 1).trimmed();
        }
        return line;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='), start);
    if (eq >= 0) {
        line.kind = Kind::Key;
        line.name = t.mid(start, eq - start).trimmed();
        line.valuePos = eq + 1;
    }
    return line;
}

// A UTF-8 mark is stripped and remembered. A UTF-16 file is decoded after its two-byte mark and
// handled as UTF-8 from then on, with m_bBom set so that ToBytes writes a UTF-8 mark.
IniDocument IniDocument::FromBytes(const QByteArray& bytes) {
    IniDocument doc;
    QByteArray utf8 = bytes;
    std::optional<QStringConverter::Encoding> wide;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.m_bBom = true;
        utf8 = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        wide = QStringConverter::Utf16LE;
    } else if (bytes.startsWith("\xFE\xFF")) {
        wide = QStringConverter::Utf16BE;
    }
    if (wide) {
        // A file written by another program in UTF-16 is rewritten as UTF-8, so its lines
        // are carried as re-encoded text.
        doc.m_bBom = true;
        QStringDecoder decoder(*wide);
        const QString text = decoder(QByteArrayView(bytes).sliced(2));
        utf8 = text.toUtf8();
    }

    // Lines split at '\n', and a '\r' just before it moves into eol: "a\r\nb" gives "a" ending
    // "\r\n" and "b" with no ending. A final '\n' adds no empty last line, because the loop stops
    // once pos reaches the end.
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        qsizetype end = utf8.indexOf('\n', pos);
        QByteArray eol = "\n";
        if (end < 0) {
            end = utf8.size();
            eol.clear();
        }
        QByteArray raw = utf8.mid(pos, end - pos);
        if (!eol.isEmpty() && raw.endsWith('\r')) {
            raw.chop(1);
            eol.prepend('\r');
        }
        // A byte-order mark inside the file is a character like any other; fromUtf8 would
        // drop it at the start of a line, and a key written back would no longer match.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless |
                                   QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder(raw);
        doc.m_lines.append(ParseLine(std::move(raw), std::move(eol), std::move(text)));
        pos = end + 1;
    }
    return doc;
}

// The first header with the name wins; a section repeated later in the file is never read or
// written.
qsizetype IniDocument::FindSection(const QString& section) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && SameName(m_lines[i].name, section)) {
            return i;
        }
    }
    return -1;
}

// Returns the next header's index, or the line count, so the lines from header + 1 up to but not
// including the result form the section.
qsizetype IniDocument::SectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) {
        ++i;
    }
    return i;
}

// Returns the text after '=' of the first matching key, not yet trimmed or unquoted.
std::optional<QString> IniDocument::RawValue(const QString& section, const QString& key) const {
    const qsizetype header = FindSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Key && SameName(line.name, key)) {
            return line.text.mid(line.valuePos);
        }
    }
    return std::nullopt;
}

QString IniDocument::Value(const QString& section, const QString& key, const QString& def) const {
    const std::optional<QString> raw = RawValue(section, key);
    return raw ? CleanIniValue(*raw) : def;
}

// New lines copy the file's first line ending, so a CRLF file stays CRLF; "\n" when no line has an
// ending.
QByteArray IniDocument::DefaultEol() const {
    for (const Line& line : m_lines) {
        if (!line.eol.isEmpty()) {
            return line.eol;
        }
    }
    return "\n";
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const auto makeLine = [](const QString& text, const QByteArray& eol) {
        return ParseLine(text.toUtf8(), eol, text);
    };
    const QByteArray eol = DefaultEol();
    const qsizetype header = FindSection(section);
    if (header < 0) {
        // A last line without an ending gets one first; otherwise ToBytes would join the new
        // header onto it.
        if (!m_lines.isEmpty() && m_lines.back().eol.isEmpty()) {
            m_lines.back().eol = eol;
        }
        m_lines.append(makeLine(QLatin1Char('[') + section + QLatin1Char(']'), eol));
        m_lines.append(makeLine(key + QLatin1Char('=') + value, eol));
        return;
    }
    const qsizetype end = SectionEnd(header);
    // lastKey starts at the header, so in a section with no keys the new key goes right below it;
    // otherwise it goes after the last key, ahead of trailing comments and blank lines.
    qsizetype lastKey = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind != Kind::Key) {
            continue;
        }
        if (SameName(line.name, key)) {
            // Keep the key's spelling and the spacing around "=" as the file had them.
            const QString prefix = line.text.left(SkipSpaces(line.text, line.valuePos));
            line = makeLine(prefix + value, line.eol);
            return;
        }
        lastKey = i;
    }
    if (m_lines[lastKey].eol.isEmpty()) {
        m_lines[lastKey].eol = eol;
    }
    m_lines.insert(lastKey + 1, makeLine(key + QLatin1Char('=') + value, eol));
}

// Lines not set since loading are written from their stored bytes, so in a UTF-8 file they come
// back byte for byte.
QByteArray IniDocument::ToBytes() const {
    QByteArray out;
    if (m_bBom) {
        out += "\xEF\xBB\xBF";
    }
    for (const Line& line : m_lines) {
        out += line.raw;
        out += line.eol;
    }
    return out;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The text of one INI file, line by line, with the lookup rules of the classic profile-string
// functions: section and key names match without regard to case, the first matching section
// and the first matching key in it win, ";" starts a comment line. Lines that are not
// touched by SetValue are written back byte for byte, whatever they hold.
class IniDocument {
public:
    // At most this many characters of a value count.
    static constexpr qsizetype kMaxValueLength = 32767;

    // Decodes UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark.
    // Invalid sequences become replacement characters in the decoded text only.
    static IniDocument FromBytes(const QByteArray& bytes);

    // The value text after "=", exactly as it stands in the line.
    std::optional<QString> RawValue(const QString& section, const QString& key) const;

    // The value trimmed of white space, one pair of surrounding quotes removed, and cut to
    // kMaxValueLength characters; def when the key is missing.
    QString Value(const QString& section, const QString& key, const QString& def = {}) const;

    // Replaces the key's value in place, or appends the key to its section, or appends the
    // section with the key.
    void SetValue(const QString& section, const QString& key, const QString& value);

    // UTF-8; a document read with a byte-order mark keeps one.
    QByteArray ToBytes() const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray raw; // without its line ending
        QByteArray eol;
        Kind kind = Kind::Other;
        QString name;          // section or key name
        QString text;          // decoded line
        qsizetype valuePos{0}; // start of the value in text
    };

    static Line ParseLine(QByteArray raw, QByteArray eol, QString text);
    qsizetype FindSection(const QString& section) const;
    qsizetype SectionEnd(qsizetype header) const;
    QByteArray DefaultEol() const;

    QList<Line> m_lines;
    bool m_bBom = false;
};

// Trims a raw value, removes one pair of surrounding quotes and caps its length.
QString CleanIniValue(const QString& raw);

// The same without the trimming, for callers that trim by rules of their own.
QString UnquoteIniValue(QString value);

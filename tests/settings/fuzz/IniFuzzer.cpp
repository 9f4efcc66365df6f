/*
 * Fuzzes the INI reader and writer with arbitrary bytes, turning any broken property into an abort
 * that the fuzzer records. Input without a UTF-16 byte order mark must serialise back to exactly
 * the same bytes. Values looked up under a section and key taken from the input must stay within
 * the length limit, and short escaped values must unescape the same way as the reference. The
 * layout record parsers run on those values only to prove they survive them. Finally a value is
 * written, the document is serialised and parsed again, and the value must read back cleaned while
 * another section is unchanged.
 */
#include "settings/IniDocument.h"
#include "settings/LanguageManager.h"
#include "settings/LayoutRecords.h"
#include "tests/settings/ReferenceUnescape.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// std::abort turns a failed property into a crash whatever NDEBUG is, so the fuzzer keeps the
// input that caused it.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Words of the input, split where a section, key or value could end.
QStringList Words(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar ch : text) {
        if (ch.isSpace() || ch == QLatin1Char('[') || ch == QLatin1Char(']') ||
            ch == QLatin1Char('=') || ch == QLatin1Char(';')) {
            if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
            // The count is checked only after a delimiter, so the third word is already complete:
            // "[S] k=v rest" gives S, k and v, and the loop stops at the space after v.
            if (words.size() == 3) {
                break;
            }
        } else {
            word += ch;
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words;
}

bool IsUtf16(const QByteArray& bytes) {
    // Both byte orders of the UTF-16 mark count, and such input is exempt from the byte-for-byte
    // check below.
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    IniDocument doc = IniDocument::FromBytes(bytes);

    // Untouched UTF-8 documents are written back byte for byte, whatever they hold.
    if (!IsUtf16(bytes)) {
        Check(doc.ToBytes() == bytes);
    }

    const QString text = QString::fromUtf8(bytes);
    const QStringList words = Words(text);
    // The defaults "A", "k" and "v" keep the lookups and the write running when the input yields
    // fewer than three words.
    const QString section = words.value(0, QStringLiteral("A"));
    const QString key = words.value(1, QStringLiteral("k"));
    const QString value = doc.Value(section, key);
    Check(value.size() <= IniDocument::kMaxValueLength);
    const QString escaped = EscapedTextValue(doc, section, key);
    Check(escaped.size() <= IniDocument::kMaxValueLength);
    // Longer escaped strings are still held to the length limit above but are not compared with
    // the reference.
    if (escaped.size() < 512) {
        Check(UnescapeText(escaped) == ReferenceUnescape(escaped));
    }
    // The results are discarded; these calls only show that parsing any stored value does not
    // crash.
    ParseRectRecord(value, RectRecord{});
    ParseFontRecord(value);

    // A value written into any document reads back, and other sections are unaffected.
    const QString other = doc.Value(QStringLiteral("OTHER_SECTION_X"), key);
    const QString written = words.value(2, QStringLiteral("v"));
    if (!section.contains(QLatin1Char(']')) && !key.contains(QLatin1Char('=')) &&
        !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('['))) {
        doc.SetValue(section, key, written);
        const IniDocument reread = IniDocument::FromBytes(doc.ToBytes());
        // The read-back value is compared with CleanIniValue of the written text, not with the raw
        // text.
        Check(reread.Value(section, key) == CleanIniValue(written));
        // The comparison ignores case because a section that differs only in case is treated as
        // the same section and would legitimately change.
        if (section.compare(QLatin1String("OTHER_SECTION_X"), Qt::CaseInsensitive) != 0) {
            Check(reread.Value(QStringLiteral("OTHER_SECTION_X"), key) == other);
        }
    }
    return 0;
}

#include "batch/CueSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

const CueIndex* CueTrack::Index(int wanted) const {
    for (const CueIndex& index : indexes) {
        if (index.number == wanted) {
            return &index;
        }
    }
    return nullptr;
}

int CueTrack::FileIndex() const {
    const CueIndex* start = Index(1);
    return start != nullptr ? start->fileIndex : -1;
}

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the five it leaves undefined keep their Latin-1 meaning,
// so that no byte is lost.
constexpr std::array<char16_t, 32> kCueWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCueText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder wide(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE);
        QString text = wide(QByteArrayView(bytes).sliced(2));
        if (!wide.hasError()) {
            return text;
        }
    }
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF")) {
        body = body.sliced(3);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(body);
    if (!utf8.hasError()) {
        return text;
    }
    // Sheets written by older rippers on Windows are in the system's 8-bit code page; 1252 is
    // by far the most common, and a superset of Latin-1's printable characters.
    text.clear();
    text.reserve(body.size());
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kCueWindows1252High[byte - 0x80])
                                                : QChar(byte));
    }
    return text;
}

QString CueLineError(qsizetype line, const QString& what) {
    return QStringLiteral("Line %1 of the cue sheet: %2").arg(line).arg(what);
}

// The words of one line: bare words split at blanks, quoted ones kept whole without their
// quotes. An unclosed quote runs to the end of the line, as sheets cut by hand often end.
QStringList CueWords(const QString& line) {
    QStringList words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line.at(i) == QLatin1Char(' ') || line.at(i) == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        if (line.at(i) == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? line.size() : close;
            words.append(line.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const qsizetype start = i;
        while (i < line.size() && line.at(i) != QLatin1Char(' ') && line.at(i) != '\t') {
            ++i;
        }
        words.append(line.mid(start, i - start));
    }
    return words;
}

// The rest of a line after its first words, one pair of quotes removed: REM values are
// written both quoted and bare with blanks inside.
QString CueRestOfLine(const QString& line, int skipWords) {
    QString rest = line.trimmed();
    for (int w = 0; w < skipWords; ++w) {
        qsizetype blank = 0;
        while (blank < rest.size() && !rest.at(blank).isSpace()) {
            ++blank;
        }
        rest = rest.mid(blank).trimmed();
    }
    if (rest.size() >= 2 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"'))) {
        rest = rest.mid(1, rest.size() - 2);
    }
    return rest;
}

// A number of one to maxDigits decimal digits and nothing else.
std::optional<int> CueNumber(const QString& word, int maxDigits) {
    if (word.isEmpty() || word.size() > maxDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (const QChar c : word) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// mm:ss:ff. Minutes go past 99 for images longer than a CD; four digits keep every product
// with a sample rate far inside 64 bits.
std::optional<qint64> CueFrames(const QString& word) {
    const QStringList parts = word.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto minutes = CueNumber(parts[0], 4);
    const auto seconds = CueNumber(parts[1], 2);
    const auto frames = CueNumber(parts[2], 2);
    if (!minutes || !seconds || !frames || *seconds >= 60 || *frames >= 75) {
        return std::nullopt;
    }
    return (qint64{*minutes} * 60 + *seconds) * 75 + *frames;
}

bool IsCueKeyword(const QString& word) {
    if (word.isEmpty() || word.size() > 32) {
        return false;
    }
    for (const QChar c : word) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

// Why name, relative to folder, must not be read, or an empty text with the absolute path.
// Links are resolved but never opened; a dangling link is refused, as where it would lead
// cannot be checked.
QString CueFileRefusal(const QString& name, const QString& folder, QString& path) {
    if (name.isEmpty()) {
        return QStringLiteral("FILE names no file");
    }
    // Sheets made on Windows spell folders with backslashes and drives with a colon; such a
    // name must not slip past the checks because this system reads them as plain characters.
    const bool drive = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || drive) {
        return QStringLiteral("the file is named by an absolute path; only files in the cue "
                              "sheet's folder are read");
    }
    for (const QString& part :
         QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (part == QLatin1String("..")) {
            return QStringLiteral("the file lies outside the cue sheet's folder");
        }
    }
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty()) {
        return QStringLiteral("the cue sheet's folder cannot be read");
    }
    path = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (path == base) {
        return QStringLiteral("FILE names the cue sheet's folder, not a file");
    }
    for (QString probe = path; probe.size() > base.size(); probe = QFileInfo(probe).path()) {
        const QFileInfo info(probe);
        if (!info.exists() && !info.isSymLink()) {
            continue;
        }
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(base + QLatin1Char('/'))) {
            return QStringLiteral("the file lies outside the cue sheet's folder");
        }
        break;
    }
    return {};
}

class CueParser {
public:
    explicit CueParser(QString folder) : m_folder(std::move(folder)) {}

    QString Line(qsizetype number, const QString& line);
    QString Finish();
    CueSheet& Sheet() { return m_sheet; }

private:
    QString Index(const QStringList& words);
    QString Track(const QStringList& words);

    QString m_folder;
    CueSheet m_sheet;
    CueTrack* m_track = nullptr;
    // The last index, in frames, of each file, so that every index lies at or after the one
    // before it in the same file.
    std::vector<qint64> m_lastFrames;
};

QString CueParser::Line(qsizetype number, const QString& line) {
    for (const QChar c : line) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            return CueLineError(number, QStringLiteral("it holds control characters; this is "
                                                       "not a cue sheet"));
        }
    }
    const QStringList words = CueWords(line);
    if (words.isEmpty()) {
        return {};
    }
    const QString keyword = words[0].toUpper();
    QString error;
    if (keyword == QLatin1String("REM")) {
        const QString key = words.size() > 1 ? words[1].toUpper() : QString();
        const QString value = CueRestOfLine(line, 2);
        if (key == QLatin1String("GENRE")) {
            m_sheet.genre = value;
        } else if (key == QLatin1String("DATE")) {
            m_sheet.date = value;
        } else if (key == QLatin1String("DISCID")) {
            m_sheet.discId = value;
        } else if (key == QLatin1String("COMMENT")) {
            m_sheet.comment = value;
        }
    } else if (keyword == QLatin1String("TITLE") || keyword == QLatin1String("PERFORMER") ||
               keyword == QLatin1String("SONGWRITER")) {
        const QString value = CueRestOfLine(line, 1);
        QString& field = keyword == QLatin1String("TITLE")
                             ? (m_track ? m_track->title : m_sheet.title)
                         : keyword == QLatin1String("PERFORMER")
                             ? (m_track ? m_track->performer : m_sheet.performer)
                             : (m_track ? m_track->songwriter : m_sheet.songwriter);
        field = value;
    } else if (keyword == QLatin1String("ISRC")) {
        if (m_track == nullptr) {
            error = QStringLiteral("ISRC comes before any TRACK");
        } else {
            m_track->isrc = words.size() > 1 ? words[1] : QString();
        }
    } else if (keyword == QLatin1String("FILE")) {
        CueFile file;
        // Some writers leave a name with blanks unquoted; the type is then the last word.
        const QString rest = CueRestOfLine(line, 1);
        if (rest.startsWith(QLatin1Char('"')) || words.size() < 3) {
            file.name = words.size() > 1 ? words[1] : QString();
            file.type = words.size() > 2 ? words[2].toUpper() : QString();
        } else {
            file.name = rest.left(rest.size() - words.last().size()).trimmed();
            file.type = words.last().toUpper();
        }
        error = CueFileRefusal(file.name, m_folder, file.path);
        for (const CueFile& earlier : m_sheet.files) {
            // Tracks of both mentions would start from the file's head and overlap.
            if (error.isEmpty() && earlier.path == file.path) {
                error = QStringLiteral("the file is named a second time");
            }
        }
        m_sheet.files.push_back(std::move(file));
        m_lastFrames.push_back(0);
    } else if (keyword == QLatin1String("TRACK")) {
        error = Track(words);
    } else if (keyword == QLatin1String("INDEX")) {
        error = Index(words);
    } else if (!IsCueKeyword(words[0])) {
        error = QStringLiteral("this is not a cue sheet command");
    }
    // Other commands (CATALOG, FLAGS, PREGAP, POSTGAP, CDTEXTFILE and the extensions of some
    // rippers) say nothing about where the audio lies in the files.
    return error.isEmpty() ? QString() : CueLineError(number, error);
}

QString CueParser::Track(const QStringList& words) {
    if (m_sheet.files.empty()) {
        return QStringLiteral("TRACK comes before any FILE");
    }
    if (m_track != nullptr && m_track->Index(1) == nullptr) {
        return QStringLiteral("track %1 has no INDEX 01").arg(m_track->number);
    }
    const auto number = words.size() > 2 ? CueNumber(words[1], 9) : std::nullopt;
    if (!number) {
        return QStringLiteral("TRACK needs a number and a type");
    }
    if (m_sheet.tracks.size() >= static_cast<size_t>(kMaxCueTracks)) {
        return QStringLiteral("a cue sheet holds at most %1 tracks").arg(kMaxCueTracks);
    }
    if (*number < 1 || *number > kMaxCueTracks) {
        return QStringLiteral("track numbers run from 1 to %1").arg(kMaxCueTracks);
    }
    for (const CueTrack& earlier : m_sheet.tracks) {
        if (earlier.number == *number) {
            return QStringLiteral("track %1 appears twice").arg(*number);
        }
    }
    if (m_track != nullptr && m_track->number > *number) {
        return QStringLiteral("track %1 follows track %2").arg(*number).arg(m_track->number);
    }
    CueTrack track;
    track.number = *number;
    track.type = words[2].toUpper();
    track.audio = track.type == QLatin1String("AUDIO");
    m_sheet.tracks.push_back(std::move(track));
    m_track = &m_sheet.tracks.back();
    return {};
}

QString CueParser::Index(const QStringList& words) {
    if (m_track == nullptr) {
        return QStringLiteral("INDEX comes before any TRACK");
    }
    const auto number = words.size() > 2 ? CueNumber(words[1], 2) : std::nullopt;
    const auto frames = words.size() > 2 ? CueFrames(words[2]) : std::nullopt;
    if (!number || !frames) {
        return QStringLiteral("INDEX needs a number and a time as mm:ss:ff");
    }
    if (!m_track->indexes.empty() && m_track->indexes.back().number >= *number) {
        return QStringLiteral("the indexes of track %1 are out of order").arg(m_track->number);
    }
    if (m_track->indexes.empty() && *number > 1) {
        return QStringLiteral("track %1 has no INDEX 01").arg(m_track->number);
    }
    const int file = static_cast<int>(m_sheet.files.size()) - 1;
    if (*frames < m_lastFrames[file]) {
        return QStringLiteral("INDEX %1 of track %2 lies before an earlier index")
            .arg(*number, 2, 10, QLatin1Char('0'))
            .arg(m_track->number);
    }
    m_lastFrames[file] = *frames;
    m_track->indexes.push_back(CueIndex{*number, file, *frames});
    return {};
}

QString CueParser::Finish() {
    if (m_track != nullptr && m_track->Index(1) == nullptr) {
        return QStringLiteral("Track %1 of the cue sheet has no INDEX 01").arg(m_track->number);
    }
    if (m_sheet.tracks.empty()) {
        return QStringLiteral("The cue sheet lists no tracks");
    }
    return {};
}

} // namespace

CueSheetRead ParseCueSheet(const QByteArray& bytes, const QString& folder) {
    CueSheetRead read;
    if (bytes.size() > kMaxCueSheetBytes) {
        read.error = QStringLiteral("The cue sheet is larger than 1 MB; it cannot be one");
        return read;
    }
    const QString text = DecodeCueText(bytes);
    CueParser parser(folder);
    qsizetype number = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        ++number;
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') &&
               text.at(end) != QLatin1Char('\r')) {
            ++end;
        }
        const QString line = text.mid(pos, end - pos);
        if (line.toUtf8().size() > kMaxCueLineBytes) {
            read.error = CueLineError(
                number, QStringLiteral("it is longer than %1 bytes").arg(kMaxCueLineBytes));
            return read;
        }
        read.error = parser.Line(number, line);
        if (!read.error.isEmpty()) {
            return read;
        }
        const bool crlf = end + 1 < text.size() && text.at(end) == QLatin1Char('\r') &&
                          text.at(end + 1) == QLatin1Char('\n');
        pos = end + (crlf ? 2 : 1);
    }
    read.error = parser.Finish();
    if (read.error.isEmpty()) {
        read.sheet = std::move(parser.Sheet());
    }
    return read;
}

CueSheetRead ReadCueSheetFile(const QString& path) {
    QFile file(path);
    // A pipe or a device named .cue would block the reader or never end.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        CueSheetRead read;
        read.error = QStringLiteral("The cue sheet cannot be read");
        return read;
    }
    const QByteArray bytes = file.read(kMaxCueSheetBytes + 1);
    return ParseCueSheet(bytes, QFileInfo(path).absolutePath());
}

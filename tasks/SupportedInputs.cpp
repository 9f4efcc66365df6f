/*
 * Keeps one table of input extensions with their media types, from which the extension list, the
 * media-type list and the extension test are all derived. ScanInputs feeds each path to a Scanner,
 * which keeps named files as given and walks folders. For each folder it reads and sorts the
 * names, keeps matching regular files, then descends into subfolders. A set of device and inode
 * pairs stops any folder from being searched twice.
 */
#include "tasks/SupportedInputs.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The audio types the program has always taken first, then every common container the FFmpeg
// libraries decode, each with the media types that file managers give such files (none where the
// shared MIME database has none), so that the desktop entry offers the program for exactly these
// files.
struct InputType {
    // Lower case without the dot; HasSupportedInputExtension matches it without regard to case.
    const char* extension;
    // Unused places stay null.
    const char* mimeTypes[6];
};

// The order here is the order of SupportedInputExtensions and of SupportedInputMimeTypes; an entry
// with no types, such as dat, still counts as an extension.
const InputType kInputTypes[] = {
    {"wav", {"audio/x-wav"}},
    {"mp3", {"audio/mpeg"}},
    {"mp2", {"audio/mp2"}},
    {"ogg",
     {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-speex+ogg", "video/ogg",
      "video/x-theora+ogg"}},
    {"aac", {"audio/aac"}},
    {"m4a", {"audio/mp4"}},
    {"mp4", {"video/mp4"}},
    {"wma", {"audio/x-ms-wma"}},
    {"ac3", {"audio/ac3"}},
    {"amr", {"audio/AMR"}},
    {"avi", {"video/x-msvideo"}},
    {"mpg", {"video/mpeg"}},
    {"mpeg", {"video/mpeg"}},
    {"dat", {}},
    {"flv", {"video/x-flv"}},
    {"wmv", {"video/x-ms-wmv"}},
    {"flac", {"audio/flac"}},
    {"opus", {"audio/x-opus+ogg"}},
    {"oga", {"audio/ogg"}},
    {"spx", {"audio/x-speex", "audio/x-speex+ogg"}},
    {"aif", {"audio/x-aiff"}},
    {"aiff", {"audio/x-aiff"}},
    {"aifc", {"audio/x-aifc"}},
    {"caf", {}},
    {"au", {"audio/basic"}},
    {"snd", {"audio/basic"}},
    {"webm", {"video/webm"}},
    {"mka", {"audio/x-matroska"}},
    {"mkv", {"video/x-matroska"}},
    {"ape", {"audio/x-ape"}},
    {"wv", {"audio/x-wavpack"}},
    {"3gp", {"video/3gpp"}},
    {"3g2", {"video/3gpp2"}},
    {"mov", {"video/quicktime"}},
    {"m4b", {"audio/x-m4b"}},
    {"asf", {"application/vnd.ms-asf"}},
    {"tta", {"audio/x-tta"}},
    {"mpc", {"audio/x-musepack"}},
    {"dts", {"audio/vnd.dts"}},
    {"ts", {"video/mp2t"}},
    {"vob", {"video/mpeg"}},
    {"m4v", {"video/mp4"}},
};

// A name the program can hold as text and give back to the system unchanged.
bool RoundTrips(const QByteArray& name, QString& text) {
    // Bytes not valid in the local encoding decode to text whose re-encoding differs, so the
    // comparison catches them; text is set either way and serves as the skipped path.
    text = QFile::decodeName(name);
    return QFile::encodeName(text) == name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

class Scanner {
public:
    explicit Scanner(bool recursive) : m_recursive(recursive) {}

    void Add(const QString& path) {
        // Uses stat rather than lstat, so a symbolic link to a folder is scanned as that folder.
        const QByteArray bytes = QFile::encodeName(path);
        struct stat st {};
        if (::stat(bytes.constData(), &st) != 0) {
            Skip(path, errno == ENOENT ? QStringLiteral("no such file or folder")
                                       : QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // Anything that is not a folder is kept as given, whatever its extension or file type;
        // only folder contents are filtered.
        if (S_ISDIR(st.st_mode)) {
            ScanFolder(bytes, st);
        } else {
            m_scan.files.push_back(path);
        }
    }

    InputScan Take() { return std::move(m_scan); }

private:
    void Skip(const QString& path, const QString& reason) {
        m_scan.skipped.push_back({path, reason});
    }

    void ScanFolder(const QByteArray& folder, const struct stat& st) {
        // Keyed by device and inode, so a link back to a parent, or the same folder reached by
        // another path, is scanned once; the second visit leaves no skip entry.
        if (!m_visited.insert({st.st_dev, st.st_ino}).second) {
            return;
        }
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
        if (!dir) {
            Skip(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            // One test passes over ".", ".." and hidden entries alike.
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        // Sorting raw bytes gives byte order rather than readdir's order, e.g. "B.mp3" before
        // "a.mp3".
        std::sort(names.begin(), names.end());
        // Avoids a doubled slash for the root "/" or a folder given with a trailing slash.
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        std::vector<std::pair<QByteArray, struct stat>> subfolders;
        for (const QByteArray& name : names) {
            const QByteArray full = prefix + name;
            struct stat entry {};
            // A dangling link or an entry removed meanwhile is not an input.
            if (::stat(full.constData(), &entry) != 0) {
                continue;
            }
            if (S_ISDIR(entry.st_mode)) {
                // Subfolders are held back until this folder's own files are added, so each
                // folder's files come before those of any of its subfolders.
                if (m_recursive) {
                    subfolders.emplace_back(full, entry);
                }
                continue;
            }
            // Pipes, sockets and devices inside a folder are passed over without a skip entry.
            if (!S_ISREG(entry.st_mode)) {
                continue;
            }
            QString text;
            if (!RoundTrips(full, text)) {
                Skip(text, NameNotTextReason());
                continue;
            }
            if (HasSupportedInputExtension(text)) {
                m_scan.files.push_back(text);
            }
        }
        // Subfolders are searched depth first, in the same byte order as the names.
        for (const auto& [path, info] : subfolders) {
            ScanFolder(path, info);
        }
    }

    const bool m_recursive;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    InputScan m_scan;
};

} // namespace

QString NameNotTextReason() {
    return QStringLiteral("the name is not valid text in the system's encoding");
}

// Built once from the table on first call; every later call returns the same list.
const QStringList& SupportedInputExtensions() {
    static const QStringList list = [] {
        QStringList extensions;
        for (const InputType& type : kInputTypes) {
            extensions.push_back(QString::fromLatin1(type.extension));
        }
        return extensions;
    }();
    return list;
}

QStringList SupportedInputMimeTypes(const QString& extension) {
    QStringList types;
    for (const InputType& type : kInputTypes) {
        // A null extension (the default) gathers every entry's types; an empty but non-null string
        // matches no entry and gives an empty list.
        if (extension.isNull() ||
            extension.compare(QLatin1String(type.extension), Qt::CaseInsensitive) == 0) {
            for (const char* mimeType : type.mimeTypes) {
                // Unused places are null, so the first null ends the entry's types.
                if (!mimeType) {
                    break;
                }
                const QString name = QString::fromLatin1(mimeType);
                // A type shared by several extensions, such as video/mpeg for mpg, mpeg and vob,
                // is kept once, at its first place.
                if (!types.contains(name)) {
                    types.push_back(name);
                }
            }
        }
    }
    return types;
}

bool HasSupportedInputExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Rejects a name with no dot, a dot only in a folder part, or a leading dot: "/a/.mp3" has dot
    // equal to slash + 1, and "/a.b/file" has dot before the slash.
    if (dot <= slash + 1) {
        return false;
    }
    // The text after the last dot, e.g. "song.MP3" gives "MP3", which matches mp3.
    return SupportedInputExtensions().contains(path.mid(dot + 1), Qt::CaseInsensitive);
}

InputScan ScanInputs(const QStringList& paths, bool recursive) {
    Scanner scanner(recursive);
    for (const QString& path : paths) {
        scanner.Add(path);
    }
    return scanner.Take();
}

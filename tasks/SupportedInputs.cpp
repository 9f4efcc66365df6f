#include "SupportedInputs.h"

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

// The original list first, then every common container the FFmpeg libraries decode.
constexpr const char* kExtensions[] = {
    "wav",  "mp3",  "mp2", "ogg", "aac",  "m4a",  "mp4",  "wma", "ac3", "amr", "avi",
    "mpg",  "mpeg", "dat", "flv", "wmv",  "flac", "opus", "oga", "spx", "aif", "aiff",
    "aifc", "caf",  "au",  "snd", "webm", "mka",  "mkv",  "ape", "wv",  "3gp", "3g2",
    "mov",  "m4b",  "asf", "tta", "mpc",  "dts",  "ts",   "vob", "m4v",
};

// A name the program can hold as text and give back to the system unchanged.
bool RoundTrips(const QByteArray& name, QString& text) {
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
        const QByteArray bytes = QFile::encodeName(path);
        struct stat st {};
        if (::stat(bytes.constData(), &st) != 0) {
            Skip(path, errno == ENOENT ? QStringLiteral("no such file or folder")
                                       : QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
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
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        std::sort(names.begin(), names.end());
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
                if (m_recursive) {
                    subfolders.emplace_back(full, entry);
                }
                continue;
            }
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

const QStringList& SupportedInputExtensions() {
    static const QStringList list = [] {
        QStringList extensions;
        for (const char* extension : kExtensions) {
            extensions.push_back(QString::fromLatin1(extension));
        }
        return extensions;
    }();
    return list;
}

bool HasSupportedInputExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) {
        return false;
    }
    return SupportedInputExtensions().contains(path.mid(dot + 1), Qt::CaseInsensitive);
}

InputScan ScanInputs(const QStringList& paths, bool recursive) {
    Scanner scanner(recursive);
    for (const QString& path : paths) {
        scanner.Add(path);
    }
    return scanner.Take();
}

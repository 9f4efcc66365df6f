#include "tasks/OutputPaths.h"

#include "tempoutputs/TempOutputFiles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class PathState { Missing, Present, Unknown };

PathState QueryPath(const QString& path, struct stat* info = nullptr) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (info) {
            *info = st;
        }
        return PathState::Present;
    }
    // ENOTDIR: a level of the path is a plain file, so nothing can be found below it.
    return (errno == ENOENT || errno == ENOTDIR) ? PathState::Missing : PathState::Unknown;
}

} // namespace

bool ValidateOutputFolder(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    auto ensureLevel = [](const QString& prefix) {
        if (QueryPath(prefix) != PathState::Missing) {
            return true;
        }
        return ::mkdir(QFile::encodeName(prefix).constData(), 0777) == 0 || errno == EEXIST;
    };
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path.at(i) == QLatin1Char('/') && !ensureLevel(path.left(i))) {
            return false;
        }
    }
    if (!path.endsWith(QLatin1Char('/')) && !ensureLevel(path)) {
        return false;
    }
    // Every output is written below this path, so a plain file of that name is no folder. It
    // is looked at without a trailing slash, which would hide a file as "not a folder".
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    struct stat st {};
    return QueryPath(folder, &st) != PathState::Present || S_ISDIR(st.st_mode);
}

QString NumberedOutputPath(const QString& path, int n) {
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    return path.left(nameStart) + QFile::decodeName(QByteArray::fromStdString(NumberedName(
                                      QFile::encodeName(path.mid(nameStart)).toStdString(), n)));
}

bool IsNumberedFormOf(const QString& path, const QString& original) {
    const QString numbered = NumberedOutputPath(original, 0);
    const qsizetype open = numbered.lastIndexOf(QLatin1String("(0)"));
    const QString head = numbered.left(open + 1);
    const QString tail = numbered.mid(open + 2);
    if (!path.startsWith(head) || !path.endsWith(tail) ||
        path.size() <= head.size() + tail.size()) {
        return false;
    }
    const QString digits = path.mid(head.size(), path.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool MakeUniqueOutputPath(QString& path, bool reserve, FileIdentity* reserved,
                          const std::function<bool(const QString&)>& claimed) {
    const QString original = path;
    for (int n = 0;;) {
        const bool taken = claimed && claimed(path);
        // A name held by a run killed outright is free again.
        if (!taken && reserve) {
            RemoveStaleReservation(QFile::encodeName(path).toStdString());
        }
        if (!taken && QueryPath(path) == PathState::Missing) {
            if (!reserve) {
                return false;
            }
            const int fd = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                MarkReservation(fd);
                struct stat info {};
                if (reserved && ::fstat(fd, &info) == 0) {
                    *reserved = {static_cast<quint64>(info.st_dev),
                                 static_cast<quint64>(info.st_ino)};
                }
                ::close(fd);
                return true;
            }
            // Taken between the query and the creation: try the next name. Any other error
            // (no such folder, no permission) leaves the free name for the engine to report.
            if (errno != EEXIST) {
                return false;
            }
        }
        path = NumberedOutputPath(original, n);
        if (++n >= kMaxNumberedNames) {
            return false;
        }
    }
}

const QString& InvalidNameCharacters() {
    static const QString characters = QStringLiteral("\\/:*?\"<>|");
    return characters;
}

QString RemoveInvalidNameCharacters(const QString& name) {
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (!InvalidNameCharacters().contains(c)) {
            clean.append(c);
        }
    }
    return clean;
}

QString TaskNameFromFileName(const QString& fileName) {
    const QString clean = RemoveInvalidNameCharacters(fileName);
    if (!clean.isEmpty() || fileName.isEmpty()) {
        return clean;
    }
    QString underscored;
    for (const QChar c : fileName) {
        underscored += InvalidNameCharacters().contains(c) ? QChar(u'_') : c;
    }
    return underscored;
}

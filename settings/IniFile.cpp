#include "settings/IniFile.h"

#include "res/ProductInfo.h"
#include "tempoutputs/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

RenameFunction g_rename = nullptr;

constexpr qint64 kDefaultSettleMs = 3000;
// The settings file, the language in use and the layout file, with room to spare.
constexpr size_t kCachedFiles = 8;
constexpr qint64 kReadChunk = 64 * 1024;

// What identifies one state of a file: any write to it changes its change time at least.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileStamp Of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileStamp& other) const {
        return dev == other.dev && ino == other.ino && size == other.size &&
               mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
               ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec;
    }
};

struct ParsedFile {
    QString path;
    FileStamp stamp;
    IniDocument doc;
};

struct IniCache {
    std::mutex mutex;
    std::deque<ParsedFile> files; // the most recently used first
    std::set<std::pair<QString, int>> reported;
    qint64 parses = 0;
    qint64 settleMs = kDefaultSettleMs;
};

IniCache& Cache() {
    static IniCache cache;
    return cache;
}

// A file changed within the last moments may be changed again without its time stamps
// moving, since they are only as fine as the file system keeps them; such a file is read
// afresh every time.
bool HasSettled(const FileStamp& stamp, qint64 settleMs) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 changedMs = qint64(stamp.ctime.tv_sec) * 1000 + stamp.ctime.tv_nsec / 1000000;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - changedMs >= settleMs;
}

bool LookUp(const QString& path, const FileStamp& stamp, IniDocument& doc) {
    IniCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.files.begin(); it != cache.files.end(); ++it) {
        if (it->path == path && it->stamp == stamp) {
            doc = it->doc;
            std::rotate(cache.files.begin(), it, it + 1);
            return true;
        }
    }
    return false;
}

void Remember(const QString& path, const FileStamp& stamp, const IniDocument& doc) {
    IniCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    ++cache.parses;
    if (!HasSettled(stamp, cache.settleMs)) {
        return;
    }
    std::erase_if(cache.files, [&path](const ParsedFile& file) { return file.path == path; });
    cache.files.push_front({path, stamp, doc});
    if (cache.files.size() > kCachedFiles) {
        cache.files.pop_back();
    }
}

// Reads at most limit + 1 bytes, so that a file that grew past the limit since it was
// looked at is still caught.
bool ReadBounded(int fd, qint64 limit, QByteArray& bytes) {
    bytes.clear();
    while (bytes.size() <= limit) {
        const qsizetype start = bytes.size();
        bytes.resize(start + qsizetype(std::min(kReadChunk, limit + 1 - start)));
        ssize_t got;
        do {
            got = ::read(fd, bytes.data() + start, size_t(bytes.size() - start));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return false;
        }
        bytes.resize(start + got);
        if (got == 0) {
            break;
        }
    }
    return true;
}

const char* Problem(IniFileState state) {
    switch (state) {
    case IniFileState::NotRegular:
        return "it is not a regular file";
    case IniFileState::TooLarge:
        return "it is larger than 1 MB";
    case IniFileState::Unreadable:
        return "it cannot be read";
    case IniFileState::Read:
    case IniFileState::Missing:
        break;
    }
    return nullptr;
}

// Once per file and problem: a bad file is read for many keys.
void ReportUnread(const QString& path, IniFileState state) {
    const char* problem = Problem(state);
    if (!problem) {
        return;
    }
    {
        IniCache& cache = Cache();
        std::lock_guard lock(cache.mutex);
        if (!cache.reported.insert({path, int(state)}).second) {
            return;
        }
    }
    std::fprintf(stderr, "%s: ignoring \"%s\": %s\n", kProductTitle,
                 QFile::encodeName(path).constData(), problem);
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

IniFileState ReadIniFile(const QString& path, IniDocument& doc) {
    doc = IniDocument();
    if (path.isEmpty()) {
        return IniFileState::Missing;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device
    // can do things of its own.
    if (::stat(name.constData(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? IniFileState::Missing
                                                   : IniFileState::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return IniFileState::NotRegular;
    }
    if (info.st_size > kMaxIniFileBytes) {
        return IniFileState::TooLarge;
    }
    // Without blocking, in case the file was swapped for a FIFO since.
    const UniqueFd file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid()) {
        return errno == ENOENT ? IniFileState::Missing : IniFileState::Unreadable;
    }
    const int fd = file.Get();
    if (::fstat(fd, &info) != 0) {
        return IniFileState::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return IniFileState::NotRegular;
    }
    if (info.st_size > kMaxIniFileBytes) {
        return IniFileState::TooLarge;
    }
    const FileStamp stamp = FileStamp::Of(info);
    if (LookUp(path, stamp, doc)) {
        return IniFileState::Read;
    }
    QByteArray bytes;
    if (!ReadBounded(fd, kMaxIniFileBytes, bytes)) {
        return IniFileState::Unreadable;
    }
    if (bytes.size() > kMaxIniFileBytes) {
        return IniFileState::TooLarge;
    }
    doc = IniDocument::FromBytes(bytes);
    Remember(path, stamp, doc);
    return IniFileState::Read;
}

IniDocument LoadIniFile(const QString& path) {
    IniDocument doc;
    ReportUnread(path, ReadIniFile(path, doc));
    return doc;
}

qint64 IniFileParseCountForTesting() {
    std::lock_guard lock(Cache().mutex);
    return Cache().parses;
}

void SetIniSettleTimeForTesting(qint64 milliseconds) {
    std::lock_guard lock(Cache().mutex);
    Cache().settleMs = milliseconds < 0 ? kDefaultSettleMs : milliseconds;
    Cache().files.clear();
}

QString GetProfileString(const QString& path, const QString& section, const QString& key,
                         const QString& def) {
    return LoadIniFile(path).Value(section, key, def);
}

void SetRenameFunctionForTesting(RenameFunction rename) {
    g_rename = rename;
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes) {
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    }
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    QTemporaryFile temp(folder + QStringLiteral("/.") + targetInfo.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        return false;
    }
    if (targetInfo.exists()) {
        temp.setPermissions(targetInfo.permissions());
        // The new file takes the old one's place, so it keeps its group, and its owner where
        // the user may give it (root may); a link's target shared through its group stays so.
        struct stat old {};
        if (::stat(QFile::encodeName(target).constData(), &old) == 0 &&
            ::fchown(temp.handle(), old.st_uid, old.st_gid) != 0) {
            static_cast<void>(::fchown(temp.handle(), uid_t(-1), old.st_gid));
        }
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        return false;
    }
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(target);
    const int result = (g_rename ? g_rename : ::rename)(from.constData(), to.constData());
    if (result != 0) {
        return false; // the temporary file is removed with its object
    }
    temp.setAutoRemove(false);
    SyncFolder(folder);
    return true;
}

bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    if (path.isEmpty() || section.trimmed().isEmpty() || key.trimmed().isEmpty() ||
        HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.contains(QLatin1Char(']')) || key.contains(QLatin1Char('=')) ||
        key.trimmed().startsWith(QLatin1Char(';')) || key.trimmed().startsWith(QLatin1Char('['))) {
        return false;
    }
    IniDocument doc;
    // Never replace a file whose contents were not read: they would be lost.
    const IniFileState state = ReadIniFile(path, doc);
    if (state != IniFileState::Read && state != IniFileState::Missing) {
        return false;
    }
    doc.SetValue(section.trimmed(), key.trimmed(), value);
    return ReplaceFileAtomically(path, doc.ToBytes());
}

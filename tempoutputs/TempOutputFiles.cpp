#include "tempoutputs/TempOutputFiles.h"

#include "tempoutputs/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kLetterCount = sizeof kLetters - 1;
constexpr int kCreateAttempts = 100;

bool IsNameLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string RandomName() {
    unsigned char bytes[kTempOutputRandomLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // Early in boot the pool may not be ready; uniqueness comes from O_EXCL anyway.
        static std::atomic<unsigned long> counter{0};
        unsigned long long mix = std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 (static_cast<unsigned long long>(::getpid()) << 32) ^
                                 counter.fetch_add(7919);
        for (unsigned char& byte : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name(kTempOutputPrefix);
    for (const unsigned char byte : bytes) {
        name += kLetters[byte % kLetterCount];
    }
    name += kTempOutputSuffix;
    return name;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in the folder is still the file open as fd.
bool StillNamed(int folderFd, const std::string& name, int fd) {
    struct stat byName {};
    struct stat byFd {};
    return ::fstatat(folderFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &byFd) == 0 && SameFile(byName, byFd);
}

bool RemoveIfOrphaned(int folderFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    // Non-blocking, in case the name was swapped for a FIFO since it was looked at.
    const UniqueFd fd(::openat(folderFd, name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameFile(info, opened)) {
        return false;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return false; // a live engine holds it
    }
    // Held now, so no engine can take it; the name is checked once more so that only the file
    // that was locked is removed.
    return StillNamed(folderFd, name, fd.Get()) && ::unlinkat(folderFd, name.c_str(), 0) == 0;
}

} // namespace

bool IsTempOutputName(std::string_view name) {
    if (name.size() !=
            kTempOutputPrefix.size() + kTempOutputRandomLength + kTempOutputSuffix.size() ||
        !name.starts_with(kTempOutputPrefix) || !name.ends_with(kTempOutputSuffix)) {
        return false;
    }
    const std::string_view random = name.substr(kTempOutputPrefix.size(), kTempOutputRandomLength);
    for (const char c : random) {
        if (!IsNameLetter(c)) {
            return false;
        }
    }
    return true;
}

int CreateLockedTempOutput(int folderFd, std::string& name) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string candidate = RandomName();
        UniqueFd fd(::openat(folderFd, candidate.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        // Between the creation and the lock a sweep may take the new file for an orphan; then
        // the lock fails, or the name is gone, and another name is tried. The sweep removes
        // the file it holds.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(folderFd, candidate, fd.Get())) {
            name = std::move(candidate);
            const int result = fd.Get();
            static_cast<void>(fd.Release());
            return result;
        }
    }
    errno = EEXIST;
    return -1;
}

int SweepOrphanedTempOutputs(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    // Names first, removals after, so the listing never runs over entries it removed.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTempOutputName(entry->d_name)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : candidates) {
        removed += RemoveIfOrphaned(folderFd, name) ? 1 : 0;
    }
    return removed;
}

int SweepOrphanedTempOutputs(const std::string& folder) {
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFd.Valid() ? SweepOrphanedTempOutputs(folderFd.Get()) : 0;
}

namespace {

std::string ReadSmallFile(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    char buffer[1024];
    const ssize_t size = fd.Valid() ? ::read(fd.Get(), buffer, sizeof buffer) : -1;
    return size > 0 ? std::string(buffer, size_t(size)) : std::string();
}

std::string BootId() {
    std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    return id;
}

// The 22nd field of /proc/PID/stat, the process's start time since boot; empty when the
// process does not exist. The name in parentheses may hold spaces, so fields are counted after
// its closing parenthesis.
std::string StartTime(pid_t pid) {
    const std::string stat = ReadSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    size_t at = close + 1;
    // Fields 3 to 21 come before it.
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') {
            ++at;
        }
        const size_t end = std::min(stat.find(' ', at), stat.size());
        if (field == 22) {
            return stat.substr(at, end - at);
        }
        at = end;
    }
    return {};
}

} // namespace

std::string PathLengthProblem(const std::string& path, long nameMax) {
    if (path.size() >= PATH_MAX) {
        return "the output path is too long (" + std::to_string(path.size()) + " bytes; at most " +
               std::to_string(PATH_MAX - 1) + ")";
    }
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end - start > size_t(nameMax)) {
            return "the output file name is too long for its folder (" +
                   std::to_string(end - start) + " bytes; at most " + std::to_string(nameMax) + ")";
        }
        start = end + 1;
    }
    return {};
}

std::string NumberedName(const std::string& fileName, int n) {
    const size_t dot = fileName.rfind('.');
    const size_t split = dot == std::string::npos ? fileName.size() : dot;
    return fileName.substr(0, split) + '(' + std::to_string(n) + ')' + fileName.substr(split);
}

bool MarkReservation(int fd) {
    const std::string mark =
        BootId() + ' ' + std::to_string(::getpid()) + ' ' + StartTime(::getpid());
    return ::fsetxattr(fd, kReservationAttribute, mark.data(), mark.size(), 0) == 0;
}

bool RemoveStaleReservation(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameFile(info, opened)) {
        return false;
    }
    char mark[256];
    const ssize_t size = ::fgetxattr(fd.Get(), kReservationAttribute, mark, sizeof mark);
    if (size <= 0) {
        return false;
    }
    char boot[64] = {};
    long long pid = 0;
    char start[32] = {};
    const std::string text(mark, size_t(size));
    if (std::sscanf(text.c_str(), "%63s %lld %31s", boot, &pid, start) != 3 || pid <= 0 ||
        BootId() != boot) {
        return false;
    }
    if (StartTime(pid_t(pid)) == start) {
        return false; // its maker still runs
    }
    // Looked at once more just before: only the very file that was judged goes.
    struct stat now {};
    return ::fstat(fd.Get(), &now) == 0 && now.st_size == 0 && ::lstat(path.c_str(), &info) == 0 &&
           SameFile(info, opened) && ::unlink(path.c_str()) == 0;
}

std::string FormatReservedOutput(const ReservedOutput& reserved) {
    return std::to_string(static_cast<unsigned long long>(reserved.device)) + ':' +
           std::to_string(static_cast<unsigned long long>(reserved.inode));
}

std::optional<ReservedOutput> ParseReservedOutput(const char* text) {
    if (!text) {
        return std::nullopt;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    int used = 0;
    if (text[0] < '0' || text[0] > '9' ||
        std::sscanf(text, "%llu:%llu%n", &device, &inode, &used) != 2 || text[used] != '\0') {
        return std::nullopt;
    }
    return ReservedOutput{dev_t(device), ino_t(inode)};
}

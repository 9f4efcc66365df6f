#include "converter/encode/TempOutputFile.h"

#include "converter/encode/TerminationCleanup.h"
#include "tempoutputs/OutputRecord.h"
#include "tempoutputs/TempOutputFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A replaced file keeps its permissions; a new one gets the usual ones.
mode_t OutputMode(int folderFd, const std::string& outputName) {
    struct stat info {};
    if (::fstatat(folderFd, outputName.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
        return info.st_mode & 0777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CreateError(int error) {
    return std::string("cannot create a file in the output folder: ") + std::strerror(error);
}

} // namespace

std::string TempOutputFile::FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool TempOutputFile::CheckOutputName(const std::string& outputPath, std::string& error) {
    // A folder that cannot be asked (one that does not exist, say) is reported by the steps
    // that need it; the usual limit stands in meanwhile.
    long nameMax = ::pathconf(FolderOf(outputPath).c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) {
        nameMax = NAME_MAX;
    }
    error = PathLengthProblem(outputPath, nameMax);
    return error.empty();
}

std::unique_ptr<TempOutputFile> TempOutputFile::Create(const std::string& outputPath,
                                                       std::string& error) {
    std::unique_ptr<TempOutputFile> file(new TempOutputFile());
    file->m_outputName = NameOf(outputPath);
    const std::string folder = FolderOf(outputPath);
    file->m_folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file->m_folder.Valid() && errno == EACCES) {
        // A folder that may be written but not listed: no sweep, the rest works.
        file->m_folder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!file->m_folder.Valid()) {
        error = CreateError(errno);
        return nullptr;
    }
    SweepOrphanedTempOutputs(file->m_folder.Get());
    // A stop that arrives while the file is being made waits until it is watched, so the
    // file cannot be left behind.
    const sigset_t signals = TerminationCleanup::Signals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    file->m_fd.Reset(CreateLockedTempOutput(file->m_folder.Get(), file->m_tempName));
    const int createError = errno;
    const bool watched = file->m_fd.Valid() &&
                         TerminationCleanup::Watch(file->m_folder.Get(), file->m_tempName.c_str());
    // The reserved name is watched before a stop can arrive too: a stop just after the
    // temporary file is made would otherwise remove it and leave the reserved empty file.
    if (watched) {
        if (const std::optional<ReservedOutput> reserved =
                ParseReservedOutput(std::getenv(kReservedOutputVariable))) {
            TerminationCleanup::WatchReserved(file->m_outputName.c_str(), reserved->device,
                                              reserved->inode);
            file->m_reservation = Reservation{reserved->device, reserved->inode};
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!file->m_fd.Valid()) {
        file->m_tempName.clear();
        error = CreateError(createError);
        return nullptr;
    }
    if (!watched) {
        error = CreateError(ENAMETOOLONG);
        return nullptr;
    }
    ::fchmod(file->m_fd.Get(), OutputMode(file->m_folder.Get(), file->m_outputName));
    return file;
}

TempOutputFile::~TempOutputFile() {
    if (!m_committed && !m_tempName.empty()) {
        ::unlinkat(m_folder.Get(), m_tempName.c_str(), 0);
        TerminationCleanup::Forget();
    }
}

bool TempOutputFile::HoldsReservation(const char* name) const {
    struct stat info {};
    return ::fstatat(m_folder.Get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == m_reservation->device &&
           info.st_ino == m_reservation->inode;
}

bool TempOutputFile::ReplaceReservation() {
    const int folder = m_folder.Get();
    const char* temp = m_tempName.c_str();
    const char* output = m_outputName.c_str();
    if (::renameat2(folder, temp, folder, output, RENAME_EXCHANGE) == 0) {
        // The name's former file is now under the temporary name: removed when it is the
        // reservation, else given its name back.
        if (HoldsReservation(temp)) {
            ::unlinkat(folder, temp, 0);
            return true;
        }
        ::renameat2(folder, temp, folder, output, RENAME_EXCHANGE);
        errno = EEXIST;
        return false;
    }
    if (errno == ENOENT) {
        // The reservation is gone; the name is taken only if it is still free.
        return ::renameat2(folder, temp, folder, output, RENAME_NOREPLACE) == 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // A file system that cannot exchange names: the name is looked at just before the rename,
    // which leaves a moment in which another writer could still take it.
    struct stat info {};
    if (::fstatat(folder, output, &info, AT_SYMLINK_NOFOLLOW) == 0 && !HoldsReservation(output)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, temp, folder, output) == 0;
}

bool TempOutputFile::TakeFreeName() {
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const std::string candidate = NumberedName(m_outputName, n);
        if (candidate.size() > NAME_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (::renameat2(m_folder.Get(), m_tempName.c_str(), m_folder.Get(), candidate.c_str(),
                        RENAME_NOREPLACE) == 0) {
            m_outputName = candidate;
            m_movedTo = n;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

bool TempOutputFile::Commit(const std::string& recordDigest, const std::string& sourceState,
                            std::string& error) {
    // A file system without extended attributes keeps the output without its record; a
    // later run then takes it for a file it did not write and leaves it alone.
    if (!recordDigest.empty()) {
        WriteOutputRecord(m_fd.Get(), recordDigest, sourceState);
    }
    if (::fsync(m_fd.Get()) != 0) {
        error = std::string("cannot write the output file: ") + std::strerror(errno);
        return false;
    }
    const sigset_t signals = TerminationCleanup::Signals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    bool renamed = m_reservation ? ReplaceReservation()
                                 : ::renameat(m_folder.Get(), m_tempName.c_str(), m_folder.Get(),
                                              m_outputName.c_str()) == 0;
    if (!renamed && m_reservation && errno == EEXIST) {
        renamed = TakeFreeName();
    }
    const int renameError = errno;
    if (renamed) {
        m_committed = true;
        TerminationCleanup::Forget();
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!renamed) {
        error = std::string("cannot put the output file in place: ") + std::strerror(renameError);
        return false;
    }
    return true;
}

/*
 * Creates a uniquely named file beside the output, registers its path with TerminationCleanup so
 * that a stop signal removes it, and in Commit flushes it to disk and renames it over the output
 * path; the destructor unlinks it when no commit happened. Create and Commit block the termination
 * signals around each step that changes whether the file is watched, so the handler never runs
 * between the file appearing and being watched, or between the rename and Forget.
 */
#include "TempOutputFile.h"

#include "TerminationCleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A replaced file keeps its permissions; a new one gets the usual ones.
mode_t OutputMode(const std::string& outputPath) {
    struct stat info {};
    if (::stat(outputPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // Only the rwx bits are kept, so setuid, setgid and sticky bits are not carried over.
        return info.st_mode & 0777;
    }
    // The umask can only be read by setting it, so it is set to 0 and put back at once; a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string TempOutputFile::FolderOf(const std::string& path) {
    // "a/b.mp3" gives "a", "/b.mp3" gives "/", and "b.mp3" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::unique_ptr<TempOutputFile> TempOutputFile::Create(const std::string& outputPath,
                                                       std::string& error) {
    std::unique_ptr<TempOutputFile> file(new TempOutputFile());
    file->m_outputPath = outputPath;
    // The file is made in the output's own folder so that the rename in Commit stays on one
    // filesystem.
    std::string pattern = FolderOf(outputPath) + "/.Converter-XXXXXX.part";
    // A stop that arrives while the file is being made waits until it is watched, so the
    // file cannot be left behind.
    const sigset_t signals = TerminationCleanup::Signals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    // The 5 is the length of ".part", so only the six X's before it are replaced.
    file->m_fd.Reset(::mkostemps(pattern.data(), 5, O_CLOEXEC));
    // errno is saved before pthread_sigmask or Watch can overwrite it.
    const int createError = errno;
    bool watched = false;
    if (file->m_fd.Valid()) {
        file->m_tempPath = pattern;
        watched = TerminationCleanup::Watch(file->m_tempPath.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!file->m_fd.Valid()) {
        error =
            std::string("cannot create a file in the output folder: ") + std::strerror(createError);
        return nullptr;
    }
    // Returning null here runs the destructor, which unlinks the file because m_tempPath is
    // already set.
    if (!watched) {
        error = "the output path is too long";
        return nullptr;
    }
    ::fchmod(file->m_fd.Get(), OutputMode(outputPath));
    return file;
}

TempOutputFile::~TempOutputFile() {
    if (!m_committed && !m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        TerminationCleanup::Forget();
    }
}

bool TempOutputFile::Commit(std::string& error) {
    // The data reach the disk before the rename, so the file that replaces the output is complete.
    if (::fsync(m_fd.Get()) != 0) {
        error = std::string("cannot write the output file: ") + std::strerror(errno);
        return false;
    }
    const sigset_t signals = TerminationCleanup::Signals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    const bool renamed = ::rename(m_tempPath.c_str(), m_outputPath.c_str()) == 0;
    const int renameError = errno;
    if (renamed) {
        m_committed = true;
        // Forget runs inside the blocked region, so the handler cannot unlink a path that has just
        // been renamed.
        TerminationCleanup::Forget();
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!renamed) {
        error = std::string("cannot put the output file in place: ") + std::strerror(renameError);
        return false;
    }
    return true;
}

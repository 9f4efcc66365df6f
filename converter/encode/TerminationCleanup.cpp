/*
 * Removes the unfinished output when a stop signal arrives. Watch and WatchReserved store in
 * file-scope globals the folder descriptor and names the handler needs, and Forget turns the
 * removal off. Each of these runs with the three signals blocked, so the handler never sees a
 * half-copied name. Handle removes the watched file and, only while it is watched, the reserved
 * name if it is still the same empty regular file. It then restores the default action and raises
 * the signal again.
 */
#include "converter/encode/TerminationCleanup.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only what a signal handler may touch: a descriptor, a fixed buffer and a flag.
int g_folderFd = -1;
// Holds the longest file name plus its terminator; Watch refuses any longer name.
char g_name[NAME_MAX + 1];
volatile sig_atomic_t g_watching = 0;
char g_reservedName[NAME_MAX + 1];
dev_t g_reservedDevice = 0;
ino_t g_reservedInode = 0;
volatile sig_atomic_t g_reserved = 0;

// The same three signals are used by Install, Signals and SignalBlock.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Keeps the handler out while the watched path changes, so it never sees half a path.
class SignalBlock {
public:
    // The previous mask is saved and restored, so a block inside another block leaves the signals
    // blocked.
    SignalBlock() {
        const sigset_t set = TerminationCleanup::Signals();
        pthread_sigmask(SIG_BLOCK, &set, &m_saved);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_saved;
};

} // namespace

void TerminationCleanup::Install() {
    struct sigaction action {};
    action.sa_handler = &TerminationCleanup::Handle;
    // With all three signals in sa_mask, a second stop cannot interrupt the handler halfway
    // through its removals.
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool TerminationCleanup::Watch(int folderFd, const char* name) {
    const size_t length = std::strlen(name);
    if (length >= sizeof g_name) {
        return false;
    }
    SignalBlock block;
    g_folderFd = folderFd;
    // The name, with its terminator, is complete before the flag is set.
    std::memcpy(g_name, name, length + 1);
    g_watching = 1;
    return true;
}

bool TerminationCleanup::WatchReserved(const char* name, dev_t device, ino_t inode) {
    const size_t length = std::strlen(name);
    if (length >= sizeof g_reservedName) {
        return false;
    }
    SignalBlock block;
    std::memcpy(g_reservedName, name, length + 1);
    g_reservedDevice = device;
    g_reservedInode = inode;
    g_reserved = 1;
    return true;
}

void TerminationCleanup::Forget() {
    SignalBlock block;
    // g_reserved stays set, but the handler reads it only while g_watching is set, so after Forget
    // nothing is removed.
    g_watching = 0;
}

sigset_t TerminationCleanup::Signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Once the default action is back, the raised signal is delivered after the handler returns, and
// it ends the process as the signal would have.
void TerminationCleanup::Handle(int signal) {
    if (g_watching) {
        ::unlinkat(g_folderFd, g_name, 0);
        g_watching = 0;
        struct stat info {};
        if (g_reserved && ::fstatat(g_folderFd, g_reservedName, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == g_reservedDevice &&
            info.st_ino == g_reservedInode) {
            ::unlinkat(g_folderFd, g_reservedName, 0);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

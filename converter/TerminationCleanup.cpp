/*
 * Keeps the one watched path in a static buffer that the signal handler reads, with Watch and
 * Forget changing it only while the signals are blocked. On SIGTERM, SIGINT or SIGHUP the handler
 * unlinks the watched file, restores the default action and raises the signal again, so the
 * process ends as that signal would end it.
 */
#include "TerminationCleanup.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// Only what a signal handler may touch: a fixed buffer and a flag.
char g_path[PATH_MAX + 1];
volatile sig_atomic_t g_watching = 0;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Keeps the handler out while the watched path changes, so it never sees half a path.
class SignalBlock {
public:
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
    // All three signals are blocked while the handler runs, so a second stop cannot interrupt it
    // halfway through the unlink.
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool TerminationCleanup::Watch(const char* path) {
    const size_t length = std::strlen(path);
    // Room is needed for the terminator: a path of PATH_MAX characters fills the PATH_MAX + 1
    // bytes exactly, and anything longer is refused.
    if (length >= sizeof g_path) {
        return false;
    }
    SignalBlock block;
    std::memcpy(g_path, path, length + 1);
    // The flag is set only after the whole path is copied.
    g_watching = 1;
    return true;
}

void TerminationCleanup::Forget() {
    SignalBlock block;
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

void TerminationCleanup::Handle(int signal) {
    if (g_watching) {
        ::unlink(g_path);
        // Cleared so that the path is unlinked at most once.
        g_watching = 0;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

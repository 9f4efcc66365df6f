#pragma once

#include <csignal>

// Removes the unfinished output when the engine is told to stop (SIGTERM, SIGINT, SIGHUP),
// then lets the signal end the process as it would have. One path at a time is watched.
class TerminationCleanup {
public:
    // Installs the handlers; call once, before any other thread starts.
    static void Install();
    // Watches path; a path too long to hold is refused.
    static bool Watch(const char* path);
    static void Forget();
    // The signal set the handlers serve, for threads that must leave them to the main thread.
    static sigset_t Signals();

private:
    static void Handle(int signal);
};

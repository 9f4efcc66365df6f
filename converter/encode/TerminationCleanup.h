#pragma once

#include <csignal>
#include <sys/types.h>

// Removes the unfinished output when the engine is told to stop (SIGTERM, SIGINT, SIGHUP),
// then lets the signal end the process as it would have. One file at a time is watched, by
// its name in a folder held open, so that the length of the folder's path does not matter.
class TerminationCleanup {
public:
    // Installs the handlers; call once, before any other thread starts.
    static void Install();
    // Watches name in the folder open as folderFd, which stays open while watched; a name
    // too long for a file name is refused.
    static bool Watch(int folderFd, const char* name);
    static void Forget();
    // Also removes name in the same folder when stopped, if it is still the empty file with
    // this identity: the place the caller reserved for the output, which would otherwise stay
    // behind as an empty file when the caller itself was killed outright. Once the output is
    // renamed into place the name holds another file, which is never touched.
    static bool WatchReserved(const char* name, dev_t device, ino_t inode);
    // The signal set the handlers serve, for threads that must leave them to the main thread.
    static sigset_t Signals();

private:
    static void Handle(int signal);
};

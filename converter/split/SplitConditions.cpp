/*
 * Reads what the machine and environment say about splitting: a switch from the environment,
 * whether a core is idle judging by the core count and /proc, whether the output folder has room
 * for the parts, and whether an error text reports a full disk or quota. The functions share no
 * state. A failure to read /proc or the folder counts against splitting.
 */
#include "converter/split/SplitConditions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadComm(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        return {};
    }
    // The first line only, at most 63 characters with its newline; both sides of the comparison
    // keep it alike.
    char name[64] = {};
    const bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    return read ? std::string(name) : std::string();
}

// Another copy of this program is running: the application runs up to ten conversions at
// once, started within a few milliseconds, and those already fill the cores.
bool OtherEnginesRunning() {
    const std::string self = ReadComm("/proc/self/comm");
    DIR* proc = ::opendir("/proc");
    // An unknown own name or an unreadable /proc counts as another copy running, which rules
    // splitting out.
    if (self.empty() || !proc) {
        if (proc) {
            ::closedir(proc);
        }
        return true;
    }
    const std::string own = std::to_string(::getpid());
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only numeric entries are processes, and this process itself is skipped.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])) || name == own) {
            continue;
        }
        if (ReadComm("/proc/" + name + "/comm") == self) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

SplitSwitch SplitSwitchFromEnvironment() {
    // Only exactly "1" or "0" act; any other value, or none, leaves the choice to the plan.
    const char* asked = std::getenv("KESTRUNE_ENGINE_SPLIT");
    if (asked && std::strcmp(asked, "1") == 0) {
        return SplitSwitch::Forced;
    }
    if (asked && std::strcmp(asked, "0") == 0) {
        return SplitSwitch::Off;
    }
    return SplitSwitch::Auto;
}

bool CoreIsFree() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || OtherEnginesRunning()) {
        return false;
    }
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) {
        return false;
    }
    unsigned running = 0;
    // The fourth field is running/total, and only the running count before the slash is read. For
    // example, with 8 cores and "3/900", 3 + 1 <= 8 gives true.
    const bool read = std::fscanf(file, "%*s %*s %*s %u/", &running) == 1;
    std::fclose(file);
    return read && running + 1 <= cores;
}

bool FolderHasRoomForParts(const std::string& folder, int64_t outputBytes) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return false;
    }
    // The parts overlap a little around the middle, and the container adds its own bytes.
    constexpr double kMargin = 1.1;
    constexpr int64_t kSlackBytes = 1 << 20;
    // Counts the room open to unprivileged users. For an output of 100 MB, 220 MB plus 1 MiB is
    // needed; a negative size counts as 0.
    const double available = double(info.f_bavail) * double(info.f_frsize);
    return available >= 2 * kMargin * double(std::max<int64_t>(outputBytes, 0)) + kSlackBytes;
}

bool IsOutOfRoom(const std::string& error) {
    for (const int code : {ENOSPC, EDQUOT}) {
        // Matches by the system's message text, so it finds only errors whose text carries
        // strerror's wording.
        if (error.find(std::strerror(code)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process that cannot override file permissions: when the tests run as
// the superuser (as on CI machines), the child first becomes the unprivileged user "nobody".
// Returns body's result, or -1 when the child could not run it. The files body touches must be
// open to that user (a folder made by QTemporaryDir is private to its owner), and so must the
// programs it starts: the clone, and with it the build tree, may lie in a folder no other user
// can enter, such as the superuser's home. SharedFolder holds copies of what is needed there.
inline int RunUnprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(255);
        }
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A fresh folder under /tmp that every user can enter and read, removed with its contents at
// the end, for copies of what a child of RunUnprivileged runs or reads from the build or
// source tree.
class SharedFolder {
public:
    SharedFolder() {
        std::string pattern = "/tmp/kestrune-shared-XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.c_str(), 0755) == 0) {
            m_path = pattern;
        }
    }
    ~SharedFolder() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // A copy of file here that everyone may read and run; empty when it could not be made.
    std::string Copy(const std::string& file) {
        const std::string copy = m_path + "/" + std::to_string(m_copies++) + "-" +
                                 std::filesystem::path(file).filename().string();
        std::error_code error;
        if (!IsValid() || !std::filesystem::copy_file(file, copy, error) ||
            ::chmod(copy.c_str(), 0755) != 0) {
            return {};
        }
        return copy;
    }

    // The sanitizer option variables that name a suppressions file, with each file copied here
    // and the value naming the copy, as pairs to set in the child: a program built with a
    // sanitizer dies when it cannot read its suppressions.
    std::vector<std::pair<std::string, std::string>> ShareSanitizerOptions() {
        std::vector<std::pair<std::string, std::string>> shared;
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* value = std::getenv(name);
            if (!value) {
                continue;
            }
            constexpr std::string_view kKey = "suppressions=";
            std::istringstream options(value);
            std::string option;
            std::string rewritten;
            bool changed = false;
            while (std::getline(options, option, ':')) {
                if (option.starts_with(kKey)) {
                    option = std::string(kKey) + Copy(option.substr(kKey.size()));
                    changed = true;
                }
                rewritten += (rewritten.empty() ? "" : ":") + option;
            }
            if (changed) {
                shared.emplace_back(name, rewritten);
            }
        }
        return shared;
    }

private:
    std::string m_path;
    int m_copies = 0;
};

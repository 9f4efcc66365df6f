/*
 * Starts the engine binary as a child process with standard input from /dev/null and both output
 * streams going to one pipe. It reads that pipe into a buffer so callers can wait for text, signal
 * the child and collect how it ended. ReadSome is the only reader, and both WaitForOutput and
 * Finish use it. Finish reaps the child and sets the pid to -1, so the destructor kills only a
 * child that was never finished.
 */
#include "tests/converter/EngineRun.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kTimeoutMs = 60000;
}

std::string EngineRun::Path() {
    return KESTRUNE_PROGRAM_DIR "/data/Converter";
}

EngineRun::EngineRun(const std::vector<std::string>& arguments) {
    int fds[2];
    // O_CLOEXEC stops the pipe ends from being inherited by the child, except for the dup2 copies
    // onto descriptors 1 and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const std::string path = Path();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_pipe = fds[0];
    if (spawned != 0) {
        ::close(m_pipe);
        throw std::runtime_error("cannot start " + path);
    }
}

EngineRun::~EngineRun() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe >= 0) {
        ::close(m_pipe);
    }
}

bool EngineRun::ReadSome() {
    char buffer[4096];
    for (;;) {
        // A hung engine fails the test instead of hanging the suite.
        pollfd poll{m_pipe, POLLIN, 0};
        // The 60-second limit applies to each wait for new bytes, not to the whole run.
        const int ready = ::poll(&poll, 1, kTimeoutMs);
        if (ready == 0) {
            ::kill(m_pid, SIGKILL);
            m_output += "\n[test: the engine did not finish in time and was killed]\n";
            return false;
        }
        const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
        if (got > 0) {
            m_output.append(buffer, size_t(got));
            return true;
        }
        // End of file or any error other than EINTR stops reading; only an interrupted read is
        // retried.
        if (got == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool EngineRun::WaitForOutput(const std::string& text) {
    while (m_output.find(text) == std::string::npos) {
        if (!ReadSome()) {
            return false;
        }
    }
    return true;
}

void EngineRun::SendSignal(int signal) {
    ::kill(m_pid, signal);
}

EngineRun::Result EngineRun::Finish() {
    // The output is drained to end of file before waitpid, so the child cannot block on a full
    // pipe.
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    Result result;
    result.Output = m_output;
    // If the status shows neither an exit nor a signal, ExitCode stays -1 and Signal stays 0.
    if (WIFEXITED(status)) {
        result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
    return result;
}

EngineRun::Result EngineRun::Run(const std::vector<std::string>& arguments) {
    EngineRun process(arguments);
    return process.Finish();
}

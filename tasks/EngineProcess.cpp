#include "tasks/EngineProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t kChunkSize = 4096;
constexpr auto kTerminateGrace = std::chrono::milliseconds(1500);
// How often the end is looked for where it cannot be waited for.
constexpr auto kExitCheckStep = std::chrono::milliseconds(5);

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The child's standard streams; -1 stands for /dev/null.
struct ChildStreams {
    int input;
    int output;
    int errors;
};

// Runs in the child of vfork, which shares the program's memory until it execs: only
// system calls here, no allocation, no locks. Reports an exec failure to the parent through
// the status pipe and leaves.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp,
                            ChildStreams streams, int statusFd, pid_t parent) {
    // The engine is told to stop when the thread that started it goes, so a crash of the
    // program cannot leave a conversion running. SIGTERM rather than SIGKILL: the engine's
    // handler removes its temporary output and ends at once, re-raising the signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    const int nullFd = ::open("/dev/null", O_RDWR);
    const auto orNull = [nullFd](int fd) { return fd >= 0 ? fd : nullFd; };
    if (nullFd < 0 || ::dup2(orNull(streams.input), STDIN_FILENO) < 0 ||
        ::dup2(orNull(streams.output), STDOUT_FILENO) < 0 ||
        ::dup2(orNull(streams.errors), STDERR_FILENO) < 0) {
        const int error = errno;
        [[maybe_unused]] auto n = ::write(statusFd, &error, sizeof error);
        ::_exit(127);
    }
    // Every signal is blocked on entry. A handler of the program must never run here, on
    // memory the program is still using, so each one goes back to the default before the
    // signals are let through; SIGPIPE, which the program ignores, too.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0) {
            continue;
        }
        const bool plain = !(current.sa_flags & SA_SIGINFO);
        const bool atDefault = plain && current.sa_handler == SIG_DFL;
        const bool ignored = plain && current.sa_handler == SIG_IGN;
        if (!atDefault && (!ignored || signal == SIGPIPE)) {
            ::sigaction(signal, &byDefault, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    const int error = errno;
    [[maybe_unused]] auto n = ::write(statusFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

EngineProcess::~EngineProcess() {
    Close();
}

bool EngineProcess::Start(const QString& program, const QStringList& arguments) {
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        args.push_back(QFile::encodeName(argument).toStdString());
    }
    return Start(QFile::encodeName(program).toStdString(), args);
}

bool EngineProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    Close();
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return false;
    }
    if (!Spawn(program, arguments, output[0], -1, output[1], output[1])) {
        return false;
    }
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool EngineProcess::StartService(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    Close();
    // A socket, not two pipes: a send to an engine that has died fails with EPIPE under
    // MSG_NOSIGNAL instead of raising SIGPIPE in the program.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    return Spawn(program, arguments, ends[0], ends[1], ends[1], -1);
}

bool EngineProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                          int ownEnd, int childInput, int childOutput, int childErrors) {
    const ChildStreams streams{childInput, childOutput, childErrors};
    // Everything the child needs is prepared before fork: after it only exec-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        const bool replaced = std::any_of(
            m_extraEnvironment.begin(), m_extraEnvironment.end(), [name](const std::string& extra) {
                return extra.size() > name.size() && extra.compare(0, name.size(), name) == 0 &&
                       extra[name.size()] == '=';
            });
        if (!replaced) {
            envp.push_back(*entry);
        }
    }
    for (const std::string& extra : m_extraEnvironment) {
        envp.push_back(const_cast<char*>(extra.c_str()));
    }
    envp.push_back(nullptr);
    // The child's ends are the same descriptor where the streams share one.
    const auto closeChildEnds = [&streams] {
        ::close(streams.output);
        if (streams.input >= 0 && streams.input != streams.output) {
            ::close(streams.input);
        }
    };

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(ownEnd);
        closeChildEnds();
        return false;
    }
    const pid_t parent = ::getpid();
    // vfork, not fork: fork copies the page tables of the whole program under its memory
    // lock and makes the window's thread fault on every page it writes afterwards, which
    // stalls the window each time a probe or a conversion starts.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        ExecChild(program.c_str(), argv.data(), envp.data(), streams, status[1], parent);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    closeChildEnds();
    ::close(status[1]);
    if (pid < 0) {
        ::close(ownEnd);
        ::close(status[0]);
        return false;
    }

    // The status pipe closes on a successful exec and carries errno on a failed one.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n > 0) {
        ::close(ownEnd);
        int ignored;
        ::waitpid(pid, &ignored, 0);
        return false;
    }

    m_readFd = ownEnd;
    m_pid = pid;
    // The child is not reaped until this object does it, so the number still names it. The
    // descriptor is close-on-exec, so no other engine inherits it.
    m_exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    m_bReaped = false;
    m_exitCode = 0;
    m_exitSignal = 0;
    m_decoder.resetState();
    return true;
}

void EngineProcess::AppendDecoded(const char* data, size_t size, QString& text) {
    text += m_decoder.decode(QByteArrayView(data, static_cast<qsizetype>(size)));
}

bool EngineProcess::ReadAvailable(QString& text) {
    if (m_readFd < 0) {
        return false;
    }
    char buffer[kChunkSize];
    ssize_t n;
    do {
        n = ::read(m_readFd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    text.clear();
    AppendDecoded(buffer, static_cast<size_t>(n), text);
    return true;
}

bool EngineProcess::ReadAll(QString& text, std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    char buffer[kChunkSize];
    while (m_readFd >= 0) {
        ssize_t n;
        do {
            n = ::read(m_readFd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            AppendDecoded(buffer, static_cast<size_t>(n), text);
            continue;
        }
        if (n == 0) {
            break; // every writer has gone: the engine has ended
        }
        // Nothing pending. A child the engine left behind may hold the pipe open, so the end
        // of the engine itself also ends the read once the pipe is drained.
        if (HasExited()) {
            while ((n = ::read(m_readFd, buffer, sizeof buffer)) > 0) {
                AppendDecoded(buffer, static_cast<size_t>(n), text);
            }
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fd{m_readFd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    ReapIfEnded(true);
    return true;
}

bool EngineProcess::ReapIfEnded(bool block) {
    if (m_pid < 0 || m_bReaped) {
        return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return false;
    }
    m_bReaped = true;
    if (result < 0) {
        m_exitCode = -1;
    } else if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_exitSignal = WTERMSIG(status);
        m_exitCode = 128 + m_exitSignal;
    }
    return true;
}

bool EngineProcess::HasExited() {
    return ReapIfEnded(false);
}

bool EngineProcess::WaitForExit(std::chrono::milliseconds timeout, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (!ReapIfEnded(false)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll passes over a negative descriptor; without a process descriptor, the end is
        // looked for every few milliseconds.
        pollfd fds[] = {{m_exitFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const auto wait = m_exitFd >= 0 ? left : std::min(left, kExitCheckStep);
        ::poll(fds, 2, static_cast<int>(wait.count()));
        if (fds[1].revents != 0) {
            return ReapIfEnded(false);
        }
    }
    return true;
}

void EngineProcess::GetExitCode(int& code) {
    ReapIfEnded(false);
    code = m_exitCode;
}

void EngineProcess::Terminate() {
    if (m_pid < 0 || ReapIfEnded(false)) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    if (!WaitForExit(kTerminateGrace)) {
        ::kill(m_pid, SIGKILL);
        ReapIfEnded(true);
    }
}

void EngineProcess::Close() {
    CloseFd(m_readFd);
    CloseFd(m_exitFd);
    if (m_pid >= 0 && !ReapIfEnded(false)) {
        ::kill(m_pid, SIGKILL);
        ReapIfEnded(true);
    }
    m_pid = -1;
}

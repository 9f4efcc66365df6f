// Start-up of the main window, offscreen, with hostile settings files beside an ordinary one:
// each case runs in a child process of its own with an empty home, its settings file planted
// in the configuration folder, and reports the time until the window is shown and the peak
// resident memory. A child that does not show the window within the time limit is killed and
// reported as hung; its address space is capped so that a reader that never stops growing
// ends instead of taking the machine's memory.
#include "mainwnd/CConverterDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTimeLimitSeconds = 20;
constexpr rlim_t kAddressSpaceCap = rlim_t(4) << 30;

struct Case {
    const char* name;
    // Plants settings.ini in the given folder.
    std::function<bool(const QString&)> plant;
};

bool WriteBytes(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray head = "[SETTING_INFO]\nLANGUAGE=English\nOPEN_FOLDER=TRUE\n";
    file.write(head);
    QByteArray line(1023, 'x');
    line.prepend("; ");
    line.append('\n');
    for (qint64 written = head.size(); written < size; written += line.size()) {
        file.write(line);
    }
    return true;
}

struct Report {
    double ms = 0;
    long peakKb = 0;
    const char* outcome = "shown";
};

// The peak resident memory of a child that is still running, from its status file.
long PeakKbOf(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// In the child: the window as the program starts it, timed until it is shown.
[[noreturn]] void RunWindow(int reportFd) {
    const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    ::setrlimit(RLIMIT_AS, &cap);
    int argc = 1;
    char name[] = "startup_bench";
    char* argv[] = {name, nullptr};
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QDir::setCurrent(QStringLiteral(KESTRUNE_PROGRAM_DIR));
    double ms = 0;
    {
        CConverterDlg dialog;
        dialog.OnInitDialog();
        dialog.show();
        QCoreApplication::processEvents();
        ms = double(clock.nsecsElapsed()) / 1e6;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const Report report{ms, usage.ru_maxrss, "shown"};
    [[maybe_unused]] auto n = ::write(reportFd, &report, sizeof report);
    ::_exit(0);
}

Report Measure(const Case& c) {
    QTemporaryDir root;
    const QString config = root.path() + "/config";
    const QString data = config + "/Kestrune MP3 Converter Data";
    QDir().mkpath(data);
    QDir().mkpath(root.path() + "/runtime");
    ::chmod(QFile::encodeName(root.path() + "/runtime").constData(), 0700);
    Report report;
    if (!c.plant(data + "/settings.ini")) {
        report.outcome = "could not plant the file";
        return report;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        report.outcome = "no pipe";
        return report;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("HOME", QFile::encodeName(root.path()).constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + "/runtime").constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        RunWindow(fds[1]);
    }
    ::close(fds[1]);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        report.peakKb = PeakKbOf(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        report.outcome = "hung (killed after the time limit)";
    } else if (::read(fds[0], &report, sizeof report) != sizeof report) {
        report.outcome = WIFSIGNALED(status) ? "crashed (killed by a signal)" : "ended early";
    }
    ::close(fds[0]);
    return report;
}

} // namespace

int main() {
    const Case cases[] = {
        {"ordinary settings.ini (the peer)",
         [](const QString& path) { return WriteBytes(path, 100); }},
        {"50 MB settings.ini", [](const QString& path) { return WriteBytes(path, 50ll << 20); }},
        {"settings.ini -> /dev/zero",
         [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"settings.ini is a FIFO",
         [](const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         }},
    };
    double peerMs = 0;
    long peerKb = 0;
    std::printf("%-34s %10s %10s %8s %8s  %s\n", "case", "ms", "peak MB", "x time", "x memory",
                "outcome");
    for (const Case& c : cases) {
        const Report r = Measure(c);
        if (peerMs == 0) {
            peerMs = r.ms;
            peerKb = r.peakKb;
        }
        const bool shown = std::string(r.outcome) == "shown";
        if (shown) {
            std::printf("%-34s %10.0f %10.1f %8.2f %8.2f  %s\n", c.name, r.ms,
                        double(r.peakKb) / 1024, r.ms / peerMs, double(r.peakKb) / double(peerKb),
                        r.outcome);
        } else if (r.peakKb > 0) {
            std::printf("%-34s %10s %10.1f %8s %8.2f  %s\n", c.name, "-", double(r.peakKb) / 1024,
                        "-", double(r.peakKb) / double(peerKb), r.outcome);
        } else {
            std::printf("%-34s %10s %10s %8s %8s  %s\n", c.name, "-", "-", "-", "-", r.outcome);
        }
        std::fflush(stdout);
    }
    return 0;
}

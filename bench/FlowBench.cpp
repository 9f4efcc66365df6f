// The main window under load, offscreen, with the real engine:
//  1. adding N small files (1,000 and 10,000 unless the arguments give other counts) through
//     the background probes: total time, the longest time the event loop went without
//     running and how often that was over 50 ms, beside the same window left idle for as long
//     (what the machine alone costs the loop); the memory of the window and of the probe
//     processes at the 1,000th file and at the last; and the peer of probing files one after
//     another on the window's thread, a process each (which stalls the loop for all of it);
//  2. 10,000 rows: "Remove All" from the last row, beside removing row 0 each time; one full
//     repaint of the window, beside a plain QTreeWidget holding the same rows; one relayout.
// FLOW_BENCH_GAPS=1 lists every gap over 15 ms and every event that took over 10 ms.
#include "controls/ListCtrlEx.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/UserDialogs.h"
#include "settings/LanguageManager.h"
#include "tasks/ProbeMedia.h"
#include "tests/common/TestMediaFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

class YesDialogs : public UserDialogs {
public:
    bool Ask(QWidget*, const QString&, bool) override { return true; }
    bool Confirm(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    void Tell(QWidget*, const QString&) override {}
    QStringList ChooseFiles(QWidget*, const QStringList&, const QString&) override { return {}; }
    QUrl ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void OpenFolder(const QUrl&) override {}
};

// The longest gap between two turns of the event loop while it runs, seen by a 1 ms timer.
// A zero-interval timer would keep the window's thread busy all the time, which a real
// window never is, and the scheduler then treats it as a processor hog: it lets the probes'
// engines run ahead of it for tens of milliseconds, which measures the meter, not the window.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_bVerbose && now - m_nLast > 15'000'000) {
                timespec clock{};
                clock_gettime(CLOCK_MONOTONIC, &clock);
                std::fprintf(stderr, "gap %.1f ms at %.0f ms (monotonic %.3f s at its end)\n",
                             double(now - m_nLast) / 1e6, double(m_nLast) / 1e6,
                             double(clock.tv_sec) + double(clock.tv_nsec) / 1e9);
            }
            if (now - m_nLast > 50'000'000) {
                ++m_nOver50;
            }
            if (now - m_nLast > m_nLongest) {
                m_nLongest = now - m_nLast;
                m_nLongestAt = m_nLast;
            }
            m_nLast = now;
        });
        m_clock.start();
        m_nLast = 0;
        m_timer.start();
    }
    double LongestMs() const { return static_cast<double>(m_nLongest) / 1e6; }
    int GapsOver50Ms() const { return m_nOver50; }
    // When the longest stall began, in milliseconds from the start of the measurement.
    double LongestAtMs() const { return static_cast<double>(m_nLongestAt) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nLast = 0;
    qint64 m_nLongest = 0;
    qint64 m_nLongestAt = 0;
    int m_nOver50 = 0;
    // FLOW_BENCH_GAPS lists every gap over 15 ms, to find what stalls the loop.
    bool m_bVerbose = qEnvironmentVariableIsSet("FLOW_BENCH_GAPS");
};

// With FLOW_BENCH_GAPS set, names every event whose delivery took over 10 ms.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!m_bVerbose || m_nDepth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++m_nDepth;
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = ThreadCpuMs();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --m_nDepth;
        if (ns > 10'000'000) {
            std::fprintf(stderr, "event %d to %s took %.1f ms (%.1f ms on the processor)\n", type,
                         receiver->metaObject()->className(), double(ns) / 1e6,
                         ThreadCpuMs() - cpuBefore);
        }
        return result;
    }

private:
    static double ThreadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    bool m_bVerbose = qEnvironmentVariableIsSet("FLOW_BENCH_GAPS");
    int m_nDepth = 0;
};

void FillRows(CConverterDlg& dialog, int rows) {
    ConversionOptions record;
    dialog.Profiles().FillOptions(dialog.Profiles().DefaultProfileName(), record);
    for (int row = 0; row < rows; ++row) {
        const QString name = QStringLiteral("song %1").arg(row);
        record.Name = name;
        dialog.Session().AddTask(QStringLiteral("/music/") + name + QStringLiteral(".wav"), record,
                                 QStringLiteral("00:03:25"));
    }
}

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A "Vm..." line of /proc/PID/status in kB; 0 when the process has gone.
long StatusKb(const std::string& pid, const char* field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + key.size());
        }
    }
    return 0;
}

struct ProbeMemory {
    int processes = 0;
    long rssKb = 0;  // all probe processes together
    long peakKb = 0; // the largest peak of one of them
};

// The engine processes this program has running now, found by their parent and name, so
// that a probe started in any way is counted.
ProbeMemory ProbeProcesses() {
    ProbeMemory memory;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream statFile("/proc/" + pid + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        if (parent != self || stat.substr(open + 1, close - open - 1) != "Converter") {
            continue;
        }
        ++memory.processes;
        memory.rssKb += StatusKb(pid, "VmRSS");
        memory.peakKb = std::max(memory.peakKb, StatusKb(pid, "VmHWM"));
    }
    return memory;
}

long ReapedChildrenPeakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Processor seconds, user and system, of this process or of its ended children: what the work
// costs whatever else the machine runs, where the time it takes depends on that.
double ProcessorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// Adds the files to a fresh window and reports the time, the loop's longest stall beside the
// same window idle for as long, and the memory of the window and of the probe processes at
// the 1,000th file and at the last.
void AddFiles(QApplication& app, UserDialogs& dialogs, const QStringList& paths) {
    const int files = static_cast<int>(paths.size());
    CConverterDlg dialog;
    dialog.OnInitDialog();
    dialog.SetUserDialogs(&dialogs);
    dialog.show();
    if (const char* probes = std::getenv("FLOW_BENCH_PROBES")) {
        dialog.Probes().SetConcurrency(std::atoi(probes));
    }
    app.processEvents();
    const std::string self = std::to_string(::getpid());
    const long windowBeforeKb = StatusKb(self, "VmRSS");
    struct Sample {
        int file = 0;
        long windowKb = 0;
        ProbeMemory probes;
    };
    std::vector<Sample> samples;
    long probePeakKb = 0;
    const int sampleAt = std::min(files, 1000) - 1;
    const QMetaObject::Connection sampler = QObject::connect(
        &dialog.Probes(), &ProbeBatch::FileProbed,
        [&](int index, const QString&, const ProbeVerdict&) {
            if (index == sampleAt || index == files - 1 || index % 500 == 499) {
                const ProbeMemory probes = ProbeProcesses();
                probePeakKb = std::max(probePeakKb, probes.peakKb);
                if (index == sampleAt || index == files - 1) {
                    samples.push_back({index + 1, StatusKb(self, "VmRSS"), probes});
                }
            }
        });

    const std::string loadBefore = LoadAverage();
    const double childrenBefore = ProcessorSeconds(RUSAGE_CHILDREN);
    const double selfBefore = ProcessorSeconds(RUSAGE_SELF);
    StallMeter meter;
    QElapsedTimer timer;
    timer.start();
    dialog.AddFilesToList(paths, true);
    while (dialog.IsAddingFiles()) {
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double addMs = Ms(timer);
    const double childrenSeconds = ProcessorSeconds(RUSAGE_CHILDREN) - childrenBefore;
    const double selfSeconds = ProcessorSeconds(RUSAGE_SELF) - selfBefore;
    const std::string loadAfter = LoadAverage();
    const double stallMs = meter.LongestMs();
    const int over50 = meter.GapsOver50Ms();
    const double stallAtMs = meter.LongestAtMs();
    QObject::disconnect(sampler);

    // The same window idle for as long: what the machine itself costs the loop.
    double idleStallMs = 0;
    int idleOver50 = 0;
    {
        StallMeter idle;
        QElapsedTimer idleTimer;
        idleTimer.start();
        while (Ms(idleTimer) < addMs) {
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        idleStallMs = idle.LongestMs();
        idleOver50 = idle.GapsOver50Ms();
    }
    std::printf("add %d files: %.0f ms, %d rows, longest event-loop stall %.1f ms (from %.0f "
                "ms), %d stalls over 50 ms\n",
                files, addMs, dialog.Rows().rowCount(), stallMs, stallAtMs, over50);
    std::printf("  the same window idle for as long: longest stall %.1f ms, %d over 50 ms\n",
                idleStallMs, idleOver50);
    std::printf("  processor time: probe engines %.1f s (%.2f ms a file), the window's process "
                "%.1f s (its probe threads and the stall meter included)\n",
                childrenSeconds, 1000.0 * childrenSeconds / files, selfSeconds);
    std::printf("  machine load average: %s before, %s after\n", loadBefore.c_str(),
                loadAfter.c_str());
    std::printf("  window: %ld kB before adding, peak %ld kB so far in this run\n", windowBeforeKb,
                StatusKb(self, "VmHWM"));
    for (const Sample& sample : samples) {
        std::printf("  at file %d: window %ld kB; %d probe processes running, %ld kB together\n",
                    sample.file, sample.windowKb, sample.probes.processes, sample.probes.rssKb);
    }
    if (samples.size() == 2 && samples[0].probes.rssKb > 0) {
        std::printf("  probe memory from file %d to file %d: %+.1f %%\n", samples[0].file,
                    samples[1].file,
                    100.0 * double(samples[1].probes.rssKb - samples[0].probes.rssKb) /
                        double(samples[0].probes.rssKb));
    }
    std::printf("  largest peak of one probe process: %ld kB seen running, %ld kB of all ended "
                "children so far\n",
                probePeakKb, ReapedChildrenPeakKb());
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath("home/config");
    dir.mkpath("program/Language");
    dir.mkpath("program/data");
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("home/config").toUtf8());
    TimedApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {1000, 10000};
    }
    QDir::setCurrent(dir.filePath("program"));
    QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"), "Language/en.ini");
    QFile::link(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"), "data/Converter");
    ResetLanguageState();

    TestMediaFolder media;
    QStringList paths;
    const int most = *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < most; ++i) {
        const std::string path = media.File("f" + std::to_string(i) + ".wav");
        TestMediaFolder::WriteTone(path, 0.2);
        paths << QString::fromStdString(path);
    }

    YesDialogs dialogs;
    std::printf("probes at once: %s; %d cores\n",
                std::getenv("FLOW_BENCH_PROBES") ? std::getenv("FLOW_BENCH_PROBES") : "default",
                QThread::idealThreadCount());
    for (const int files : counts) {
        AddFiles(app, dialogs, paths.mid(0, files));
    }

    // The peer: the same probes one after another on the window's thread, each in a process
    // of its own. A thousand files at most (FLOW_BENCH_PEER sets another number), so that the
    // run stays short; the time per file is what compares.
    const char* peerSetting = std::getenv("FLOW_BENCH_PEER");
    const int peerFiles = std::min(most, peerSetting ? std::atoi(peerSetting) : 1000);
    QElapsedTimer peer;
    peer.start();
    for (int i = 0; i < peerFiles; ++i) {
        QString duration;
        ProbeMedia(paths[i], duration);
    }
    const double peerMs = Ms(peer);
    if (peerFiles > 0) {
        std::printf("peer, %d probes one after another on the window thread, a process each: %.0f "
                    "ms, %.2f ms a file (the loop stalls for all of it)\n",
                    peerFiles, peerMs, peerMs / peerFiles);
    }

    constexpr int kRows = 10000;
    CConverterDlg dialog;
    dialog.OnInitDialog();
    dialog.SetUserDialogs(&dialogs);
    dialog.show();
    FillRows(dialog, kRows);
    app.processEvents();
    QElapsedTimer relayout;
    relayout.start();
    dialog.TaskList()->doItemsLayout();
    std::printf("one relayout of the list with %d rows: %.1f ms\n", kRows, Ms(relayout));
    QElapsedTimer repaint;
    repaint.start();
    dialog.repaint();
    dialog.TaskList()->viewport()->repaint();
    const double repaintMs = Ms(repaint);

    QTreeWidget plain;
    plain.setColumnCount(5);
    plain.resize(dialog.TaskList()->size());
    for (int row = 0; row < kRows; ++row) {
        auto* item = new QTreeWidgetItem(&plain);
        item->setText(0, QStringLiteral("song %1").arg(row));
        item->setText(4, QStringLiteral("Completed"));
    }
    plain.show();
    app.processEvents();
    QElapsedTimer plainRepaint;
    plainRepaint.start();
    plain.viewport()->repaint();
    const double plainMs = Ms(plainRepaint);
    std::printf("one full repaint with %d rows: %.1f ms (window and list); plain QTreeWidget "
                "list: %.1f ms\n",
                kRows, repaintMs, plainMs);

    dialog.TaskList()->selectAll();
    app.processEvents();
    QElapsedTimer removeAll;
    removeAll.start();
    dialog.OnRemoveAll();
    const double removeMs = Ms(removeAll);

    FillRows(dialog, kRows);
    app.processEvents();
    QElapsedTimer front;
    front.start();
    while (dialog.Rows().rowCount() > 0) {
        dialog.Rows().removeRows(0, 1);
    }
    const double frontMs = Ms(front);
    std::printf("Remove All of %d rows: %.0f ms; peer, removing row 0 each time: %.0f ms; "
                "ratio %.2f\n",
                kRows, removeMs, frontMs, removeMs / frontMs);
    return 0;
}

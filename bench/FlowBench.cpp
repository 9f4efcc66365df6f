// The main window under load, offscreen, with the real engine:
//  1. adding N small files through the background probes: total time, the longest time the
//     event loop went without running and how often that was over 50 ms, beside the same
//     window left idle for as long (what the machine alone costs the loop) and the peer of
//     probing the same files one after another on the window's thread (which stalls the loop
//     for the whole batch);
//  2. 10,000 rows: "Remove All" from the last row, beside removing row 0 each time; one full
//     repaint of the window, beside a plain QTreeWidget holding the same rows; one relayout.
// FLOW_BENCH_GAPS=1 lists every gap over 15 ms and every event that took over 10 ms.
#include "CConverterDlg.h"
#include "LanguageManager.h"
#include "ListCtrlEx.h"
#include "ProbeMedia.h"
#include "TestMediaFolder.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class YesDialogs : public UserDialogs {
public:
    bool Ask(QWidget*, const QString&, bool) override { return true; }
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
    CListCtrlEx* list = dialog.TaskList();
    ConversionOptions record;
    dialog.Profiles().FillOptions(dialog.Profiles().DefaultProfileName(), record);
    for (int row = 0; row < rows; ++row) {
        const QString name = QStringLiteral("song %1").arg(row);
        list->InsertItem(row, name);
        list->SetItemText(row, CListCtrlEx::ColumnDuration, QStringLiteral("00:03:25"));
        list->SetItemText(row, CListCtrlEx::ColumnType, QStringLiteral("WAV"));
        list->SetItemText(row, CListCtrlEx::ColumnTarget, QStringLiteral("MP3"));
        list->SetItemText(row, CListCtrlEx::ColumnStatus,
                          row % 3 ? QStringLiteral("Completed") : QStringLiteral("-"));
        list->AddFileIcon(QStringLiteral("/music/") + name + QStringLiteral(".wav"));
        record.Name = name;
        dialog.Queue().AddTask(QStringLiteral("/music/") + name + QStringLiteral(".wav"), record,
                               row);
    }
}

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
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
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    QDir::setCurrent(dir.filePath("program"));
    QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"), "Language/en.ini");
    QFile::link(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"), "data/Converter");
    ResetLanguageState();

    TestMediaFolder media;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const std::string path = media.File("f" + std::to_string(i) + ".wav");
        TestMediaFolder::WriteTone(path, 0.2);
        paths << QString::fromStdString(path);
    }

    YesDialogs dialogs;
    {
        CConverterDlg dialog;
        dialog.OnInitDialog();
        dialog.SetUserDialogs(&dialogs);
        dialog.show();
        if (const char* probes = std::getenv("FLOW_BENCH_PROBES")) {
            dialog.Probes().SetConcurrency(std::atoi(probes));
        }
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        dialog.AddFilesToList(paths, true);
        while (dialog.IsAddingFiles()) {
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const double addMs = Ms(timer);
        const double stallMs = meter.LongestMs();
        const int over50 = meter.GapsOver50Ms();
        const double stallAtMs = meter.LongestAtMs();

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

        QElapsedTimer peer;
        peer.start();
        for (const QString& path : paths) {
            QString duration;
            ProbeMedia(path, duration);
        }
        const double peerMs = Ms(peer);
        std::printf("add %d files: %.0f ms in the background, %d rows, longest event-loop stall "
                    "%.1f ms (from %.0f ms), %d stalls over 50 ms\n",
                    files, addMs, dialog.TaskList()->GetItemCount(), stallMs, stallAtMs, over50);
        std::printf("  the same window idle for as long: longest stall %.1f ms, %d over 50 ms\n",
                    idleStallMs, idleOver50);
        std::printf("  peer, the same probes one after another on the window thread: %.0f ms "
                    "(the loop stalls for all of it); ratio %.2f\n",
                    peerMs, addMs / peerMs);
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
    while (dialog.TaskList()->GetItemCount() > 0) {
        dialog.TaskList()->DeleteItem(0);
        dialog.Queue().Remove(0);
    }
    const double frontMs = Ms(front);
    std::printf("Remove All of %d rows: %.0f ms; peer, removing row 0 each time: %.0f ms; "
                "ratio %.2f\n",
                kRows, removeMs, frontMs, removeMs / frontMs);
    return 0;
}

/*
 * Implements QueueHarness and its free helpers. The harness wires a TaskQueue to a RecordingSink,
 * a RecordingBrowser, the fake engine and a temporary output folder, and each task's input file is
 * a script the engine plays. Reports the queue sends collect in the sink and reach the queue only
 * when PumpUntil takes them and calls OnTaskStatus. Each delivered report is kept with the queue's
 * row update in delivered. The other helpers write scripts, wait for pid files and test whether a
 * process exists.
 */
#include "tests/tasks/QueueHarness.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

QueueHarness::QueueHarness() {
    queue.SetStatusSink(&sink);
    queue.SetFileBrowser(&browser);
    queue.SetEnginePath(QStringLiteral(FAKE_ENGINE_PATH));
    queue.SetOutputFolder(dir.path() + "/");
}

QueueHarness::~QueueHarness() {
    // Shuts the queue down while the sink, browser and folder it was given still exist.
    queue.Shutdown();
}

int QueueHarness::AddScripted(const QStringList& script, const QString& name) {
    // Script files count from zero, but the default name uses the already incremented counter: the
    // first task reads script0.txt and is named out1.
    const QString path = dir.filePath(QStringLiteral("script%1.txt").arg(m_nScripts++));
    WriteScript(path, script);
    ConversionOptions options;
    options.AudioBitRate = "128";
    options.AudioSampleRate = "48000";
    options.AudioChannel = "2";
    options.ConvParam = "-vn";
    options.Type = ".mp3";
    options.Name = name.isEmpty() ? QStringLiteral("out%1").arg(m_nScripts) : name;
    options.Duration = 100;
    options.Length = 100;
    return queue.AddTask(path, options);
}

bool QueueHarness::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        RecordingSink::Report report{};
        // Take waits at most 50 ms, so done() and the deadline are rechecked at least that often.
        if (sink.Take(report, 50)) {
            const TaskQueue::RowUpdate result =
                queue.OnTaskStatus(report.id, report.packed, report.failure);
            delivered.push_back({report.id, report.packed, result, report.failure});
        }
    }
    return true;
}

bool QueueHarness::PumpUntilFinal(qint32 id, int timeoutMs) {
    return PumpUntil(
        [&] {
            for (const Delivered& d : delivered) {
                // A task is final once any report for it carries a status other than Converting.
                if (d.id == id && StatusCode(d.packed) != TaskStatus::Converting) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

void WriteScript(const QString& path, const QStringList& script) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The trailing newline ends the last command as well.
        file.write(script.join('\n').toUtf8() + '\n');
    }
}

QString QueueHarness::PidFile(int n) const {
    return dir.filePath(QStringLiteral("engine%1.pid").arg(n));
}

pid_t WaitForPid(const QString& pidFile, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // Only text ending in a newline counts, so a half-written id is never read; otherwise
            // the loop retries every 10 ms.
            if (text.endsWith('\n')) {
                return text.trimmed().toInt();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

QStringList SleeperScript(const QString& pidFile) {
    QStringList script;
    if (!pidFile.isEmpty()) {
        script << "pidfile " + pidFile;
    }
    script << "sleep 60000";
    return script;
}

bool ProcessAlive(pid_t pid) {
    // Signal 0 only probes. Failure with any error other than ESRCH, such as EPERM, still means
    // the process exists.
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

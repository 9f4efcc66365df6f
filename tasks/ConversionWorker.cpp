#include "tasks/ConversionWorker.h"

#include "tasks/AutoResetEvent.h"
#include "tasks/ConversionTask.h"
#include "tasks/EngineCommandLine.h"
#include "tasks/EngineOutputParsing.h"
#include "tasks/EngineProcess.h"
#include "tasks/FailureReason.h"
#include "tasks/OutputPaths.h"
#include "tasks/StatusSinkGate.h"
#include "tempoutputs/TempOutputFiles.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kPollInterval(1000);
// How soon a stop is noticed while the worker waits for the engine's end, when the stop
// event has no descriptor to wake that wait.
constexpr std::chrono::milliseconds kStopCheckInterval(20);
// Enough to hold a "time=" marker that is split between two reads.
constexpr qsizetype kMarkerTail = 4;
// An ended engine's last output is already in the pipe; only a descendant holding the pipe
// open could make this wait.
constexpr std::chrono::milliseconds kDrainTimeout(1000);

} // namespace

// What the worker thread uses, shared by the thread and the worker object so that either may
// be the last to let go.
class ConversionWorker::Run {
public:
    Run(const ConversionTask& task, const QString& enginePath, std::shared_ptr<StatusSinkGate> gate)
        : m_id(task.Id), m_program(QFile::encodeName(enginePath).toStdString()),
          m_arguments(EngineArgumentBytes(task.EngineArguments)),
          m_effectiveLength(task.EffectiveLength),
          m_reservedOutput(task.OutputReserved ? QFile::encodeName(task.OutputPath).toStdString()
                                               : std::string()),
          m_reserved{static_cast<dev_t>(task.ReservedDevice),
                     static_cast<ino_t>(task.ReservedInode)},
          m_outputFolder(QFile::encodeName(task.OutputFolder).toStdString()),
          m_stopEvent(task.StopEvent), m_gate(std::move(gate)) {}

    void Execute();
    bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }
    bool WaitEnded(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_endMutex);
        return m_endChanged.wait_until(lock, deadline, [this] { return HasEnded(); });
    }
    qint32 TaskId() const { return m_id; }

private:
    // True when a stop was requested within one poll interval; returns early, false, when
    // the engine ends first.
    bool WaitForStopOrEnd(EngineProcess& engine);
    void Post(quint32 packed, const TaskFailure& failure = {}) {
        m_gate->Post(m_id, packed, failure);
    }
    void RemoveReservedOutput() const;

    const qint32 m_id;
    const std::string m_program;
    const std::vector<std::string> m_arguments;
    const double m_effectiveLength;
    // The empty file reserved for this run's output name, removed when the run produces
    // nothing, so no zero-byte file is left looking like a result.
    const std::string m_reservedOutput;
    const ReservedOutput m_reserved;
    // Where an engine that dies outright leaves its temporary file.
    const std::string m_outputFolder;
    const std::shared_ptr<AutoResetEvent> m_stopEvent;
    const std::shared_ptr<StatusSinkGate> m_gate;
    // The stop event's descriptor while the engine runs; -1 otherwise or when there is none.
    int m_stopFd = -1;

    std::atomic<bool> m_ended{false};
    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
};

void ConversionWorker::Run::RemoveReservedOutput() const {
    if (m_reservedOutput.empty()) {
        return;
    }
    // Only the very file reserved: another run may have taken the name since.
    struct stat st {};
    if (::lstat(m_reservedOutput.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        st.st_dev == m_reserved.device && st.st_ino == m_reserved.inode) {
        ::unlink(m_reservedOutput.c_str());
    }
}

bool ConversionWorker::Run::WaitForStopOrEnd(EngineProcess& engine) {
    // Progress is read once per interval, but a finished engine frees its slot at once: with
    // many short files, every moment between an engine's end and the next one's start is
    // paid once per file.
    const auto deadline = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
        if (m_stopEvent->Wait(std::chrono::milliseconds(0))) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The stop event's descriptor wakes the wait; without one, it is looked at often.
        if (engine.WaitForExit(m_stopFd >= 0 ? left : std::min(left, kStopCheckInterval),
                               m_stopFd)) {
            return false;
        }
    }
}

void ConversionWorker::Run::Execute() {
    Post(PackStatus(TaskStatus::Converting, 0));
    TaskStatus final = TaskStatus::Stopped;
    TaskFailure failure{FailureReason::Stopped, QString()};

    EngineProcess engine;
    // Should this program be killed outright, the engine (stopped by its parent's death)
    // removes the reserved file itself; nothing else would.
    if (!m_reservedOutput.empty()) {
        engine.SetExtraEnvironment(
            {std::string(kReservedOutputVariable) + '=' + FormatReservedOutput(m_reserved)});
    }
    if (!engine.Start(m_program, m_arguments)) {
        final = TaskStatus::Failed;
        failure = {FailureReason::EngineMissing, QString()};
    } else {
        // Held while the engine runs, and only then (see AcquirePollFd).
        m_stopFd = m_stopEvent->AcquirePollFd();
        QString output;
        QString chunk;
        EngineErrorLine errorLine;
        // Said once, near the end, when the ceiling kept a normalised output below its target.
        EngineErrorLine ceilingLine(QLatin1String("loudness: limited by "));
        EngineErrorLine movedLine{QLatin1String(kMovedOutputMarker)};
        while (!m_stopEvent->Wait(std::chrono::milliseconds(0))) {
            if (engine.HasExited()) {
                // The reason is the engine's last words, which may still be in the pipe.
                QString rest;
                engine.ReadAll(rest, kDrainTimeout);
                errorLine.Feed(rest);
                ceilingLine.Feed(rest);
                movedLine.Feed(rest);
                EngineEnd end;
                engine.GetExitCode(end.ExitCode);
                end.Signal = engine.ExitSignal();
                end.ErrorLine = errorLine.Last();
                final = end.ExitCode == 0 ? TaskStatus::Completed : TaskStatus::Failed;
                failure = {ClassifyEngineEnd(end), end.ErrorLine};
                if (final == TaskStatus::Completed) {
                    failure.BelowTargetLu = ParseCeilingShortfall(ceilingLine.Last());
                    bool numbered = false;
                    const int n = movedLine.Last().toInt(&numbered);
                    if (numbered && n >= 0 && !m_reservedOutput.empty()) {
                        failure.MovedTo = NumberedOutputPath(
                            QFile::decodeName(QByteArray::fromStdString(m_reservedOutput)), n);
                    }
                }
                if (end.Signal != 0) {
                    if (end.ErrorLine.isEmpty()) {
                        failure.Detail = QStringLiteral("signal %1").arg(end.Signal);
                    }
                    // Its lock went with it, so its temporary file is now an orphan that no
                    // one else will look for until the next run in this folder.
                    if (!m_outputFolder.empty()) {
                        SweepOrphanedTempOutputs(m_outputFolder);
                    }
                }
                break;
            }
            bool read = false;
            while (engine.ReadAvailable(chunk)) {
                errorLine.Feed(chunk);
                ceilingLine.Feed(chunk);
                movedLine.Feed(chunk);
                output += chunk;
                read = true;
            }
            if (read) {
                const ProgressResult step = ProgressStep(output, 0, m_effectiveLength);
                // Only the part not yet searched is kept, so memory stays flat however long
                // the engine runs.
                qsizetype keepFrom = step.position;
                if (output.indexOf(QLatin1String("time="), keepFrom) < 0) {
                    keepFrom = std::max(keepFrom, output.size() - kMarkerTail);
                }
                output.remove(0, keepFrom);
                if (step.percent) {
                    Post(PackStatus(TaskStatus::Converting, static_cast<quint16>(*step.percent)));
                }
            }
            if (WaitForStopOrEnd(engine)) {
                break;
            }
        }
        if (final == TaskStatus::Stopped) {
            engine.Terminate();
        }
        engine.Close();
        m_stopEvent->ReleasePollFd();
        m_stopFd = -1;
    }
    if (final != TaskStatus::Completed) {
        RemoveReservedOutput();
    } else {
        const QString moved = failure.MovedTo;
        failure = {FailureReason::None, QString(), failure.BelowTargetLu};
        failure.MovedTo = moved;
    }
    Post(PackStatus(final), failure);

    {
        std::lock_guard lock(m_endMutex);
        m_ended.store(true, std::memory_order_release);
    }
    m_endChanged.notify_all();
}

ConversionWorker::ConversionWorker(const ConversionTask& task, const QString& enginePath,
                                   std::shared_ptr<StatusSinkGate> gate)
    : m_run(std::make_shared<Run>(task, enginePath, std::move(gate))) {}

ConversionWorker::~ConversionWorker() {
    Join();
}

void ConversionWorker::Start() {
    m_thread = std::thread([run = m_run] { run->Execute(); });
}

bool ConversionWorker::HasEnded() const {
    return m_run->HasEnded();
}

bool ConversionWorker::WaitEnded(std::chrono::steady_clock::time_point deadline) {
    return m_run->WaitEnded(deadline);
}

void ConversionWorker::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ConversionWorker::Detach() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

qint32 ConversionWorker::TaskId() const {
    return m_run->TaskId();
}

#include "ConversionWorker.h"

#include "AutoResetEvent.h"
#include "ConversionTask.h"
#include "EngineOutputParsing.h"
#include "EngineProcess.h"
#include "TaskStatusSink.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kPollInterval(1000);
// How soon the end of the engine is noticed between two progress polls.
constexpr std::chrono::milliseconds kEndCheckInterval(50);
// Enough to hold a "time=" marker that is split between two reads.
constexpr qsizetype kMarkerTail = 4;

std::vector<std::string> EncodeArguments(const QStringList& arguments) {
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        result.push_back(QFile::encodeName(argument).toStdString());
    }
    return result;
}

} // namespace

ConversionWorker::ConversionWorker(const ConversionTask& task, const QString& enginePath,
                                   TaskStatusSink* sink)
    : m_nId(task.Id), m_strProgram(QFile::encodeName(enginePath).toStdString()),
      m_vecArguments(EncodeArguments(task.EngineArguments)),
      m_dEffectiveLength(task.EffectiveLength),
      m_strReservedOutput(task.OutputReserved ? QFile::encodeName(task.OutputPath).toStdString()
                                              : std::string()),
      m_pStopEvent(task.StopEvent), m_pSink(sink) {}

ConversionWorker::~ConversionWorker() {
    Join();
}

void ConversionWorker::Start() {
    m_thread = std::thread([this] { Run(); });
}

bool ConversionWorker::WaitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_endMutex);
    return m_endChanged.wait_until(lock, deadline, [this] { return HasEnded(); });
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

void ConversionWorker::Post(quint32 packed) {
    if (m_pSink) {
        m_pSink->PostTaskStatus(m_nId, packed);
    }
}

void ConversionWorker::RemoveReservedOutput() const {
    if (m_strReservedOutput.empty()) {
        return;
    }
    struct stat st {};
    if (::stat(m_strReservedOutput.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        ::unlink(m_strReservedOutput.c_str());
    }
}

bool ConversionWorker::WaitForStopOrEnd(EngineProcess& engine) {
    // Progress is read once per interval, but a finished engine frees its slot at once.
    const auto deadline = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (m_pStopEvent->Wait(std::min(left, kEndCheckInterval))) {
            return true;
        }
        if (engine.HasExited()) {
            return false;
        }
    }
}

void ConversionWorker::Run() {
    Post(PackStatus(StatusConverting, 0));
    quint32 final = PackStatus(StatusStopped);

    EngineProcess engine;
    if (!engine.Start(m_strProgram, m_vecArguments)) {
        final = PackStatus(StatusFailed);
    } else {
        QString output;
        QString chunk;
        while (!m_pStopEvent->Wait(std::chrono::milliseconds(0))) {
            if (engine.HasExited()) {
                int code = 0;
                engine.GetExitCode(code);
                final = PackStatus(code == 0 ? StatusCompleted : StatusFailed);
                break;
            }
            bool read = false;
            while (engine.ReadAvailable(chunk)) {
                output += chunk;
                read = true;
            }
            if (read) {
                const ProgressResult step = ProgressStep(output, 0, m_dEffectiveLength);
                // Only the part not yet searched is kept, so memory stays flat however long
                // the engine runs.
                qsizetype keepFrom = step.position;
                if (output.indexOf(QLatin1String("time="), keepFrom) < 0) {
                    keepFrom = std::max(keepFrom, output.size() - kMarkerTail);
                }
                output.remove(0, keepFrom);
                if (step.percent) {
                    Post(PackStatus(StatusConverting, static_cast<quint16>(*step.percent)));
                }
            }
            if (WaitForStopOrEnd(engine)) {
                break;
            }
        }
        if (StatusCode(final) == StatusStopped) {
            engine.Terminate();
        }
        engine.Close();
    }
    if (StatusCode(final) != StatusCompleted) {
        RemoveReservedOutput();
    }
    Post(final);

    {
        std::lock_guard lock(m_endMutex);
        m_bEnded.store(true, std::memory_order_release);
    }
    m_endChanged.notify_all();
}

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QtGlobal>

class AutoResetEvent;
class EngineProcess;
class TaskStatusSink;
struct ConversionTask;

// One run of one task's engine on a thread of its own. Everything the run needs is copied
// from the task when the worker is made, on the queue's thread, so the worker thread never
// touches the task: the queue may renumber, edit or remove it meanwhile.
class ConversionWorker {
public:
    ConversionWorker(const ConversionTask& task, const QString& enginePath, TaskStatusSink* sink);
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    void Start();
    // True once the thread procedure has returned (the thread may still be finishing).
    bool HasEnded() const { return m_bEnded.load(std::memory_order_acquire); }
    bool WaitEnded(std::chrono::steady_clock::time_point deadline);
    void Join();
    // Lets go of a thread that would not end in time; the worker object must then stay alive.
    void Detach();

    qint32 TaskId() const { return m_nId; }

private:
    void Run();
    // True when a stop was requested within one poll interval; returns early, false, when
    // the engine ends first.
    bool WaitForStopOrEnd(EngineProcess& engine);
    void Post(quint32 packed);
    void RemoveReservedOutput() const;

    const qint32 m_nId;
    const std::string m_strProgram;
    const std::vector<std::string> m_vecArguments;
    const double m_dEffectiveLength;
    // The empty file reserved for this run's output name, removed when the run produces
    // nothing, so no zero-byte file is left looking like a result.
    const std::string m_strReservedOutput;
    const std::shared_ptr<AutoResetEvent> m_pStopEvent;
    TaskStatusSink* const m_pSink;

    std::thread m_thread;
    std::atomic<bool> m_bEnded{false};
    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
};

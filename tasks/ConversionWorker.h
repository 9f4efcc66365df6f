#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include <QString>
#include <QtGlobal>

class StatusSinkGate;
struct ConversionTask;

// One run of one task's engine on a thread of its own. Everything the run needs is copied
// from the task when the worker is made, on the queue's thread, and held by the thread
// itself: the queue may renumber, edit or remove the task meanwhile, and may let go of a
// worker whose thread will not end.
class ConversionWorker {
public:
    ConversionWorker(const ConversionTask& task, const QString& enginePath,
                     std::shared_ptr<StatusSinkGate> gate);
    // Waits for a thread that was started and neither joined nor detached.
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    void Start();
    // True once the run has posted its last report (the thread may still be finishing).
    bool HasEnded() const;
    bool WaitEnded(std::chrono::steady_clock::time_point deadline);
    void Join();
    // Lets go of a thread that would not end in time. The thread keeps what it uses alive and
    // frees it when it ends, so this object may be destroyed at once.
    void Detach();

    qint32 TaskId() const;

private:
    class Run;

    const std::shared_ptr<Run> m_run;
    std::thread m_thread;
};

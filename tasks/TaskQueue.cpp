/*
 * Holds the conversion rows and runs them, with at most m_maxRunning workers at a time. Start
 * either launches a ConversionWorker or queues the row's id. OnTaskStatus is called on the owner's
 * thread with each worker report and applies it. After a final report it frees a place and
 * launches the next waiting id. Workers report only through a shared StatusSinkGate, which
 * Shutdown closes and replaces after waiting for them in groups. Claimed output paths and the file
 * identities of sources keep runs from choosing each other's files as outputs.
 */
#include "tasks/TaskQueue.h"

#include "tasks/AutoResetEvent.h"
#include "tasks/ConversionWorker.h"
#include "tasks/FileBrowser.h"
#include "tasks/OutputPaths.h"
#include "tasks/StatusSinkGate.h"

#include <algorithm>

// The first gate has no sink until SetStatusSink is called.
TaskQueue::TaskQueue() : m_gate(std::make_shared<StatusSinkGate>(nullptr)) {}

TaskQueue::~TaskQueue() {
    Shutdown();
}

void TaskQueue::SetStatusSink(TaskStatusSink* sink) {
    // Kept so that the fresh gate made by Shutdown points at the same sink.
    m_statusSink = sink;
    m_gate->SetSink(sink);
}

// The pointer is not owning and stays valid only until the row is removed or the queue shut down;
// a row out of range gives null.
ConversionTask* TaskQueue::Row(int row) const {
    if (row < 0 || row >= static_cast<int>(m_tasks.size())) {
        return nullptr;
    }
    return m_tasks[static_cast<size_t>(row)].get();
}

// Shares ownership, so the caller's copy outlives Remove or Shutdown.
std::shared_ptr<const ConversionTask> TaskQueue::TaskAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_tasks.size())) {
        return nullptr;
    }
    return m_tasks[static_cast<size_t>(row)];
}

int TaskQueue::AddTask(const QString& sourcePath, const ConversionOptions& options,
                       const QString& sourceLength) {
    auto task = std::make_shared<ConversionTask>();
    // Ids only grow, which keeps m_tasks sorted by id for RowOf.
    task->Id = m_nextId++;
    task->CopyAll(options);
    task->SourcePath = sourcePath;
    task->SourceLength = sourceLength;
    task->OutputFolder = m_outputFolder;
    task->Status = TaskStatus::None;
    task->StopEvent = std::make_shared<AutoResetEvent>();
    // Recorded by file identity, so the protection rule in NameRules refuses this file as any
    // run's output, whatever path names it.
    ProtectFile(sourcePath);
    m_tasksById[task->Id] = task;
    m_tasks.push_back(std::move(task));
    return static_cast<int>(m_tasks.size()) - 1;
}

TaskQueue::StartResult TaskQueue::Start(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return StartResult::NotStarted;
    }
    // The current output folder and a cleared failure are taken even when the start is refused
    // below.
    task->OutputFolder = m_outputFolder;
    task->Failure = TaskFailure();
    switch (task->Status) {
    case TaskStatus::Stopping:
        // A start while stopping waits for the old run's final report, which turns RestartPending
        // into Waiting.
        task->Status = TaskStatus::RestartPending;
        return StartResult::RestartQueued;
    case TaskStatus::None:
    case TaskStatus::Stopped:
    case TaskStatus::Completed:
    case TaskStatus::Failed:
        break;
    default:
        return StartResult::NotStarted;
    }
    // E.g. with m_maxRunning at 2 and two runs going, a third start becomes Waiting at the back of
    // m_waiting.
    if (m_running >= m_maxRunning) {
        task->Status = TaskStatus::Waiting;
        m_waiting.push_back(task->Id);
        return StartResult::Queued;
    }
    Launch(*task);
    return StartResult::Launched;
}

bool TaskQueue::FailWithoutRun(int row, const TaskFailure& failure) {
    ConversionTask* task = Row(row);
    if (!task) {
        return false;
    }
    switch (task->Status) {
    case TaskStatus::None:
    case TaskStatus::Stopped:
    case TaskStatus::Completed:
    case TaskStatus::Failed:
        // Only a row at rest is marked; a converting, waiting or stopping row is left alone and
        // the call returns false.
        task->Status = TaskStatus::Failed;
        task->Failure = failure;
        return true;
    default:
        return false;
    }
}

bool TaskQueue::ForgetCompletion(int row) {
    ConversionTask* task = Row(row);
    if (!task || task->Status != TaskStatus::Completed) {
        return false;
    }
    task->Status = TaskStatus::None;
    task->Failure = TaskFailure();
    return true;
}

void TaskQueue::SetReplaceExisting(int row, bool on) {
    if (ConversionTask* task = Row(row)) {
        task->ReplaceExisting = on;
    }
}

void TaskQueue::ProtectFile(const QString& path) {
    if (const std::optional<FileIdentity> identity = IdentityOf(path)) {
        m_protected.insert(*identity);
    }
}

OutputNameRules TaskQueue::NameRules(qint32 id) const {
    // The first rule treats a path claimed by another task id as taken, but not one this task
    // claimed itself. The second compares the path by file identity with the protected sources.
    return {[this, id](const QString& path) {
                const auto claimed = m_claimedOutputs.find(path);
                return claimed != m_claimedOutputs.end() && claimed->second != id;
            },
            [this](const QString& path) {
                const std::optional<FileIdentity> identity = IdentityOf(path);
                return identity && m_protected.count(*identity) > 0;
            },
            {}};
}

void TaskQueue::Launch(ConversionTask& task) {
    // Given back only when OnTaskStatus receives this run's final report, or at Shutdown.
    ++m_running;
    OutputNameRules rules = NameRules(task.Id);
    rules.ownEarlierOutput = task.OutputPath;
    ReserveOutputPath(task, m_overwriteExisting || task.ReplaceExisting, rules);
    // Nothing here erases a claim when a run ends, so later runs of other rows keep avoiding this
    // path.
    m_claimedOutputs[task.OutputPath] = task.Id;
    BuildCommandLine(task);
    task.Status = TaskStatus::Converting;
    task.Percent = 0;
    // Reset before the worker starts, so a stop set during an earlier run does not end this one at
    // once.
    task.StopEvent->Reset();
    // The worker gets the shared gate rather than the sink, so Shutdown can cut its reports off.
    auto worker = std::make_unique<ConversionWorker>(task, m_enginePath, m_gate);
    worker->Start();
    m_workers.push_back(std::move(worker));
}

std::optional<TaskStatus> TaskQueue::Stop(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return std::nullopt;
    }
    switch (task->Status) {
    case TaskStatus::Converting:
        // The row stays Stopping until the worker's final report turns it into Stopped.
        task->Status = TaskStatus::Stopping;
        task->StopEvent->Set();
        break;
    case TaskStatus::Waiting:
        // Its id stays queued and is skipped when its turn comes.
        task->Status = TaskStatus::Stopped;
        break;
    case TaskStatus::RestartPending:
        // The run it waits for is already stopping.
        task->Status = TaskStatus::Stopping;
        break;
    default:
        break;
    }
    return task->Status;
}

void TaskQueue::Remove(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return;
    }
    task->Status = TaskStatus::Removed;
    // The running worker is told to stop; its later reports find no id, and its final report still
    // gives back its place.
    task->StopEvent->Set();
    m_tasksById.erase(task->Id);
    m_tasks.erase(m_tasks.begin() + row);
}

void TaskQueue::ReapEndedWorkers() {
    // Destroying an ended worker joins a thread that is at most finishing its return.
    std::erase_if(m_workers, [](const std::unique_ptr<ConversionWorker>& worker) {
        return worker->HasEnded();
    });
}

TaskQueue::RowUpdate TaskQueue::OnTaskStatus(qint32 id, quint32 packed,
                                             const TaskFailure& failure) {
    // Reaped first, so ended workers are joined on the owner's thread before a new one may be
    // launched below.
    ReapEndedWorkers();
    const TaskStatus code = StatusCode(packed);
    // Any status other than Converting ends the run.
    const bool final = code != TaskStatus::Converting;
    RowUpdate result = RowUpdate::ShowReport;
    const auto found = m_tasksById.find(id);
    if (found != m_tasksById.end()) {
        ConversionTask& task = *found->second;
        // A stopping row keeps its row text, and its final report leaves it Stopped whatever the
        // run's outcome.
        if (task.Status == TaskStatus::Stopping) {
            result = RowUpdate::KeepRow;
            if (final) {
                task.Status = TaskStatus::Stopped;
            }
        } else if (task.Status == TaskStatus::RestartPending) {
            result = RowUpdate::KeepRow;
            // The old run's final report puts the restarted row at the back of the queue;
            // StartNextWaiting below launches it if a place is free.
            if (final) {
                task.Status = TaskStatus::Waiting;
                m_waiting.push_back(task.Id);
            }
        } else if (final) {
            task.Status = code;
            // A completed run whose output was moved reports the new path in MovedTo, and the
            // claim follows it.
            if (code == TaskStatus::Completed && !failure.MovedTo.isEmpty()) {
                task.OutputPath = failure.MovedTo;
                m_claimedOutputs[task.OutputPath] = task.Id;
            }
            // A completed run's report carries its note, a failed one's its reason.
            task.Failure = code == TaskStatus::Failed || code == TaskStatus::Completed
                               ? failure
                               : TaskFailure();
        } else if (task.Status == TaskStatus::Converting) {
            task.Percent = StatusPercent(packed);
        }
        // m_running still counts this run here, so the folder opens only when no other run is
        // counted.
        if (code == TaskStatus::Completed && m_openFolderWhenDone && m_running < 2 &&
            m_fileBrowser) {
            m_fileBrowser->ShowFile(task.OutputPath);
        }
    }
    if (!final) {
        return result;
    }
    // Every final report gives back one place, including one for a removed row.
    --m_running;
    StartNextWaiting();
    return result;
}

void TaskQueue::StartNextWaiting() {
    if (m_running >= m_maxRunning) {
        return;
    }
    while (!m_waiting.empty()) {
        const qint32 id = m_waiting.front();
        m_waiting.pop_front();
        const auto found = m_tasksById.find(id);
        // Ids of rows removed or stopped while waiting are dropped here; at most one row is
        // launched per call.
        if (found != m_tasksById.end() && found->second->Status == TaskStatus::Waiting) {
            Launch(*found->second);
            return;
        }
    }
}

void TaskQueue::Shutdown() {
    // Every task is told to stop before any wait, so all workers wind down together.
    for (const std::shared_ptr<ConversionTask>& task : m_tasks) {
        task->StopEvent->Set();
    }
    m_tasks.clear();
    m_tasksById.clear();
    m_waiting.clear();

    std::vector<std::unique_ptr<ConversionWorker>> workers = std::move(m_workers);
    m_workers.clear();
    // Each group gets its own deadline, set when the group's wait begins: e.g. with a group size
    // of 4, ten workers wait at most three times m_shutdownWait.
    for (size_t group = 0; group < workers.size(); group += kShutdownGroupSize) {
        const auto deadline = std::chrono::steady_clock::now() + m_shutdownWait;
        const size_t end = std::min(workers.size(), group + kShutdownGroupSize);
        for (size_t i = group; i < end; ++i) {
            workers[i]->WaitEnded(deadline);
        }
    }
    // Nothing a worker reports from here on may reach the sink, which may go with the
    // caller; later runs report through a fresh gate.
    m_gate->Close();
    m_gate = std::make_shared<StatusSinkGate>(m_statusSink);
    for (std::unique_ptr<ConversionWorker>& worker : workers) {
        if (!worker->HasEnded()) {
            // Its thread holds what it uses and frees it when it ends.
            worker->Detach();
        }
    }
    workers.clear();
    // Detached workers no longer count as running, so a later Start can launch at once.
    m_running = 0;
}

std::optional<TaskStatus> TaskQueue::GetStatus(int row) const {
    const ConversionTask* task = Row(row);
    return task ? std::optional(task->Status) : std::nullopt;
}

void TaskQueue::CopyToTask(int row, const ConversionOptions& record, CopyMode mode, int field) {
    ConversionTask* task = Row(row);
    if (!task) {
        return;
    }
    switch (mode) {
    case CopyMode::ProfileFields:
        task->CopyProfileFields(record);
        break;
    case CopyMode::OneField:
        task->CopyField(record, field);
        if (field == OptionName) {
            task->Name = RemoveInvalidNameCharacters(task->Name);
        }
        break;
    }
}

std::optional<ConversionOptions> TaskQueue::GetTaskOptions(int row) const {
    const ConversionTask* task = Row(row);
    if (!task) {
        return std::nullopt;
    }
    ConversionOptions record;
    record.CopyAll(*task);
    return record;
}

void TaskQueue::MergeInto(int row, ConversionOptions& record) const {
    if (const ConversionTask* task = Row(row)) {
        record.MergeOptions(*task);
    }
}

std::optional<QString> TaskQueue::GetProfileName(int row) const {
    const ConversionTask* task = Row(row);
    return task ? std::optional(task->ProfileName) : std::nullopt;
}

bool TaskQueue::HasId(qint32 id) const {
    return m_tasksById.count(id) != 0;
}

std::optional<int> TaskQueue::RowOf(qint32 id) const {
    // Tasks are only ever appended with a new, higher id, so the rows are sorted by id.
    const auto found = std::lower_bound(m_tasks.begin(), m_tasks.end(), id,
                                        [](const std::shared_ptr<ConversionTask>& task,
                                           qint32 wanted) { return task->Id < wanted; });
    // lower_bound gives the first row whose id is not below the wanted one; a different id there
    // means the row was removed.
    if (found == m_tasks.end() || (*found)->Id != id) {
        return std::nullopt;
    }
    return static_cast<int>(found - m_tasks.begin());
}

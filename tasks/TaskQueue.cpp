#include "TaskQueue.h"

#include "AutoResetEvent.h"
#include "ConversionWorker.h"
#include "FileBrowser.h"

#include <algorithm>

TaskQueue::~TaskQueue() {
    Shutdown();
}

ConversionTask* TaskQueue::Row(int row) const {
    if (row < 0 || row >= static_cast<int>(m_vecTasks.size())) {
        return nullptr;
    }
    return m_vecTasks[static_cast<size_t>(row)];
}

const ConversionTask* TaskQueue::TaskAt(int row) const {
    return Row(row);
}

void TaskQueue::AddTask(const QString& sourcePath, const ConversionOptions& options, int row) {
    auto* task = new ConversionTask;
    task->Id = m_nNextId++;
    task->ListIndex = row;
    task->CopyAll(options);
    task->SourcePath = sourcePath;
    task->OutputFolder = m_strOutputFolder;
    task->Status = StatusNone;
    task->StopEvent = std::make_shared<AutoResetEvent>();
    m_vecTasks.push_back(task);
    m_mapTasksById[task->Id] = task;
}

int TaskQueue::Start(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return NotStarted;
    }
    task->OutputFolder = m_strOutputFolder;
    switch (task->Status) {
    case StatusStopping:
        task->Status = StatusRestartPending;
        return RestartQueued;
    case StatusNone:
    case StatusStopped:
    case StatusCompleted:
    case StatusFailed:
        break;
    default:
        return NotStarted;
    }
    if (m_nRunning >= MAX_RUNNING_CONVERSIONS) {
        task->Status = StatusWaiting;
        m_queWaiting.push_back(task->Id);
        return Queued;
    }
    Launch(*task);
    return Launched;
}

void TaskQueue::Launch(ConversionTask& task) {
    ++m_nRunning;
    BuildCommandLine(task, m_bOverwriteExisting);
    task.Status = StatusConverting;
    ++task.WorkerRefs;
    task.StopEvent->Reset();
    auto* worker = new ConversionWorker(task, m_strEnginePath, m_pSink);
    task.Worker = worker;
    m_mapRunningWorkers[worker] = &task;
    worker->Start();
}

void TaskQueue::RequestStop(ConversionTask& task) {
    task.StopEvent->Set();
    task.Worker = nullptr;
}

int TaskQueue::Stop(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return -1;
    }
    switch (task->Status) {
    case StatusConverting:
        task->Status = StatusStopping;
        RequestStop(*task);
        return StatusStopping;
    case StatusWaiting:
        // Its id stays queued and is skipped when its turn comes.
        task->Status = StatusStopped;
        return StatusStopped;
    case StatusRestartPending:
        task->Status = StatusStopping;
        return StatusStopping;
    default:
        return task->Status;
    }
}

void TaskQueue::Remove(int row) {
    ConversionTask* task = Row(row);
    if (!task) {
        return;
    }
    task->Status = StatusRemoved;
    RequestStop(*task);
    m_mapTasksById.erase(task->Id);
    m_vecTasks.erase(m_vecTasks.begin() + row);
    if (task->WorkerRefs < 1) {
        delete task;
    }
}

void TaskQueue::SetListIndexes() {
    for (size_t i = 0; i < m_vecTasks.size(); ++i) {
        m_vecTasks[i]->ListIndex = static_cast<int>(i);
    }
}

void TaskQueue::ReleaseWorker(ConversionWorker* worker, ConversionTask* task) {
    worker->Join();
    delete worker;
    if (task->Worker == worker) {
        task->Worker = nullptr;
    }
    if (--task->WorkerRefs < 1 && !m_mapTasksById.count(task->Id)) {
        delete task;
    }
}

void TaskQueue::ReapEndedWorkers() {
    for (auto it = m_mapRunningWorkers.begin(); it != m_mapRunningWorkers.end();) {
        if (it->first->HasEnded()) {
            ReleaseWorker(it->first, it->second);
            it = m_mapRunningWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

int TaskQueue::OnTaskStatus(qint32 id, quint32 packed) {
    ReapEndedWorkers();
    const quint16 code = StatusCode(packed);
    const bool final = code != StatusConverting;
    int result = 1;
    const auto found = m_mapTasksById.find(id);
    if (found != m_mapTasksById.end()) {
        ConversionTask& task = *found->second;
        if (task.Status == StatusStopping) {
            result = 0;
            if (final) {
                task.Status = StatusStopped;
            }
        } else if (task.Status == StatusRestartPending) {
            result = 0;
            if (final) {
                task.Status = StatusWaiting;
                m_queWaiting.push_back(task.Id);
            }
        } else if (final) {
            task.Status = code;
        }
        if (code == StatusCompleted && m_bOpenFolderWhenDone && m_nRunning < 2 && m_pFileBrowser) {
            m_pFileBrowser->ShowFile(task.OutputPath);
        }
    }
    if (!final) {
        return result;
    }
    --m_nRunning;
    StartNextWaiting();
    return result;
}

void TaskQueue::StartNextWaiting() {
    if (m_nRunning >= MAX_RUNNING_CONVERSIONS) {
        return;
    }
    while (!m_queWaiting.empty()) {
        const qint32 id = m_queWaiting.front();
        m_queWaiting.pop_front();
        const auto found = m_mapTasksById.find(id);
        if (found != m_mapTasksById.end() && found->second->Status == StatusWaiting) {
            Launch(*found->second);
            return;
        }
    }
}

void TaskQueue::Shutdown() {
    for (ConversionTask* task : m_vecTasks) {
        m_mapTasksById.erase(task->Id);
        if (task->WorkerRefs >= 1) {
            RequestStop(*task);
        } else {
            delete task;
        }
    }
    m_vecTasks.clear();
    m_queWaiting.clear();

    std::vector<std::pair<ConversionWorker*, ConversionTask*>> workers(m_mapRunningWorkers.begin(),
                                                                       m_mapRunningWorkers.end());
    m_mapRunningWorkers.clear();
    for (size_t group = 0; group < workers.size(); group += kShutdownGroupSize) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
        const size_t end = std::min(workers.size(), group + kShutdownGroupSize);
        for (size_t i = group; i < end; ++i) {
            workers[i].first->WaitEnded(deadline);
        }
    }
    for (auto& [worker, task] : workers) {
        if (worker->HasEnded()) {
            ReleaseWorker(worker, task);
        } else {
            // Still running past its time: the worker keeps using its own object, so both it
            // and the task are left alive for the rest of the process.
            worker->Detach();
        }
    }
    m_nRunning = 0;
}

int TaskQueue::GetStatus(int row) const {
    const ConversionTask* task = Row(row);
    return task ? task->Status : -1;
}

void TaskQueue::CopyToTask(int row, const ConversionOptions& record, int mode, int field) {
    ConversionTask* task = Row(row);
    if (!task) {
        return;
    }
    if (mode == 0) {
        task->CopyProfileFields(record);
    } else if (mode == 1) {
        task->CopyField(record, field);
    }
}

void TaskQueue::GetTaskOptions(int row, ConversionOptions& record) const {
    if (const ConversionTask* task = Row(row)) {
        record.CopyAll(*task);
    }
}

void TaskQueue::MergeInto(int row, ConversionOptions& record) const {
    if (const ConversionTask* task = Row(row)) {
        record.MergeOptions(*task);
    }
}

void TaskQueue::GetProfileName(int row, QString& name) const {
    if (const ConversionTask* task = Row(row)) {
        name = task->ProfileName;
    }
}

bool TaskQueue::HasId(qint32 id) const {
    return m_mapTasksById.count(id) != 0;
}

bool TaskQueue::GetListIndex(qint32 id, int& row) const {
    const auto found = m_mapTasksById.find(id);
    if (found == m_mapTasksById.end()) {
        return false;
    }
    row = found->second->ListIndex;
    return true;
}

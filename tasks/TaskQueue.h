#pragma once

#include "ConversionTask.h"
#include "EngineCommandLine.h"

#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class ConversionWorker;
class FileBrowser;
class TaskStatusSink;

// Owns every conversion task, runs at most MAX_RUNNING_CONVERSIONS of them at once on worker
// threads and queues the rest. All operations run on one thread (the window's); workers reach
// it only through status reports, which that thread hands to OnTaskStatus. A row outside the
// list makes every row operation do nothing.
class TaskQueue {
public:
    static constexpr int MAX_RUNNING_CONVERSIONS = 10;
    // How long Shutdown waits for each group of workers.
    static constexpr int kShutdownWaitMs = 7000;
    static constexpr int kShutdownGroupSize = 64;

    // Start results.
    enum StartResult { NotStarted = 0, Queued = 1, Launched = 2, RestartQueued = 4 };

    TaskQueue() = default;
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Where workers report; null posts nothing.
    void SetStatusSink(TaskStatusSink* sink) { m_pSink = sink; }
    void SetFileBrowser(FileBrowser* browser) { m_pFileBrowser = browser; }
    void SetEnginePath(const QString& path) { m_strEnginePath = path; }
    void SetOutputFolder(const QString& folder) { m_strOutputFolder = folder; }
    const QString& OutputFolder() const { return m_strOutputFolder; }
    void SetOverwriteExisting(bool on) { m_bOverwriteExisting = on; }
    void SetOpenFolderWhenDone(bool on) { m_bOpenFolderWhenDone = on; }

    void AddTask(const QString& sourcePath, const ConversionOptions& options, int row);
    int Start(int row);
    int Stop(int row);
    void Remove(int row);
    void SetListIndexes();
    // 1 when the row of the task may show the report's status text.
    int OnTaskStatus(qint32 id, quint32 packed);
    // Stops every run and waits for the workers; afterwards no engine is left running.
    void Shutdown();

    int GetStatus(int row) const;
    // mode 0 copies the profile fields of record, mode 1 the one field.
    void CopyToTask(int row, const ConversionOptions& record, int mode, int field);
    void GetTaskOptions(int row, ConversionOptions& record) const;
    void MergeInto(int row, ConversionOptions& record) const;
    void GetProfileName(int row, QString& name) const;
    bool HasId(qint32 id) const;
    bool GetListIndex(qint32 id, int& row) const;

    int TaskCount() const { return static_cast<int>(m_vecTasks.size()); }
    int RunningCount() const { return m_nRunning; }
    const ConversionTask* TaskAt(int row) const;

private:
    ConversionTask* Row(int row) const;
    void Launch(ConversionTask& task);
    void StartNextWaiting();
    void RequestStop(ConversionTask& task);
    void ReapEndedWorkers();
    void ReleaseWorker(ConversionWorker* worker, ConversionTask* task);

    std::deque<qint32> m_queWaiting;
    std::map<qint32, ConversionTask*> m_mapTasksById;
    std::vector<ConversionTask*> m_vecTasks;
    std::map<ConversionWorker*, ConversionTask*> m_mapRunningWorkers;
    int m_nRunning = 0;
    bool m_bOpenFolderWhenDone = false;
    bool m_bOverwriteExisting = false;
    QString m_strOutputFolder;
    qint32 m_nNextId = 0;
    QString m_strEnginePath = QLatin1String(kEngineRelativePath);
    TaskStatusSink* m_pSink = nullptr;
    FileBrowser* m_pFileBrowser = nullptr;
};

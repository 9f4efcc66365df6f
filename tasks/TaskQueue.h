#pragma once

#include "tasks/ConversionTask.h"
#include "tasks/EngineCommandLine.h"
#include "tasks/FileIdentity.h"

#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ConversionWorker;
class FileBrowser;
class StatusSinkGate;
class TaskStatusSink;

// Holds every conversion task, runs at most MaxRunning() of them at once (MAX_RUNNING_CONVERSIONS
// unless set) on worker threads and queues the rest. All operations run on one thread (the
// window's); workers reach it only through status reports, which that thread hands to OnTaskStatus.
// A row outside the list makes every row operation do nothing.
//
// Tasks are shared: the queue holds each one until it is removed, and a caller holding one
// from TaskAt keeps it alive a while longer. Workers never refer to a task; each owns a copy
// of what its run needs, so a removed task goes at once even while its engine is still being
// stopped. Workers reach the status sink only through a gate that Shutdown closes.
class TaskQueue {
public:
    static constexpr int MAX_RUNNING_CONVERSIONS = 10;
    static constexpr std::chrono::milliseconds kDefaultShutdownWait{7000};
    static constexpr int kShutdownGroupSize = 64;

    enum class StartResult { NotStarted, Queued, Launched, RestartQueued };
    // What CopyToTask takes from the record: the profile's fields, or the one field named.
    enum class CopyMode { ProfileFields, OneField };
    // Whether the row of a reported task may show the report's status text. Rows being
    // stopped or restarted keep what the window wrote.
    enum class RowUpdate { ShowReport, KeepRow };

    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Where workers report, running ones included; null posts nothing.
    void SetStatusSink(TaskStatusSink* sink);
    void SetFileBrowser(FileBrowser* browser) { m_fileBrowser = browser; }
    void SetEnginePath(const QString& path) { m_enginePath = path; }
    void SetOutputFolder(const QString& folder) { m_outputFolder = folder; }
    const QString& OutputFolder() const { return m_outputFolder; }
    // Whether a run replaces a file at its output name. Whatever is set, a run never replaces
    // the source of any task (or a file protected with ProtectFile), nor the output of another
    // task of this queue: its output takes the first free "name(n)" instead.
    void SetOverwriteExisting(bool on) { m_overwriteExisting = on; }
    // The same for one task, whatever the queue's setting.
    void SetReplaceExisting(int row, bool on);
    // A file that no output may replace, such as an input that is not a task of this queue.
    void ProtectFile(const QString& path);
    void SetOpenFolderWhenDone(bool on) { m_openFolderWhenDone = on; }
    // How many conversions run at once, 1 at least; the rest wait their turn.
    void SetMaxRunning(int count) { m_maxRunning = count < 1 ? 1 : count; }
    int MaxRunning() const { return m_maxRunning; }
    // How long Shutdown waits for each group of workers before it lets them go.
    void SetShutdownWait(std::chrono::milliseconds wait) { m_shutdownWait = wait; }

    // Appends a task; gives its row. Rows keep the order tasks were added in, so they are
    // ordered by id as well.
    int AddTask(const QString& sourcePath, const ConversionOptions& options,
                const QString& sourceLength = QString());
    StartResult Start(int row);
    // Ends a task that may be started as failed, with its reason, without running it; false
    // when the row cannot be started now.
    bool FailWithoutRun(int row, const TaskFailure& failure);
    // A completed task becomes one never run ("-"), its note dropped; false, changing nothing,
    // for a task in any other state.
    bool ForgetCompletion(int row);
    // The task's status after the request; none for a row outside the list.
    std::optional<TaskStatus> Stop(int row);
    // The task leaves the list at once; a run of it is asked to stop.
    void Remove(int row);
    RowUpdate OnTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure = {});
    // Stops every run and waits for the workers, each group of them for the shutdown wait.
    // A worker still running then is let go and kills its engine on its own. Afterwards no
    // report reaches the sink, so the sink may be destroyed.
    void Shutdown();

    std::optional<TaskStatus> GetStatus(int row) const;
    void CopyToTask(int row, const ConversionOptions& record, CopyMode mode, int field = 0);
    std::optional<ConversionOptions> GetTaskOptions(int row) const;
    void MergeInto(int row, ConversionOptions& record) const;
    std::optional<QString> GetProfileName(int row) const;
    bool HasId(qint32 id) const;
    // The row of a task; none once it is removed.
    std::optional<int> RowOf(qint32 id) const;

    int TaskCount() const { return static_cast<int>(m_tasks.size()); }
    int RunningCount() const { return m_running; }
    std::shared_ptr<const ConversionTask> TaskAt(int row) const;

private:
    ConversionTask* Row(int row) const;
    void Launch(ConversionTask& task);
    void StartNextWaiting();
    OutputNameRules NameRules(qint32 id) const;
    void ReapEndedWorkers();

    std::vector<std::shared_ptr<ConversionTask>> m_tasks;
    std::map<qint32, std::shared_ptr<ConversionTask>> m_tasksById;
    std::deque<qint32> m_waiting;
    std::vector<std::unique_ptr<ConversionWorker>> m_workers;
    int m_running = 0;
    int m_maxRunning = MAX_RUNNING_CONVERSIONS;
    qint32 m_nextId = 0;
    bool m_openFolderWhenDone = false;
    bool m_overwriteExisting = false;
    // The sources of every task added, and files protected by the caller.
    std::set<FileIdentity> m_protected;
    // Every output name a run of this queue was given, with the task it was given to.
    std::map<QString, qint32> m_claimedOutputs;
    QString m_outputFolder;
    QString m_enginePath = QLatin1String(kEngineRelativePath);
    std::chrono::milliseconds m_shutdownWait = kDefaultShutdownWait;
    TaskStatusSink* m_statusSink = nullptr;
    // Shared with every worker started since the last Shutdown.
    std::shared_ptr<StatusSinkGate> m_gate;
    FileBrowser* m_fileBrowser = nullptr;
};

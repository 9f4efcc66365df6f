#pragma once

#include "batch/ProbeBatch.h"
#include "batch/ProbeVerdict.h"
#include "tasks/BatchProgress.h"
#include "tasks/ConversionOptions.h"
#include "tasks/FailureReason.h"
#include "tasks/StatusEventPoster.h"
#include "tasks/TaskQueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One batch of conversions from inputs to results, the same for the window and the command
// line, which only present it: inputs go to the probe, accepted ones become tasks with their
// options, the output folder is checked (and cleared of what killed engines left) before
// anything starts, the tasks run on the task queue, the batch's progress and time left come
// from one estimate, and failures can be retried. Lives on one thread, whose event loop
// delivers the probes' and the workers' reports.
class BatchSession : public QObject {
    Q_OBJECT
public:
    explicit BatchSession(QObject* parent = nullptr);
    // Stops every run and probe; no engine outlives the session.
    ~BatchSession() override;

    void SetEnginePath(const QString& path);
    TaskQueue& Queue() { return m_queue; }
    const TaskQueue& Queue() const { return m_queue; }

    // Inputs. Probes the files in the background: each is judged in the order given
    // (InputJudged), then the batch ends (InputsJudged). False while an earlier batch is still
    // being probed.
    bool Probe(const QStringList& paths);
    // Ends the batch being probed at once: nothing more is judged.
    void CancelProbes();
    bool IsProbing() const;
    ProbeBatch& Probes() { return *m_probes; }

    // The options of the task an accepted input becomes: the template's (a profile's record
    // with the user's choices), the file's own name and length, and the whole file unless the
    // template gives a start time (StartTime) or a length (a Length above 0).
    static ConversionOptions OptionsForInput(const ConversionOptions& options,
                                             const ProbeVerdict& verdict, const QString& name);
    // Appends a task for an accepted input; gives its row. sourceLength is the length as the
    // probe printed it, for the task list to show.
    int AddTask(const QString& sourcePath, const ConversionOptions& options,
                const QString& sourceLength = QString());
    // Copies options into the rows' tasks, as TaskQueue::CopyToTask does. A completed row
    // whose options change becomes one never run ("-"): what it made is no longer what it
    // would make, so it converts again without the question asked of a repeat.
    void CopyToTasks(const std::vector<int>& rows, const ConversionOptions& record,
                     TaskQueue::CopyMode mode, int field = 0);
    // Gives a profile's fields (FillOptions) to the selected rows, or, with none selected, to
    // every row a user could still mean by it: not waiting or converting, which keep the
    // output they were started for, and not completed, whose result stands. Gives the rows
    // changed.
    std::vector<int> ApplyProfile(const std::vector<int>& selected,
                                  const ConversionOptions& profile);

    // Makes the absolute folder (and what is missing above it), and removes what engines
    // killed outright in earlier runs left hidden in it. False when it cannot be used: the
    // path is relative, a file holds its name, or it cannot be made.
    static bool PrepareOutputFolder(const QString& folder);
    // Whether PrepareOutputFolder could succeed, looked at without making anything: a batch
    // refused later, or with nothing to convert, leaves no new folder behind.
    static bool OutputFolderCouldBeMade(const QString& folder);
    // Why the folder cannot be used, in the system's words, looked at without making
    // anything; empty when nothing is known to stand in the way.
    static QString OutputFolderProblem(const QString& folder);
    // Prepares the folder and makes it where started tasks write; false, changing nothing,
    // when it cannot be used.
    bool UseOutputFolder(const QString& folder);

    // Starts rows, or queues them behind the running ones, and puts them into the batch. A row
    // whose start time lies at or past the end of its source fails at once with its reason:
    // no engine is started for an output that could hold nothing. Gives the rows that run or
    // wait.
    std::vector<int> Start(const std::vector<int>& rows);
    // Stops rows; they leave the batch.
    void Stop(const std::vector<int>& rows);
    // Removes rows (in any order); a run of theirs is asked to stop.
    void Remove(std::vector<int> rows);
    // Removes the rows that neither run nor wait for their turn; gives the others, which stay
    // (a user who picks rows to tidy the list does not mean to stop work in progress).
    std::vector<int> RemoveIdle(const std::vector<int>& rows);
    // Whether a row runs or waits for its turn (shown as "Converting" or "Waiting").
    bool IsBusy(int row) const;
    // The rows that run or wait: the work closing the program would end.
    int BusyCount() const;
    // Whether starting the row would make again what it made: it completed, and neither its
    // options (a change of which makes it "-") nor the output folder changed since.
    bool WouldRepeat(int row) const;
    // Whether any of the rows runs or waits, or would be made again: what a front end asks
    // or tells about before it acts on them.
    bool AnyBusy(const std::vector<int>& rows) const;
    bool AnyWouldRepeat(const std::vector<int>& rows) const;
    // Start, leaving out the rows that would be made again unless the user chose to repeat them.
    std::vector<int> Start(std::vector<int> rows, bool repeat);
    // Starts the failed rows of the batch that ended again, each with its own options; gives
    // the rows started. Nothing while a batch runs.
    std::vector<int> RetryFailed();
    // Stops every run and probe at once and drops every task.
    void Shutdown();
    int TaskCount() const { return m_queue.TaskCount(); }

    // Feeds the converted audio to the estimate; the front end calls it about once a second
    // while a batch runs.
    void Tick();
    BatchProgress::Summary Progress() const { return m_batch.Get(); }
    bool BatchRunning() const { return m_batch.Running(); }
    bool HasBatch() const { return !m_batch.Empty(); }

    // The words of a start refused before any engine ran.
    static QString StartPastEndText();

signals:
    void InputJudged(int index, const QString& path, const ProbeVerdict& verdict);
    // The files of the batch that were refused, in the given order, each with its reason.
    void InputsJudged(const QList<ProbeBatch::Rejection>& refused, bool cancelled);
    // A task's new status for its row to show: a worker's report, or a start refused at once.
    // Reports of rows being stopped or restarted are not passed on: those rows keep the
    // status the session gave them.
    void TaskReported(int row, qint32 id, quint32 packed, const TaskFailure& failure);
    // The batch's counts or its running state changed (not sent for mere progress).
    void BatchChanged();

    // The rows as a table sees them. Rows first..last are about to come or to go, and then
    // have; nothing else changes the rows in between, so a table over the tasks can follow.
    void TasksAboutToBeAdded(int first, int last);
    void TasksAdded();
    void TasksAboutToBeRemoved(int first, int last);
    void TasksRemoved();
    // What rows first..last show may have changed: their status, progress or options.
    void TasksChanged(int first, int last);

protected:
    bool event(QEvent* event) override;

private:
    void OnStatus(qint32 id, quint32 packed, const TaskFailure& failure);
    // Starts one row; true when it runs or waits. A start refused at once adds the task's id
    // to refused, for the batch to count. Sends no BatchChanged.
    bool StartRow(int row, std::vector<qint32>& refused);
    double Now() const;
    void JoinBatch(int row);
    void LeaveBatch(int row);
    void EmitChanged(int row) { emit TasksChanged(row, row); }

    TaskQueue m_queue;
    StatusEventPoster m_poster{this};
    ProbeBatch* m_probes = nullptr;
    BatchProgress m_batch;
    QElapsedTimer m_clock;
};

/*
 * Runs a batch session: inputs are judged by a ProbeBatch, accepted ones live as tasks in a
 * TaskQueue, and a BatchProgress tracks the runs that join, leave and report. Worker reports come
 * back as TaskStatusEvents handled in event() on this object's thread. Each change of rows is
 * bracketed by a TasksAboutTo…/Tasks… signal pair so a table model can follow. BatchChanged is
 * sent once per action rather than once per row. Rows join the batch before refusals are counted,
 * and leave it before the queue stops or removes them.
 */
#include "batch/BatchSession.h"

#include "tasks/EngineCommandLine.h"
#include "tasks/OutputPaths.h"
#include "tasks/TaskStatusEvent.h"
#include "tempoutputs/TempOutputFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

BatchSession::BatchSession(QObject* parent)
    : QObject(parent), m_probes(new ProbeBatch(QLatin1String(kEngineRelativePath), this)) {
    // The queue hands statuses to m_poster, which is built on this session, so they reach event()
    // here.
    m_queue.SetStatusSink(&m_poster);
    m_clock.start();
    connect(m_probes, &ProbeBatch::FileProbed, this, &BatchSession::InputJudged);
    // Finished's path list is ignored; the refusals are read from the probe batch itself.
    connect(m_probes, &ProbeBatch::Finished, this, [this](const QStringList&, bool cancelled) {
        emit InputsJudged(m_probes->Rejections(), cancelled);
    });
}

BatchSession::~BatchSession() {
    Shutdown();
}

void BatchSession::SetEnginePath(const QString& path) {
    m_queue.SetEnginePath(path);
    m_probes->SetEnginePath(path);
}

bool BatchSession::Probe(const QStringList& paths) {
    return m_probes->Start(paths);
}

void BatchSession::CancelProbes() {
    m_probes->Cancel();
}

bool BatchSession::IsProbing() const {
    return m_probes->IsRunning();
}

ConversionOptions BatchSession::OptionsForInput(const ConversionOptions& options,
                                                const ProbeVerdict& verdict, const QString& name) {
    ConversionOptions record = options;
    record.Name = name;
    record.Duration = verdict.seconds;
    // A Length of zero or less means the whole file and becomes the probed seconds. Duration
    // always holds the file's full length.
    if (record.Length <= 0) {
        record.Length = verdict.seconds;
    }
    return record;
}

int BatchSession::AddTask(const QString& sourcePath, const ConversionOptions& options,
                          const QString& sourceLength) {
    // The new row is the current count, announced before the queue grows. With 4 tasks, for
    // example, rows 4..4 are announced.
    const int row = m_queue.TaskCount();
    emit TasksAboutToBeAdded(row, row);
    m_queue.AddTask(sourcePath, options, sourceLength);
    emit TasksAdded();
    return row;
}

void BatchSession::CopyToTasks(const std::vector<int>& rows, const ConversionOptions& record,
                               TaskQueue::CopyMode mode, int field) {
    for (const int row : rows) {
        // Comparing options before and after means only a real change forgets a completion.
        // Copying identical values leaves a completed row completed.
        const std::optional<ConversionOptions> before = m_queue.GetTaskOptions(row);
        m_queue.CopyToTask(row, record, mode, field);
        if (before != m_queue.GetTaskOptions(row)) {
            m_queue.ForgetCompletion(row);
        }
        EmitChanged(row);
    }
}

std::vector<int> BatchSession::ApplyProfile(const std::vector<int>& selected,
                                            const ConversionOptions& profile) {
    std::vector<int> rows = selected;
    if (rows.empty()) {
        for (int row = 0; row < m_queue.TaskCount(); ++row) {
            // A row the queue no longer knows reads as Removed and falls to default, so it is not
            // picked.
            switch (m_queue.GetStatus(row).value_or(TaskStatus::Removed)) {
            case TaskStatus::None:
            case TaskStatus::Stopping:
            case TaskStatus::Stopped:
            case TaskStatus::Failed:
                rows.push_back(row);
                break;
            default:
                break;
            }
        }
    }
    CopyToTasks(rows, profile, TaskQueue::CopyMode::ProfileFields);
    return rows;
}

bool BatchSession::PrepareOutputFolder(const QString& folder) {
    if (!ValidateOutputFolder(folder)) {
        return false;
    }
    // Temporary outputs of engines killed outright in an earlier run would otherwise stay
    // hidden in the folder for good.
    SweepOrphanedTempOutputs(QFile::encodeName(folder).toStdString());
    return true;
}

QString BatchSession::OutputFolderProblem(const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("it is not an absolute path");
    }
    // One trailing slash is dropped, but not from "/", so QFileInfo names the folder itself. The
    // loop then climbs to the nearest level that exists. For "/data/new/out/" where only "/data"
    // exists, "/data" is checked.
    QFileInfo level(folder.endsWith(QLatin1Char('/')) && folder.size() > 1 ? folder.chopped(1)
                                                                           : folder);
    while (!level.exists() && !level.isRoot()) {
        level.setFile(level.absolutePath());
    }
    const QString shown = level.absoluteFilePath();
    if (!level.isDir()) {
        return QStringLiteral("%1 is a file, not a folder").arg(shown);
    }
    // The first level that exists must let the user make (or write) what lies below it.
    if (::access(QFile::encodeName(shown).constData(), W_OK | X_OK) != 0) {
        // errno is read right after access fails, so strerror describes that call.
        return QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

bool BatchSession::OutputFolderCouldBeMade(const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // Unlike OutputFolderProblem, no trailing slash is cut and no permission is checked; only
    // whether the nearest existing level is a folder.
    QFileInfo level(folder);
    while (!level.exists() && !level.isRoot()) {
        level.setFile(level.absolutePath());
    }
    return level.isDir();
}

bool BatchSession::UseOutputFolder(const QString& folder) {
    if (!PrepareOutputFolder(folder)) {
        return false;
    }
    // Storing one form with a trailing slash keeps "/out" and "/out/" from looking like different
    // folders in WouldRepeat's comparison.
    m_queue.SetOutputFolder(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    return true;
}

QString BatchSession::StartPastEndText() {
    return QStringLiteral("the start time lies past the end of the file");
}

std::vector<int> BatchSession::Start(const std::vector<int>& rows) {
    std::vector<int> started;
    std::vector<qint32> refused;
    for (const int row : rows) {
        if (StartRow(row, refused)) {
            started.push_back(row);
        }
    }
    // Counted only once every row has joined: a batch whose first rows are refused at once
    // would otherwise have ended before the rest joined, and a new one would forget them.
    for (const qint32 id : refused) {
        m_batch.OnStatus(id, PackStatus(TaskStatus::Failed), Now());
    }
    // Once for the lot: a front end redraws its batch summary from it.
    emit BatchChanged();
    return started;
}

bool BatchSession::StartRow(int row, std::vector<qint32>& refused) {
    const std::shared_ptr<const ConversionTask> task = m_queue.TaskAt(row);
    if (!task) {
        return false;
    }
    // A start past the end never reaches the queue's Start. The row joins the batch and is
    // reported only when FailWithoutRun accepts the failure.
    if (StartsPastEnd(*task)) {
        const TaskFailure failure(FailureReason::StartPastEnd, StartPastEndText());
        if (m_queue.FailWithoutRun(row, failure)) {
            JoinBatch(row);
            refused.push_back(task->Id);
            EmitChanged(row);
            emit TaskReported(row, task->Id, PackStatus(TaskStatus::Failed), failure);
        }
        return false;
    }
    const TaskQueue::StartResult result = m_queue.Start(row);
    if (result == TaskQueue::StartResult::NotStarted) {
        return false;
    }
    JoinBatch(row);
    EmitChanged(row);
    // A launched row gets its status from its run's reports. Any other accepted start is reported
    // as Waiting here.
    if (result != TaskQueue::StartResult::Launched) {
        emit TaskReported(row, task->Id, PackStatus(TaskStatus::Waiting), {});
    }
    return true;
}

void BatchSession::Stop(const std::vector<int>& rows) {
    for (const int row : rows) {
        // The row leaves the batch before the queue stops it, so the batch no longer counts on its
        // progress.
        LeaveBatch(row);
        const std::optional<TaskStatus> result = m_queue.Stop(row);
        EmitChanged(row);
        // A stopping run shows "Stopped" at once; its last report leaves the row alone.
        if (result == TaskStatus::Stopped || result == TaskStatus::Stopping) {
            emit TaskReported(row, m_queue.TaskAt(row)->Id, PackStatus(TaskStatus::Stopped), {});
        }
    }
    emit BatchChanged();
}

void BatchSession::Remove(std::vector<int> rows) {
    // From the last row: the same rows go, without shifting the rest each time.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) { return row < 0 || row >= m_queue.TaskCount(); });
    // Adjacent rows go in one step, so a table over the tasks moves the rest once per run.
    for (size_t begin = 0; begin < rows.size();) {
        size_t end = begin + 1;
        // Rows one apart form a run. For example, 7,6,5,2 gives runs 7..5 and 2..2, announced as
        // (5,7) and then (2,2). Going from the highest row keeps the lower indices valid.
        while (end < rows.size() && rows[end] == rows[end - 1] - 1) {
            ++end;
        }
        const int last = rows[begin];
        const int first = rows[end - 1];
        emit TasksAboutToBeRemoved(first, last);
        // Within a run, rows go from last to first so that each index still names a row that was
        // announced.
        for (int row = last; row >= first; --row) {
            LeaveBatch(row);
            m_queue.Remove(row);
        }
        emit TasksRemoved();
        begin = end;
    }
    emit BatchChanged();
}

bool BatchSession::IsBusy(int row) const {
    switch (m_queue.GetStatus(row).value_or(TaskStatus::Removed)) {
    case TaskStatus::Waiting:
    case TaskStatus::Converting:
    case TaskStatus::RestartPending:
        return true;
    default:
        return false;
    }
}

bool BatchSession::WouldRepeat(int row) const {
    const std::shared_ptr<const ConversionTask> task = m_queue.TaskAt(row);
    return task && task->Status == TaskStatus::Completed &&
           task->OutputFolder == m_queue.OutputFolder();
}

bool BatchSession::AnyBusy(const std::vector<int>& rows) const {
    return std::any_of(rows.begin(), rows.end(), [this](int row) { return IsBusy(row); });
}

bool BatchSession::AnyWouldRepeat(const std::vector<int>& rows) const {
    return std::any_of(rows.begin(), rows.end(), [this](int row) { return WouldRepeat(row); });
}

std::vector<int> BatchSession::Start(std::vector<int> rows, bool repeat) {
    if (!repeat) {
        std::erase_if(rows, [this](int row) { return WouldRepeat(row); });
    }
    return Start(rows);
}

int BatchSession::BusyCount() const {
    int count = 0;
    for (int row = 0; row < m_queue.TaskCount(); ++row) {
        count += IsBusy(row) ? 1 : 0;
    }
    return count;
}

std::vector<int> BatchSession::RemoveIdle(const std::vector<int>& rows) {
    std::vector<int> idle;
    std::vector<int> busy;
    for (const int row : rows) {
        (IsBusy(row) ? busy : idle).push_back(row);
    }
    Remove(std::move(idle));
    return busy;
}

std::vector<int> BatchSession::RetryFailed() {
    // Retrying waits until the batch has ended. A failed id is restarted only while its row still
    // exists and is still Failed, so a row restarted by hand in between is left alone.
    if (m_batch.Running()) {
        return {};
    }
    std::vector<int> rows;
    for (const qint32 id : m_batch.FailedIds()) {
        const std::optional<int> row = m_queue.RowOf(id);
        if (row && m_queue.GetStatus(*row) == TaskStatus::Failed) {
            rows.push_back(*row);
        }
    }
    return Start(rows);
}

void BatchSession::Shutdown() {
    CancelProbes();
    // The count is taken before the queue shuts down, so the removal announces rows that still
    // exist.
    const int count = m_queue.TaskCount();
    if (count > 0) {
        emit TasksAboutToBeRemoved(0, count - 1);
    }
    m_queue.Shutdown();
    if (count > 0) {
        emit TasksRemoved();
    }
}

void BatchSession::Tick() {
    m_batch.Tick(Now());
}

double BatchSession::Now() const {
    // Seconds since the session was built, in millisecond steps.
    return static_cast<double>(m_clock.elapsed()) / 1000.0;
}

void BatchSession::JoinBatch(int row) {
    if (const std::shared_ptr<const ConversionTask> task = m_queue.TaskAt(row)) {
        // A queued row's command line is not built yet: its length comes from its options,
        // in the same seconds its progress will be counted in.
        const double length = RunLength(*task);
        // RunLength is used only when it is positive; otherwise the task's own Length stands in.
        m_batch.Add(task->Id, length > 0 ? length : task->Length, Now());
    }
}

void BatchSession::LeaveBatch(int row) {
    if (const std::shared_ptr<const ConversionTask> task = m_queue.TaskAt(row)) {
        m_batch.Remove(task->Id, Now());
    }
}

bool BatchSession::event(QEvent* event) {
    if (event->type() == TaskStatusEvent::kType) {
        const auto* status = static_cast<TaskStatusEvent*>(event);
        OnStatus(status->Id(), status->Packed(), status->Failure());
        return true;
    }
    return QObject::event(event);
}

void BatchSession::OnStatus(qint32 id, quint32 packed, const TaskFailure& failure) {
    // Any status other than Converting counts as the end of a run.
    const bool final = StatusCode(packed) != TaskStatus::Converting;
    const TaskQueue::RowUpdate update = m_queue.OnTaskStatus(id, packed, failure);
    const std::optional<int> row = m_queue.RowOf(id);
    // At a run's end every row is announced as changed, not just this one. When no row is left for
    // the id, only the signals below are sent.
    if (final && m_queue.TaskCount() > 0) {
        // The end of a run lets a waiting one start, whichever row it is.
        emit TasksChanged(0, m_queue.TaskCount() - 1);
    } else if (row) {
        EmitChanged(*row);
    }
    // Only reports the queue marks ShowReport reach the batch estimate and the front end.
    if (update == TaskQueue::RowUpdate::ShowReport) {
        // Reports of rows being stopped or restarted are no news for the batch either.
        m_batch.OnStatus(id, packed, Now());
        if (row) {
            emit TaskReported(*row, id, packed, failure);
        }
    }
    // The end of a run being stopped changes no row, but what may be started or edited.
    if (final) {
        emit BatchChanged();
    }
}

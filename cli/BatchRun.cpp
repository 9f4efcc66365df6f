#include "cli/BatchRun.h"

#include "batch/BatchSession.h"
#include "tasks/EngineCommandLine.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr int kRedrawIntervalMs = 250;

// The engine's own words where it gave any (never anything the input controls); else how the
// run ended.
QString FailureText(const TaskFailure& failure) {
    if (!failure.Detail.isEmpty()) {
        return failure.Detail;
    }
    switch (failure.Reason) {
    case FailureReason::EngineCrashed:
        return QStringLiteral("the engine crashed");
    case FailureReason::EngineMissing:
        return QStringLiteral("the engine could not be started");
    case FailureReason::Stopped:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("the engine could not convert the file");
    }
}

} // namespace

BatchRun::BatchRun(BatchSession& session, BatchReporter& reporter)
    : m_session(session), m_reporter(reporter) {
    m_progressTimer.setInterval(kRedrawIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &BatchRun::ReportProgress);
    connect(&m_session, &BatchSession::TaskReported, this, &BatchRun::OnReported);
}

BatchOutcome BatchRun::Run(const std::vector<BatchJob>& jobs) {
    m_jobs = &jobs;
    m_startedAt.assign(jobs.size(), 0);
    m_clock.start();
    std::vector<int> rows;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int row = m_session.AddTask(jobs[i].source, jobs[i].options);
        m_session.Queue().SetReplaceExisting(row, jobs[i].replace);
        m_jobOfTask[m_session.Queue().TaskAt(row)->Id] = i;
        rows.push_back(row);
    }
    // Longest first: with several runs at once, a long file started last would leave the
    // other cores idle while it alone finishes. Outputs were named in the inputs' order
    // before this, so the order of running changes no name.
    std::stable_sort(rows.begin(), rows.end(), [&jobs](int a, int b) {
        return RunLength(jobs[a].options) > RunLength(jobs[b].options);
    });
    m_session.Start(rows);
    // A batch whose every row was refused at its start has already ended.
    if (m_finished < static_cast<int>(jobs.size()) && !m_outcome.interrupted) {
        m_progressTimer.start();
        ReportProgress();
        m_loop.exec();
        m_progressTimer.stop();
    }
    m_jobs = nullptr;
    return m_outcome;
}

void BatchRun::Interrupt() {
    if (m_outcome.interrupted) {
        return;
    }
    m_outcome.interrupted = true;
    // Every run is told to stop before any is waited for, so all engines end together.
    m_session.Shutdown();
    m_loop.quit();
}

void BatchRun::OnReported(int row, qint32 id, quint32 packed, const TaskFailure& failure) {
    if (!m_jobs || m_outcome.interrupted) {
        return;
    }
    const auto found = m_jobOfTask.find(id);
    if (found == m_jobOfTask.end()) {
        return;
    }
    const size_t index = found->second;
    const BatchJob& job = (*m_jobs)[index];
    const TaskStatus code = StatusCode(packed);
    if (code == TaskStatus::Converting) {
        if (m_startedAt[index] == 0) {
            m_startedAt[index] = std::max<qint64>(1, m_clock.elapsed());
        }
        return;
    }
    if (code != TaskStatus::Completed && code != TaskStatus::Failed) {
        return;
    }
    const std::shared_ptr<const ConversionTask> task = m_session.Queue().TaskAt(row);
    // A row refused at its start has no output path yet: it is named as planned.
    const QString output =
        task && !task->OutputPath.isEmpty()
            ? task->OutputPath
            : m_session.Queue().OutputFolder() + job.options.Name + job.options.Type;
    const double started = m_startedAt[index] > 0 ? m_startedAt[index] : m_clock.elapsed();
    const double elapsed = (m_clock.elapsed() - started) / 1000.0;
    ++m_finished;
    if (code == TaskStatus::Completed) {
        ++m_outcome.converted;
        m_reporter.Done(job.source, output, RunLength(job.options), elapsed, failure.BelowTargetLu);
    } else {
        ++m_outcome.failed;
        m_reporter.Failed(job.source, output, failure.Reason, FailureText(failure));
    }
    if (m_finished == static_cast<int>(m_jobs->size())) {
        m_loop.quit();
    }
}

void BatchRun::ReportProgress() {
    if (!m_jobs) {
        return;
    }
    m_session.Tick();
    const BatchProgress::Summary summary = m_session.Progress();
    const double wall = m_clock.elapsed() / 1000.0;
    BatchReporter::Progress progress;
    progress.total = static_cast<int>(m_jobs->size());
    progress.finished = m_finished;
    progress.failed = m_outcome.failed;
    progress.percent = 100.0 * summary.fraction;
    if (wall > 1 && summary.doneAudio > 0) {
        progress.speed = summary.doneAudio / wall;
    }
    if (summary.secondsLeft) {
        progress.secondsLeft = *summary.secondsLeft;
    }
    m_reporter.ShowProgress(progress);
}

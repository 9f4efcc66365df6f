#include "BatchRun.h"

#include "TaskStatusEvent.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr int kRedrawIntervalMs = 250;
}

BatchRun::BatchRun(Settings settings, BatchReporter& reporter)
    : m_settings(std::move(settings)), m_reporter(reporter) {
    m_queue.SetStatusSink(&m_poster);
    m_queue.SetEnginePath(m_settings.enginePath);
    m_queue.SetOutputFolder(m_settings.outputFolder);
    m_queue.SetOverwriteExisting(m_settings.overwrite);
    m_queue.SetMaxRunning(m_settings.maxRunning);
    m_progressTimer.setInterval(kRedrawIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &BatchRun::ReportProgress);
}

BatchRun::~BatchRun() {
    m_queue.Shutdown();
}

BatchOutcome BatchRun::Run(const std::vector<BatchJob>& jobs) {
    m_jobs = &jobs;
    m_percent.assign(jobs.size(), 0);
    m_startedAt.assign(jobs.size(), 0);
    m_clock.start();
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int row = static_cast<int>(i);
        m_queue.AddTask(jobs[i].source, jobs[i].options, row);
        m_jobOfTask[m_queue.TaskAt(row)->Id] = i;
        m_totalSeconds += jobs[i].seconds;
    }
    // Longest first: with several runs at once, a long file started last would leave the
    // other cores idle while it alone finishes. Outputs were named in the inputs' order
    // before this, so the order of running changes no name.
    std::vector<int> order(jobs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&jobs](int a, int b) { return jobs[a].seconds > jobs[b].seconds; });
    for (const int row : order) {
        m_queue.Start(row);
    }
    if (!jobs.empty() && !m_outcome.interrupted) {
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
    m_queue.Shutdown();
    m_loop.quit();
}

bool BatchRun::event(QEvent* event) {
    if (event->type() == TaskStatusEvent::kType) {
        const auto* status = static_cast<TaskStatusEvent*>(event);
        OnStatus(status->Id(), status->Packed(), status->Failure());
        return true;
    }
    return QObject::event(event);
}

namespace {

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

void BatchRun::OnStatus(qint32 id, quint32 packed, const TaskFailure& failure) {
    if (!m_jobs || m_outcome.interrupted) {
        return;
    }
    m_queue.OnTaskStatus(id, packed, failure);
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
        m_percent[index] = StatusPercent(packed);
        return;
    }
    const std::shared_ptr<const ConversionTask> task = m_queue.TaskAt(static_cast<int>(index));
    const QString output = task ? task->OutputPath : QString();
    const double elapsed = (m_clock.elapsed() - m_startedAt[index]) / 1000.0;
    ++m_finished;
    m_finishedSeconds += job.seconds;
    m_percent[index] = 0;
    if (code == TaskStatus::Completed) {
        ++m_outcome.converted;
        m_reporter.Done(job.source, output, job.seconds, elapsed, failure.BelowTargetLu);
    } else {
        ++m_outcome.failed;
        m_reporter.Failed(job.source, output, FailureText(failure));
    }
    if (m_finished == static_cast<int>(m_jobs->size())) {
        m_loop.quit();
    }
}

void BatchRun::ReportProgress() {
    if (!m_jobs) {
        return;
    }
    double produced = m_finishedSeconds;
    for (size_t i = 0; i < m_jobs->size(); ++i) {
        produced += (*m_jobs)[i].seconds * m_percent[i] / 100.0;
    }
    const double wall = m_clock.elapsed() / 1000.0;
    BatchReporter::Progress progress;
    progress.total = static_cast<int>(m_jobs->size());
    progress.finished = m_finished;
    progress.failed = m_outcome.failed;
    if (m_totalSeconds > 0) {
        progress.percent = 100.0 * produced / m_totalSeconds;
    } else if (!m_jobs->empty()) {
        progress.percent = 100.0 * m_finished / static_cast<double>(m_jobs->size());
    }
    if (wall > 1 && produced > 0) {
        progress.speed = produced / wall;
        progress.secondsLeft = (m_totalSeconds - produced) / progress.speed;
    }
    m_reporter.ShowProgress(progress);
}

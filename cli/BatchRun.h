#pragma once

#include "cli/BatchReporter.h"
#include "tasks/ConversionOptions.h"
#include "tasks/FailureReason.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <map>
#include <vector>

class BatchSession;

// One conversion of the batch.
struct BatchJob {
    QString source;
    ConversionOptions options;
    // Whether the run replaces the file its plan found at its output name.
    bool replace = false;
};

struct BatchOutcome {
    int converted = 0;
    int failed = 0;
    bool interrupted = false;
};

// Runs a planned batch on the batch session, longest first, and tells the reporter as files
// finish and, a few times a second, how far the batch is. Interrupt (a stop signal) stops every
// engine at once; the engines remove their temporary files and the queue the names it
// reserved, so nothing half-written is left.
class BatchRun : public QObject {
    Q_OBJECT
public:
    BatchRun(BatchSession& session, BatchReporter& reporter);

    // Runs until every job has ended or Interrupt is called.
    BatchOutcome Run(const std::vector<BatchJob>& jobs);
    void Interrupt();

private:
    void OnReported(int row, qint32 id, quint32 packed, const TaskFailure& failure);
    void ReportProgress();

    BatchSession& m_session;
    BatchReporter& m_reporter;
    QEventLoop m_loop;
    QTimer m_progressTimer;
    QElapsedTimer m_clock;
    const std::vector<BatchJob>* m_jobs = nullptr;
    // By task id: the job's index; by job: when it started converting.
    std::map<qint32, size_t> m_jobOfTask;
    std::vector<qint64> m_startedAt;
    int m_finished = 0;
    BatchOutcome m_outcome;
};

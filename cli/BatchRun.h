#pragma once

#include "FailureReason.h"

#include "BatchReporter.h"
#include "ConversionOptions.h"
#include "StatusEventPoster.h"
#include "TaskQueue.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <map>
#include <vector>

// One conversion of the batch.
struct BatchJob {
    QString source;
    ConversionOptions options;
    // Seconds of audio the conversion produces; 0 when unknown.
    double seconds = 0;
};

struct BatchOutcome {
    int converted = 0;
    int failed = 0;
    bool interrupted = false;
};

// Runs a batch through the task queue the window uses, at most maxRunning at once, and tells
// the reporter as files finish. Interrupt (a stop signal) stops every engine at once; the
// engines remove their temporary files and the queue the names it reserved, so nothing
// half-written is left.
class BatchRun : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString enginePath;
        // Absolute, ending in "/"; task names may hold subfolders below it.
        QString outputFolder;
        bool overwrite = false;
        int maxRunning = 1;
    };

    BatchRun(Settings settings, BatchReporter& reporter);
    ~BatchRun() override;

    // Runs until every job has ended or Interrupt is called.
    BatchOutcome Run(const std::vector<BatchJob>& jobs);
    void Interrupt();

protected:
    bool event(QEvent* event) override;

private:
    void OnStatus(qint32 id, quint32 packed, const TaskFailure& failure);
    void ReportProgress();

    const Settings m_settings;
    BatchReporter& m_reporter;
    StatusEventPoster m_poster{this};
    TaskQueue m_queue;
    QEventLoop m_loop;
    QTimer m_progressTimer;
    QElapsedTimer m_clock;
    const std::vector<BatchJob>* m_jobs = nullptr;
    // By task id: the job's index, its last percentage and when it started.
    std::map<qint32, size_t> m_jobOfTask;
    std::vector<int> m_percent;
    std::vector<qint64> m_startedAt;
    double m_totalSeconds = 0;
    double m_finishedSeconds = 0;
    int m_finished = 0;
    BatchOutcome m_outcome;
};

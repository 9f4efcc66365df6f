#pragma once

#include "batch/ProbeVerdict.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ProbePool;

// Probes a list of files in the background with one or two long-lived probe engines, kept
// for the whole batch, and reports each result on the owner's thread in the order the files
// were given, so that rows can be appended as results arrive without the window ever waiting
// on an engine. A file that crashes or hangs an engine costs only that file.
class ProbeBatch : public QObject {
    Q_OBJECT
public:
    explicit ProbeBatch(const QString& enginePath, QObject* parent = nullptr);
    // Abandons what runs and ends the engines; nothing is reported after.
    ~ProbeBatch() override;

    // One engine on a single core, two otherwise: a probe keeps its core busy, and the
    // window's thread needs a share of the processor too.
    static int DefaultConcurrency();
    // The engine the next batch uses.
    void SetEnginePath(const QString& path) { m_enginePath = path; }
    // How many engines the next batch uses.
    void SetConcurrency(int engines);
    // How long one file may take before it is rejected and its engine replaced.
    void SetTimeout(std::chrono::milliseconds perFile);
    // Whether the engines yield the processor to the window (the default); a run without a
    // window has nothing to yield to.
    void SetLowerPriority(bool lower) { m_lowerPriority = lower; }

    // Starts probing; false while an earlier batch is still running.
    bool Start(const QStringList& paths);
    // Ends the batch at once: nothing further is reported but Finished.
    void Cancel();
    bool IsRunning() const { return m_running; }
    int Count() const { return static_cast<int>(m_results.size()); }
    int Reported() const { return m_next; }

    struct Rejection {
        QString path;
        FailureReason reason = FailureReason::None;
        // Why the file was not taken, in English words that hold nothing the file controls.
        QString detail;
    };
    // The files of this batch rejected so far, in the given order, each with its reason: the
    // same files as the list Finished gives. Valid until the next Start.
    const QList<Rejection>& Rejections() const { return m_rejections; }

signals:
    // One per file, in the given order.
    void FileProbed(int index, const QString& path, const ProbeVerdict& verdict);
    // After the last FileProbed, or at once on Cancel; rejected in the given order.
    void Finished(const QStringList& rejected, bool cancelled);

private:
    void Drain(quint64 generation);
    void ScheduleDrain();
    void ReportReady();
    void EndPool();

    QString m_enginePath;
    int m_engines;
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<ProbePool> m_pool;
    QStringList m_paths;
    QStringList m_rejected;
    QList<Rejection> m_rejections;
    std::vector<std::optional<ProbeVerdict>> m_results;
    // Drains of an ended batch may still be queued; they carry an older generation.
    quint64 m_generation = 0;
    int m_next = 0;
    bool m_running = false;
    bool m_lowerPriority = true;
};

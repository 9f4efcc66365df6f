#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Probes a list of files with the engine in the background, a few at a time, and reports
// each result on the owner's thread in the order the files were given, so that rows can be
// appended as results arrive without the window ever waiting on an engine.
class ProbeBatch : public QObject {
    Q_OBJECT
public:
    explicit ProbeBatch(const QString& enginePath, QObject* parent = nullptr);
    // Drops what has not started and waits for the probes that run; nothing is reported after.
    ~ProbeBatch() override;

    // As many probes as there are cores, and at least two: each probe mostly waits on its
    // own engine process.
    static int DefaultConcurrency();
    void SetConcurrency(int probes);

    // Starts probing; false while an earlier batch is still running.
    bool Start(const QStringList& paths);
    // Ends the batch at once: nothing further is reported but Finished.
    void Cancel();
    bool IsRunning() const { return m_bRunning; }
    int Count() const { return static_cast<int>(m_vecResults.size()); }
    int Reported() const { return m_nNext; }

signals:
    // One per file, in the given order; durationText is the engine's text when accepted.
    void FileProbed(int index, const QString& path, bool accepted, const QString& durationText);
    // After the last FileProbed, or at once on Cancel; rejected in the given order.
    void Finished(const QStringList& rejected, bool cancelled);

private:
    struct Result {
        bool accepted = false;
        QString durationText;
    };
    void OnProbed(quint64 generation, int index, bool accepted, const QString& durationText);
    void ReportReady();

    QString m_strEnginePath;
    QThreadPool m_pool;
    QStringList m_listPaths;
    QStringList m_listRejected;
    std::vector<std::optional<Result>> m_vecResults;
    // Set by Cancel; read by probes not yet begun so that they skip the engine.
    std::shared_ptr<std::atomic<bool>> m_pCancelled;
    // Results of a cancelled batch may still arrive; they carry an older generation.
    quint64 m_nGeneration = 0;
    int m_nNext = 0;
    bool m_bRunning = false;
};

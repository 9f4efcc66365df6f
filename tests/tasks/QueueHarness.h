#pragma once

#include "tasks/FileBrowser.h"
#include "tasks/TaskQueue.h"
#include "tests/common/QueuePrinters.h"
#include "tests/common/RecordingSink.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <sys/types.h>
#include <vector>

class RecordingBrowser : public FileBrowser {
public:
    void ShowFile(const QString& path) override { shown << path; }
    QStringList shown;
};

// A task queue that runs the scripted fake engine, with its reports delivered on demand the
// way the main window delivers them.
class QueueHarness {
public:
    struct Delivered {
        qint32 id;
        quint32 packed;
        TaskQueue::RowUpdate result;
        TaskFailure failure;
    };

    QueueHarness();
    ~QueueHarness();

    // Adds a task whose engine plays the given script; returns its row.
    int AddScripted(const QStringList& script, const QString& name = QString());
    // Delivers reports to the queue until done() holds or the time-out passes.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000);
    bool PumpUntilFinal(qint32 id, int timeoutMs = 15000);
    qint32 IdOf(int row) const { return queue.TaskAt(row)->Id; }
    QString PidFile(int n) const;

    QTemporaryDir dir;
    RecordingSink sink;
    RecordingBrowser browser;
    TaskQueue queue;
    std::vector<Delivered> delivered;

private:
    int m_nScripts = 0;
};

// Writes a script for the fake engine, one command a line.
void WriteScript(const QString& path, const QStringList& script);
// A sleeping engine that records its process id.
QStringList SleeperScript(const QString& pidFile = QString());
bool ProcessAlive(pid_t pid);
// The process id a script with "pidfile" wrote, once it is there; -1 after the time-out.
pid_t WaitForPid(const QString& pidFile, int timeoutMs = 10000);

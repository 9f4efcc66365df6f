#include "ProbeBatch.h"

#include "ProbeMedia.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace {
// Probes are background work: on a machine with few cores they must not take the processor
// from the window's thread. On Linux the nice value belongs to the thread, and the engine
// started from it inherits it.
constexpr int kProbeNice = 10;

void LowerThisThreadsPriority() {
    ::setpriority(PRIO_PROCESS, 0, kProbeNice);
}
} // namespace

ProbeBatch::ProbeBatch(const QString& enginePath, QObject* parent)
    : QObject(parent), m_strEnginePath(enginePath) {
    m_pool.setMaxThreadCount(DefaultConcurrency());
}

ProbeBatch::~ProbeBatch() {
    if (m_pCancelled) {
        m_pCancelled->store(true);
    }
    m_pool.clear();
    m_pool.waitForDone();
}

int ProbeBatch::DefaultConcurrency() {
    return std::max(2, QThread::idealThreadCount());
}

void ProbeBatch::SetConcurrency(int probes) {
    m_pool.setMaxThreadCount(std::max(1, probes));
}

bool ProbeBatch::Start(const QStringList& paths) {
    if (m_bRunning) {
        return false;
    }
    ++m_nGeneration;
    m_listPaths = paths;
    m_listRejected.clear();
    m_vecResults.assign(static_cast<size_t>(paths.size()), std::nullopt);
    m_nNext = 0;
    m_bRunning = true;
    m_pCancelled = std::make_shared<std::atomic<bool>>(false);
    if (paths.isEmpty()) {
        // Reported from the event loop, like every other end, so callers see one order.
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_nGeneration] {
                if (generation == m_nGeneration && m_bRunning) {
                    m_bRunning = false;
                    emit Finished(m_listRejected, false);
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    for (int index = 0; index < paths.size(); ++index) {
        m_pool.start([this, generation = m_nGeneration, cancelled = m_pCancelled, index,
                      path = paths[index], engine = m_strEnginePath] {
            if (cancelled->load()) {
                return;
            }
            LowerThisThreadsPriority();
            QString durationText;
            const bool accepted = ProbeMedia(path, durationText, engine);
            // The destructor waits for every probe, so this object is alive here; a queued
            // call to a destroyed receiver would be dropped in any case.
            QMetaObject::invokeMethod(
                this,
                [this, generation, index, accepted, durationText] {
                    OnProbed(generation, index, accepted, durationText);
                },
                Qt::QueuedConnection);
        });
    }
    return true;
}

void ProbeBatch::Cancel() {
    if (!m_bRunning) {
        return;
    }
    m_pCancelled->store(true);
    m_pool.clear();
    m_bRunning = false;
    emit Finished(m_listRejected, true);
}

void ProbeBatch::OnProbed(quint64 generation, int index, bool accepted,
                          const QString& durationText) {
    if (generation != m_nGeneration || !m_bRunning) {
        return;
    }
    m_vecResults[static_cast<size_t>(index)] = Result{accepted, durationText};
    ReportReady();
}

void ProbeBatch::ReportReady() {
    while (m_bRunning && m_nNext < Count() && m_vecResults[static_cast<size_t>(m_nNext)]) {
        const int index = m_nNext++;
        const Result& result = *m_vecResults[static_cast<size_t>(index)];
        if (!result.accepted) {
            m_listRejected.push_back(m_listPaths[index]);
        }
        // A receiver may cancel from here; the loop checks m_bRunning again.
        emit FileProbed(index, m_listPaths[index], result.accepted, result.durationText);
    }
    if (m_bRunning && m_nNext == Count()) {
        m_bRunning = false;
        emit Finished(m_listRejected, false);
    }
}

#include "batch/ProbeBatch.h"

#include "tasks/ProbePool.h"
#include "tasks/SupportedInputs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds kDefaultTimeout(10);
// Rows are appended for this long at most before the event loop gets its turn again: after a
// slow file, hundreds of results can be ready at once.
constexpr qint64 kReportSliceMs = 8;

// Why a name cannot reach the engine as the file it stands for; empty when it can. Names the
// system's encoding cannot represent arrive with U+FFFD in the place of their bytes and then
// name no file, or another one.
QString NameProblem(const QString& path, const QByteArray& encoded) {
    if (path.contains(QChar(0))) {
        return QStringLiteral("the name holds a character that no file name can hold");
    }
    if (QFile::decodeName(encoded) != path ||
        (path.contains(QChar::ReplacementCharacter) && ::access(encoded.constData(), F_OK) != 0)) {
        return NameNotTextReason();
    }
    return {};
}

} // namespace

ProbeBatch::ProbeBatch(const QString& enginePath, QObject* parent)
    : QObject(parent), m_enginePath(enginePath), m_engines(DefaultConcurrency()),
      m_timeout(kDefaultTimeout) {}

ProbeBatch::~ProbeBatch() {
    EndPool();
}

int ProbeBatch::DefaultConcurrency() {
    return QThread::idealThreadCount() >= 2 ? 2 : 1;
}

void ProbeBatch::SetConcurrency(int engines) {
    m_engines = std::max(1, engines);
}

void ProbeBatch::SetTimeout(std::chrono::milliseconds perFile) {
    m_timeout = perFile;
}

bool ProbeBatch::Start(const QStringList& paths) {
    if (m_running) {
        return false;
    }
    ++m_generation;
    m_paths = paths;
    m_rejected.clear();
    m_rejections.clear();
    m_results.assign(static_cast<size_t>(paths.size()), std::nullopt);
    m_next = 0;
    m_running = true;
    std::vector<ProbePool::Job> jobs;
    jobs.reserve(static_cast<size_t>(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray encoded = QFile::encodeName(paths[i]);
        const QString problem = NameProblem(paths[i], encoded);
        if (problem.isEmpty()) {
            jobs.push_back({static_cast<size_t>(i), encoded.toStdString()});
        } else {
            m_results[static_cast<size_t>(i)] = RefusedVerdict(problem);
        }
    }
    if (!jobs.empty()) {
        ProbePool::Settings settings;
        settings.enginePath = QFile::encodeName(m_enginePath).toStdString();
        settings.engines = m_engines;
        settings.timeout = m_timeout;
        settings.lowerPriority = m_lowerPriority;
        // Posting is thread-safe, and the pool is ended before this object.
        m_pool = std::make_unique<ProbePool>(
            std::move(settings), std::move(jobs), [this, generation = m_generation] {
                QMetaObject::invokeMethod(
                    this, [this, generation] { Drain(generation); }, Qt::QueuedConnection);
            });
    }
    // Even a batch with nothing to probe reports from the event loop, like every other end,
    // so that callers see one order.
    ScheduleDrain();
    return true;
}

void ProbeBatch::Cancel() {
    if (!m_running) {
        return;
    }
    EndPool();
    m_running = false;
    emit Finished(m_rejected, true);
}

void ProbeBatch::EndPool() {
    if (m_pool) {
        // The engines' waits end at once, so this takes only as long as ending them.
        m_pool->Cancel();
        m_pool.reset();
    }
}

void ProbeBatch::ScheduleDrain() {
    QMetaObject::invokeMethod(
        this, [this, generation = m_generation] { Drain(generation); }, Qt::QueuedConnection);
}

void ProbeBatch::Drain(quint64 generation) {
    if (generation != m_generation || !m_running) {
        return;
    }
    if (m_pool) {
        for (ProbePool::Result& result : m_pool->TakeResults()) {
            m_results[result.index] =
                JudgeProbeAnswer(result.answer.described, QString::fromUtf8(result.answer.text));
        }
    }
    ReportReady();
}

void ProbeBatch::ReportReady() {
    QElapsedTimer slice;
    slice.start();
    while (m_running && m_next < Count() && m_results[static_cast<size_t>(m_next)]) {
        if (slice.elapsed() >= kReportSliceMs) {
            ScheduleDrain();
            return;
        }
        const int index = m_next++;
        const ProbeVerdict verdict = std::move(*m_results[static_cast<size_t>(index)]);
        // Reported results are not needed again; a batch of many files stays small.
        m_results[static_cast<size_t>(index)].emplace();
        if (!verdict.accepted) {
            m_rejected.push_back(m_paths[index]);
            m_rejections.push_back({m_paths[index], verdict.reason, verdict.detail});
        }
        // A receiver may cancel from here; the loop checks m_running again.
        emit FileProbed(index, m_paths[index], verdict);
    }
    if (m_running && m_next == Count()) {
        EndPool();
        m_running = false;
        emit Finished(m_rejected, false);
    }
}

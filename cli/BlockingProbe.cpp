/*
 * Runs a ProbePool over the paths and blocks the caller until every answer is in or interrupted
 * says yes. The pool's callback only raises a pending flag and wakes the waiting loop; the loop
 * then drains TakeResults and files each result at its own index, so the answers stay in path
 * order whatever order the engines finish in.
 */
#include "BlockingProbe.h"

#include "ProbePool.h"

#include <QFile>
#include <condition_variable>
#include <mutex>

namespace {
constexpr std::chrono::milliseconds kInterruptCheck{100};
}

std::vector<ProbeAnswer> ProbeFiles(const QString& enginePath, const QStringList& paths,
                                    int engines, const std::function<bool()>& interrupted) {
    std::vector<ProbeAnswer> answers(static_cast<size_t>(paths.size()));
    if (paths.isEmpty()) {
        return answers;
    }
    std::vector<ProbePool::Job> jobs;
    jobs.reserve(answers.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        jobs.push_back({static_cast<size_t>(i), QFile::encodeName(paths[i]).toStdString()});
    }
    std::mutex mutex;
    std::condition_variable arrived;
    bool pending = false;
    ProbePool::Settings settings;
    settings.enginePath = QFile::encodeName(enginePath).toStdString();
    settings.engines = engines;
    // Nothing else competes for the processor here.
    settings.lowerPriority = false;
    ProbePool pool(settings, std::move(jobs), [&] {
        {
            std::lock_guard lock(mutex);
            pending = true;
        }
        arrived.notify_one();
    });
    size_t received = 0;
    while (received < answers.size()) {
        {
            std::unique_lock lock(mutex);
            // The timed wait keeps interrupted asked every 100 ms even while no engine answers;
            // the predicate keeps a notify that came before the wait from being lost.
            arrived.wait_for(lock, kInterruptCheck, [&] { return pending; });
            pending = false;
        }
        for (ProbePool::Result& result : pool.TakeResults()) {
            answers[result.index] = std::move(result.answer);
            ++received;
        }
        // Once every answer is in, interrupted is not asked, so a late stop never cancels a
        // finished pool.
        if (received < answers.size() && interrupted && interrupted()) {
            pool.Cancel();
            break;
        }
    }
    return answers;
}

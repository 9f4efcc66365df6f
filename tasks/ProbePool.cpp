/*
 * Each worker thread lowers its priority when asked to, owns one probe-service engine, and takes
 * job indices from a shared atomic counter until the jobs run out or the pool is cancelled.
 * Answers queue under the mutex for TakeResults. notify fires only when that queue goes from empty
 * to non-empty. Cancel sets the flag and writes the eventfd, which every engine's wait watches, so
 * probes in flight end early.
 */
#include "tasks/ProbePool.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int kProbeNice = 10;
}

ProbePool::ProbePool(Settings settings, std::vector<Job> jobs, std::function<void()> notify)
    : m_settings(std::move(settings)), m_jobs(std::move(jobs)), m_notify(std::move(notify)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // There are never more threads than jobs: three jobs with four engines start three threads,
    // and zero engines count as one.
    const size_t threads =
        std::min(m_jobs.size(), static_cast<size_t>(std::max(1, m_settings.engines)));
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back(&ProbePool::Work, this);
    }
}

ProbePool::~ProbePool() {
    Cancel();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

std::vector<ProbePool::Result> ProbePool::TakeResults() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void ProbePool::Cancel() {
    std::lock_guard lock(m_mutex);
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void ProbePool::Work() {
    if (m_settings.lowerPriority) {
        // On Linux the nice value belongs to the thread.
        ::setpriority(PRIO_PROCESS, 0, kProbeNice);
    }
    ProbeServiceProcess engine(m_settings.enginePath, m_settings.timeout, m_wakeFd);
    for (;;) {
        const size_t next = m_next.fetch_add(1);
        if (next >= m_jobs.size()) {
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled) {
                break;
            }
        }
        Job& job = m_jobs[next];
        const int startsBefore = engine.Starts();
        ProbeAnswer answer = engine.Probe(job.path);
        // Counts only the starts this probe caused, so EnginesStarted stays exact while several
        // threads add to it.
        m_starts += engine.Starts() - startsBefore;
        // This thread alone touches this job; its path is not needed again.
        std::string().swap(job.path);

        std::lock_guard lock(m_mutex);
        // Checked under the same lock as Cancel, so that no result is added and no notify runs
        // once Cancel has returned.
        if (m_cancelled || engine.Abandoned()) {
            break;
        }
        const bool wasEmpty = m_results.empty();
        m_results.push_back({job.index, std::move(answer)});
        if (wasEmpty && m_notify) {
            m_notify();
        }
    }
}

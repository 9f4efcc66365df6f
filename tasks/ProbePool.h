#pragma once

#include "tasks/ProbeServiceProcess.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Probes a list of files with a few long-lived probe engines, each driven by a thread of its
// own that takes the next file as soon as its engine is free, and hands the answers over as
// they come, in whatever order they end. The engines live as long as the pool.
class ProbePool {
public:
    struct Job {
        size_t index = 0;
        // The path as the system spells it.
        std::string path;
    };
    struct Result {
        size_t index = 0;
        ProbeAnswer answer;
    };
    struct Settings {
        std::string enginePath;
        int engines = 1;
        std::chrono::milliseconds timeout{10000};
        // Probes are background work: on a machine with few cores they must not take the
        // processor from the window's thread. The engines inherit the nice value of the
        // thread that starts them.
        bool lowerPriority = true;
    };

    // notify runs on a pool thread, with the pool's lock held, whenever results come to wait
    // where none waited: it must return quickly and must not call into the pool.
    ProbePool(Settings settings, std::vector<Job> jobs, std::function<void()> notify);
    // Cancels, and waits for the threads, which end their engines.
    ~ProbePool();
    ProbePool(const ProbePool&) = delete;
    ProbePool& operator=(const ProbePool&) = delete;

    // The results that arrived since the last call.
    std::vector<Result> TakeResults();
    // Abandons the probes that run and the files not begun: once it returns, no result is
    // added and notify is not called again. Does not wait for the threads.
    void Cancel();
    // Engines started so far, restarts after a failure included.
    int EnginesStarted() const { return m_starts.load(); }

private:
    void Work();

    const Settings m_settings;
    std::vector<Job> m_jobs;
    const std::function<void()> m_notify;
    std::atomic<size_t> m_next{0};
    std::atomic<int> m_starts{0};
    // Readable once cancelled: wakes every engine's wait at once.
    int m_wakeFd = -1;
    std::mutex m_mutex;
    std::vector<Result> m_results;
    bool m_cancelled = false;
    std::vector<std::thread> m_threads;
};

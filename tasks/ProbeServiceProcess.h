#pragma once

#include "tasks/EngineProcess.h"

#include <chrono>
#include <cstddef>
#include <string>

// What the probe said about one file.
struct ProbeAnswer {
    // True when the engine described the file: text is then its description as "-i FILE"
    // prints it. Otherwise text is why the file was rejected, in words that hold nothing the
    // file's name or contents control.
    bool described = false;
    std::string text;
};

// One long-lived probe engine ("Converter -probe-service") and the conversation with it: a
// NUL-ended path out, one length-prefixed record back. A file that crashes or hangs the
// engine, or an answer out of form, costs only that file: it is rejected with its reason, the
// engine is ended, and the next probe starts a fresh one. Used by one thread at a time.
class ProbeServiceProcess {
public:
    // The engine's own limit on a record; anything longer is damaged.
    static constexpr size_t kMaxRecord = 64 * 1024;

    // timeout is per file, not counting the engine's own start. A probe is abandoned at once
    // when wakeFd (an eventfd, or -1 for none) becomes readable.
    ProbeServiceProcess(std::string enginePath, std::chrono::milliseconds timeout, int wakeFd = -1);

    ProbeAnswer Probe(const std::string& path);
    // Whether the last probe was abandoned for wakeFd.
    bool Abandoned() const { return m_abandoned; }
    // How many engines have been started, a restart after a failure included.
    int Starts() const { return m_starts; }

private:
    enum class Wait { Ready, TimedOut, Woken };
    Wait WaitFor(short events, std::chrono::steady_clock::time_point deadline);
    ProbeAnswer Exchange(const std::string& path, std::chrono::steady_clock::time_point deadline);
    // The reason for an engine that went away while it worked on a file.
    std::string EndedReason();
    ProbeAnswer Fail(std::string reason);

    std::string m_enginePath;
    std::chrono::milliseconds m_timeout;
    int m_wakeFd;
    EngineProcess m_engine;
    bool m_running = false;
    bool m_abandoned = false;
    int m_starts = 0;
    std::string m_received;
};

#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// Prints "size=... time=S.cc bitrate=... speed=...x" lines. The time is always plain seconds
// with a fraction, never hours:minutes:seconds, and no line carries text from the input.
class ProgressReporter {
public:
    ProgressReporter(std::FILE* out, int sampleRate);

    // Prints when at least half a second has passed since the last line; a count below one
    // already given is shown as that one.
    void Update(int64_t samples, int64_t bytes);
    // From here on a count shows as `before` plus `share` of it: a second pass continues
    // the bar where the first one left it.
    void Continue(int64_t before, double share);
    // The closing line, always printed, with the count as it is.
    void Finish(int64_t samples, int64_t bytes);

private:
    void Print(int64_t samples, int64_t bytes, std::chrono::steady_clock::time_point now);

    std::FILE* m_out;
    int m_sampleRate;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastLine;
    int64_t m_highest = 0;
    int64_t m_before = 0;
    double m_share = 1;
};

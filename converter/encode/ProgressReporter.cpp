/*
 * Turns sample and byte counts into progress lines at most every half second. Each count is mapped
 * through the pass offset that Continue sets and clamped to the highest count shown so far.
 */
#include "converter/encode/ProgressReporter.h"

#include <algorithm>
#include <cinttypes>

namespace {
constexpr auto kInterval = std::chrono::milliseconds(500);
}

ProgressReporter::ProgressReporter(std::FILE* out, int sampleRate)
    : m_out(out), m_sampleRate(sampleRate), m_started(std::chrono::steady_clock::now()),
      m_lastLine(m_started) {}

void ProgressReporter::Continue(int64_t before, double share) {
    m_before = before;
    m_share = share;
}

void ProgressReporter::Update(int64_t samples, int64_t bytes) {
    // After Continue(1000, 0.5), a count of 400 shows as 1200.
    samples = m_before + int64_t(double(samples) * m_share);
    // Never back: the reader shows the last value, and a conversion started over (after a
    // split that found no join) counts up from nothing again.
    samples = std::max(samples, m_highest);
    m_highest = samples;
    const auto now = std::chrono::steady_clock::now();
    // m_lastLine starts at construction, so the first line comes half a second in.
    if (now - m_lastLine >= kInterval) {
        Print(samples, bytes, now);
    }
}

void ProgressReporter::Finish(int64_t samples, int64_t bytes) {
    // Finish skips both the throttle and the clamp.
    Print(samples, bytes, std::chrono::steady_clock::now());
}

void ProgressReporter::Print(int64_t samples, int64_t bytes,
                             std::chrono::steady_clock::time_point now) {
    m_lastLine = now;
    // A rate of 0 gives a time of 0, and so a bitrate of N/A rather than a division by zero.
    const double seconds = m_sampleRate > 0 ? double(samples) / m_sampleRate : 0;
    const double elapsed = std::chrono::duration<double>(now - m_started).count();
    char bitrate[32] = "N/A";
    if (seconds > 0) {
        // 16000 bytes over 1 second: 16000 * 8 / 1 / 1000 = 128.0 kbits/s.
        std::snprintf(bitrate, sizeof bitrate, "%6.1fkbits/s", double(bytes) * 8 / seconds / 1000);
    }
    char speed[32] = "N/A";
    if (elapsed > 0) {
        std::snprintf(speed, sizeof speed, "%.3gx", seconds / elapsed);
    }
    std::fprintf(m_out, "size=%8" PRId64 "kB time=%.2f bitrate=%s speed=%s\n", bytes / 1024,
                 seconds, bitrate, speed);
    std::fflush(m_out);
}

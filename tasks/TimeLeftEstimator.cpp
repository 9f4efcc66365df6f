#include "TimeLeftEstimator.h"

#include <algorithm>
#include <cmath>

namespace {

// The span the speed is measured over, and how long the estimate takes to follow it.
constexpr double kSpeedWindow = 30.0;
constexpr double kEstimateTimeConstant = 10.0;
// Less than this gives no estimate: the first seconds of a batch say little about its speed.
constexpr double kWarmUpSeconds = 10.0;
// Updates closer together than this are merged, so that bursts of reports weigh no more than
// a steady trickle.
constexpr double kMinStep = 0.25;

double Blend(double dt, double timeConstant) {
    return 1.0 - std::exp(-dt / timeConstant);
}

} // namespace

void TimeLeftEstimator::Start(double totalAudio, double now) {
    *this = TimeLeftEstimator();
    m_total = totalAudio;
    m_start = m_lastTime = now;
    m_samples.emplace_back(now, 0.0);
    m_started = true;
}

void TimeLeftEstimator::SetTotal(double totalAudio) {
    if (totalAudio != m_total) {
        m_left.reset();
    }
    m_total = totalAudio;
}

void TimeLeftEstimator::Update(double doneAudio, double now) {
    if (!m_started) {
        return;
    }
    m_done = std::clamp(doneAudio, 0.0, m_total);
    const double dt = now - m_lastTime;
    if (dt < kMinStep) {
        return;
    }
    m_lastTime = now;
    m_samples.emplace_back(now, m_done);
    while (m_samples.size() > 2 && now - m_samples[1].first >= kSpeedWindow) {
        m_samples.pop_front();
    }
    const auto& [since, doneThen] = m_samples.front();
    const double speed = now > since ? std::max(0.0, m_done - doneThen) / (now - since) : 0.0;
    if (now - m_start < kWarmUpSeconds || speed <= 0) {
        return;
    }
    const double raw = (m_total - m_done) / speed;
    if (!m_left) {
        m_left = raw;
        return;
    }
    // Between measurements the estimate counts down by itself; a new measurement pulls it
    // only part of the way.
    const double predicted = std::max(0.0, *m_left - dt);
    m_left = std::max(0.0, predicted + (raw - predicted) * Blend(dt, kEstimateTimeConstant));
}

std::optional<double> TimeLeftEstimator::SecondsLeft() const {
    if (m_started && m_total > 0 && m_done >= m_total) {
        return 0.0;
    }
    return m_left;
}

double TimeLeftEstimator::Fraction() const {
    return m_total > 0 ? std::clamp(m_done / m_total, 0.0, 1.0) : 0.0;
}

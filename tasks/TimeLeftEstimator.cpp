#include "tasks/TimeLeftEstimator.h"

#include <algorithm>
#include <cmath>

namespace {

// The span the speed is measured over.
constexpr double kSpeedWindow = 30.0;
// How long the estimate takes to follow a new measurement: a share of the time left, so that a
// batch of half a minute is not over before its estimate has settled, within bounds that keep
// long batches steady.
constexpr double kTimeConstantShare = 0.25;
constexpr double kMinTimeConstant = 1.0;
constexpr double kMaxTimeConstant = 10.0;
// Less than this gives no estimate: the first seconds of a batch say little about its speed.
constexpr double kWarmUpSeconds = 10.0;
// Unless a tenth of the batch is done after two seconds of progress: a batch of ten seconds
// would be a quarter over before it showed any estimate.
constexpr double kShortWarmUpSeconds = 2.0;
constexpr double kShortBatchShare = 0.1;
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
    m_started = true;
}

void TimeLeftEstimator::SetTotal(double totalAudio) {
    if (totalAudio != m_total) {
        m_left.reset();
    }
    m_total = totalAudio;
}

// The least-squares slope through the window's samples: the runs report out of step, and a
// difference of two samples would carry the noise of both.
double TimeLeftEstimator::Speed() const {
    if (m_samples.size() < 2) {
        return 0;
    }
    const double n = static_cast<double>(m_samples.size());
    double meanTime = 0;
    double meanDone = 0;
    for (const auto& [time, done] : m_samples) {
        meanTime += time / n;
        meanDone += done / n;
    }
    double spread = 0;
    double together = 0;
    for (const auto& [time, done] : m_samples) {
        spread += (time - meanTime) * (time - meanTime);
        together += (time - meanTime) * (done - meanDone);
    }
    return spread > 0 ? together / spread : 0;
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
    if (!m_measuredFrom) {
        if (m_done <= 0) {
            return;
        }
        // Whatever came before this first report took an unknown part of the time since the
        // start: this report is where the measurement begins.
        m_measuredFrom = now;
    }
    // Audio that left the batch (a stopped row, a row started again) was converted all the
    // same: the samples are lowered by it rather than read as the batch going backwards.
    if (!m_samples.empty() && m_done < m_samples.back().second) {
        const double left = m_samples.back().second - m_done;
        for (auto& sample : m_samples) {
            sample.second -= left;
        }
    }
    m_samples.emplace_back(now, m_done);
    while (m_samples.size() > 2 && now - m_samples[1].first >= kSpeedWindow) {
        m_samples.pop_front();
    }
    const double speed = Speed();
    const bool warm =
        now - m_start >= kWarmUpSeconds ||
        (now - *m_measuredFrom >= kShortWarmUpSeconds && m_done >= kShortBatchShare * m_total);
    if (!warm || speed <= 0) {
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
    const double timeConstant =
        std::clamp(predicted * kTimeConstantShare, kMinTimeConstant, kMaxTimeConstant);
    m_left = std::max(0.0, predicted + (raw - predicted) * Blend(dt, timeConstant));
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

#pragma once

#include <deque>
#include <optional>
#include <utility>

// The time a batch still needs, from the audio left to convert and the speed measured across
// all its parallel runs (seconds of audio per second of wall time) over the last half minute,
// so that it follows changes (fewer runs near the end, a slower format) but not the noise of
// single progress reports. The speed is measured from the first progress on: the engines'
// start-up before it says nothing about how fast they convert. The estimate counts down by
// itself between measurements and moves towards each new one gradually, so it does not jump
// back and forth.
class TimeLeftEstimator {
public:
    // A new batch of totalAudio seconds begins at wall time now (seconds, any origin).
    void Start(double totalAudio, double now);
    // Rows added to or retried in the running batch; the estimate starts afresh from the
    // next update, since the old one was for less work.
    void SetTotal(double totalAudio);
    // The audio converted so far by the batch, finished and running rows together.
    void Update(double doneAudio, double now);

    // None until enough has been measured to say anything.
    std::optional<double> SecondsLeft() const;
    // Done audio / total audio, 0 to 1.
    double Fraction() const;
    double Total() const { return m_total; }
    bool Running() const { return m_started; }

private:
    double Speed() const;

    double m_total = 0;
    double m_start = 0;
    double m_lastTime = 0;
    double m_done = 0;
    // When the batch first showed progress; none before.
    std::optional<double> m_measuredFrom;
    // (wall time, audio done) over the speed's window.
    std::deque<std::pair<double, double>> m_samples;
    std::optional<double> m_left;
    bool m_started = false;
};

#pragma once

#include "tasks/TaskStatus.h"
#include "tasks/TimeLeftEstimator.h"

#include <QtGlobal>
#include <map>
#include <optional>
#include <vector>

// The rows of the batch being converted: how many are done and failed, how much of its audio
// is converted, and the time left. Rows started while a batch runs join it; rows started
// after it ended begin a new one. Stopped and removed rows leave it. Times are wall seconds
// of any origin.
class BatchProgress {
public:
    struct Summary {
        int total = 0;
        int completed = 0;
        int failed = 0;
        // Converted audio / all the batch's audio, 0 to 1; ended rows / all rows when no row's
        // length is known.
        double fraction = 0;
        // Seconds of audio converted so far, ended rows counted whole.
        double doneAudio = 0;
        std::optional<double> secondsLeft;
        bool running = false;
    };

    // length: seconds of audio the run produces.
    void Add(qint32 id, double length, double now);
    // A worker's report; reports of rows outside the batch are ignored.
    void OnStatus(qint32 id, quint32 packed, double now);
    void Remove(qint32 id, double now);
    // Feeds the converted audio to the estimate; call about once a second while running.
    void Tick(double now);

    Summary Get() const;
    bool Running() const;
    bool Empty() const { return m_rows.empty(); }
    // The rows of the last batch that failed, in the order they were added.
    std::vector<qint32> FailedIds() const;

private:
    struct Row {
        double length = 0;
        double done = 0;
        TaskStatus status = TaskStatus::Waiting;
        quint64 order = 0;
    };
    double DoneAudio() const;
    double TotalAudio() const;

    std::map<qint32, Row> m_rows;
    TimeLeftEstimator m_estimate;
    quint64 m_nextOrder = 0;
};

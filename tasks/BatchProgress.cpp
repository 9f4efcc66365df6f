/*
 * Keeps one row per task id with its audio length, converted seconds, status and add order. Every
 * change recomputes the done and total seconds and passes them to the time-left estimator. A batch
 * counts as running while any row is neither Completed nor Failed. Get derives the counts,
 * fraction and time left from the rows alone.
 */
#include "tasks/BatchProgress.h"

#include <algorithm>

namespace {

bool Ended(TaskStatus status) {
    return status == TaskStatus::Completed || status == TaskStatus::Failed;
}

} // namespace

void BatchProgress::Add(qint32 id, double length, double now) {
    // The previous batch has ended, so its rows are dropped and this row begins a new batch.
    if (!Running()) {
        m_rows.clear();
    }
    const bool fresh = m_rows.empty();
    // A negative length counts as 0. Adding an id that is already present replaces its row and
    // gives it a new order.
    m_rows[id] = Row{std::max(length, 0.0), 0, TaskStatus::Waiting, m_nextOrder++};
    // Only the first row of a batch starts the estimator's clock; later rows only raise its total.
    if (fresh) {
        m_estimate.Start(TotalAudio(), now);
    } else {
        m_estimate.SetTotal(TotalAudio());
    }
}

void BatchProgress::OnStatus(qint32 id, quint32 packed, double now) {
    const auto found = m_rows.find(id);
    if (found == m_rows.end()) {
        return;
    }
    Row& row = found->second;
    const TaskStatus code = StatusCode(packed);
    switch (code) {
    case TaskStatus::Converting:
        row.status = code;
        // Done never goes back, and the percentage is capped at 100. For example, length 200 and
        // 50% gives 100 seconds.
        row.done =
            std::max(row.done, row.length * std::min<int>(StatusPercent(packed), 100) / 100.0);
        break;
    case TaskStatus::Completed:
    case TaskStatus::Failed:
        row.status = code;
        // An ended row counts its whole length, failed or not.
        row.done = row.length;
        break;
    case TaskStatus::Stopped:
        // A stopped row leaves the batch, lowering both the total and the done seconds.
        Remove(id, now);
        return;
    // Other statuses change nothing, not even the estimate.
    default:
        return;
    }
    m_estimate.Update(DoneAudio(), now);
}

void BatchProgress::Remove(qint32 id, double now) {
    if (m_rows.erase(id) == 0) {
        return;
    }
    m_estimate.SetTotal(TotalAudio());
    m_estimate.Update(DoneAudio(), now);
}

void BatchProgress::Tick(double now) {
    if (Running()) {
        m_estimate.Update(DoneAudio(), now);
    }
}

BatchProgress::Summary BatchProgress::Get() const {
    Summary summary;
    summary.total = static_cast<int>(m_rows.size());
    for (const auto& [id, row] : m_rows) {
        summary.completed += row.status == TaskStatus::Completed ? 1 : 0;
        summary.failed += row.status == TaskStatus::Failed ? 1 : 0;
    }
    summary.running = Running();
    const double total = TotalAudio();
    summary.doneAudio = DoneAudio();
    if (!summary.running) {
        // An ended or empty batch reads as whole, which also avoids dividing by zero when there
        // are no rows.
        summary.fraction = 1.0;
    } else if (total > 0) {
        summary.fraction = std::clamp(summary.doneAudio / total, 0.0, 1.0);
    } else {
        // Running means at least one row, so the divisor is nonzero. For example, three rows with
        // no lengths and one completed gives 1/3.
        summary.fraction = static_cast<double>(summary.completed + summary.failed) / summary.total;
    }
    if (summary.running) {
        summary.secondsLeft = m_estimate.SecondsLeft();
    }
    return summary;
}

bool BatchProgress::Running() const {
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const auto& entry) { return !Ended(entry.second.status); });
}

std::vector<qint32> BatchProgress::FailedIds() const {
    std::vector<std::pair<quint64, qint32>> failed;
    for (const auto& [id, row] : m_rows) {
        if (row.status == TaskStatus::Failed) {
            failed.emplace_back(row.order, id);
        }
    }
    // Pairs sort by order first, so ids come out in the order they were added.
    std::sort(failed.begin(), failed.end());
    std::vector<qint32> ids;
    for (const auto& entry : failed) {
        ids.push_back(entry.second);
    }
    return ids;
}

double BatchProgress::DoneAudio() const {
    double done = 0;
    for (const auto& entry : m_rows) {
        done += entry.second.done;
    }
    return done;
}

double BatchProgress::TotalAudio() const {
    double total = 0;
    for (const auto& entry : m_rows) {
        total += entry.second.length;
    }
    return total;
}

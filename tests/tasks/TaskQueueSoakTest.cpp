/*
 * Runs a randomized soak of TaskQueue through QueueHarness. A thousand operations add scripted
 * tasks, start, stop or remove a random row, or hand one worker report to the queue. After each
 * operation the affected row is compared with AfterStart, AfterStop or AfterFinal, and every other
 * listed task must keep its status. The only exception is Waiting to Converting, allowed after a
 * final report that can free a slot. The status map carries these expectations from one operation
 * to the next. Weak pointers to every task and every stop event let the end check that all of them
 * were freed.
 */
#include "tasks/AutoResetEvent.h"
#include "tests/tasks/QueueHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace {

using enum TaskStatus;
using StartResult = TaskQueue::StartResult;
using RowUpdate = TaskQueue::RowUpdate;

// What the state table allows a final report to do to a task in a given status.
TaskStatus AfterFinal(TaskStatus status, TaskStatus code) {
    // For example, a Stopping task that reports Failed still ends Stopped, while a Converting task
    // takes the reported code.
    switch (status) {
    case Stopping:
        return Stopped;
    case RestartPending:
        return Waiting; // and possibly launched at once
    default:
        return code;
    }
}

// The expected StartResult is written to returned. For example, Completed with a free slot gives
// Launched and Converting; Waiting, Converting and RestartPending give NotStarted and keep their
// status.
TaskStatus AfterStart(TaskStatus status, bool freeSlot, StartResult& returned) {
    switch (status) {
    case Stopping:
        returned = StartResult::RestartQueued;
        return RestartPending;
    case None:
    case Stopped:
    case Completed:
    case Failed:
        returned = freeSlot ? StartResult::Launched : StartResult::Queued;
        return freeSlot ? Converting : Waiting;
    default:
        returned = StartResult::NotStarted;
        return status;
    }
}

// A Waiting task has no worker to wait for, so it goes straight to Stopped. None, Stopping and the
// final statuses are unchanged.
TaskStatus AfterStop(TaskStatus status) {
    switch (status) {
    case Converting:
    case RestartPending:
        return Stopping;
    case Waiting:
        return Stopped;
    default:
        return status;
    }
}

// Random starts, stops, removals and report deliveries, each checked against the state table;
// afterwards every task and worker must be gone. ThreadSanitizer checks the hand-offs.
TEST(TaskQueueSoak, ThousandRandomOperationsFollowTheStateTable) {
    QueueHarness h;
    // A fixed seed repeats the same sequence of operations on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261212);
    std::map<qint32, TaskStatus> status; // what every listed task must show
    // Weak pointers observe without keeping the tasks and stop events alive, so the final
    // expired() checks are meaningful.
    std::vector<std::weak_ptr<const ConversionTask>> everyTask;
    std::vector<std::weak_ptr<AutoResetEvent>> everyWorkerShare;

    auto snapshot = [&] {
        std::map<qint32, TaskStatus> now;
        for (int row = 0; row < h.queue.TaskCount(); ++row) {
            // value() throws if a row within TaskCount has no status, which would fail the test.
            now[h.IdOf(row)] = h.queue.GetStatus(row).value();
        }
        return now;
    };
    auto expectOthersUnchanged = [&](qint32 except, bool launchAllowed) {
        const auto now = snapshot();
        for (const auto& [id, was] : status) {
            // Removed tasks have no entry in the snapshot and are skipped rather than treated as
            // changed.
            if (id == except || !now.count(id)) {
                continue;
            }
            const TaskStatus is = now.at(id);
            const bool launched = launchAllowed && was == Waiting && is == Converting;
            EXPECT_TRUE(is == was || launched)
                << "task " << id << ": " << testing::PrintToString(was) << " -> "
                << testing::PrintToString(is);
        }
        // The fresh snapshot becomes the baseline, including the acted-on task's new status and
        // any new launches.
        status = now;
        EXPECT_LE(h.queue.RunningCount(), TaskQueue::MAX_RUNNING_CONVERSIONS);
    };

    // Hands one worker report to the queue and checks what it did to its task.
    auto deliverOne = [&](int timeoutMs) {
        RecordingSink::Report report{};
        if (!h.sink.Take(report, timeoutMs)) {
            return;
        }
        // The row is looked up before delivery; a report for a removed task has none, and only the
        // others are then checked.
        const std::optional<int> row = h.queue.RowOf(report.id);
        const std::optional<TaskStatus> was = row ? h.queue.GetStatus(*row) : std::nullopt;
        const RowUpdate result = h.queue.OnTaskStatus(report.id, report.packed);
        const TaskStatus code = StatusCode(report.packed);
        if (row) {
            // While Stopping or RestartPending, reports must not overwrite the row, so the queue
            // answers KeepRow.
            const bool quiet = was == Stopping || was == RestartPending;
            EXPECT_EQ(result, quiet ? RowUpdate::KeepRow : RowUpdate::ShowReport);
            const std::optional<TaskStatus> now = h.queue.GetStatus(*row);
            if (code == Converting) {
                EXPECT_EQ(now, was) << "progress never changes a status";
            } else if (was == RestartPending) {
                EXPECT_TRUE(now == Waiting || now == Converting);
            } else {
                EXPECT_EQ(now, AfterFinal(*was, code));
            }
        }
        // Only a final report can free a slot and launch a waiting task; progress never can.
        expectOthersUnchanged(report.id, code != Converting);
    };

    for (int op = 0; op < 1000; ++op) {
        const int rows = h.queue.TaskCount();
        const int choice = static_cast<int>(random() % 10);
        // Keeps at least three rows and otherwise adds one in ten operations. Scripts sleep under
        // 300 and exit 0 or 1, so both completions and failures occur.
        if (rows < 3 || choice == 0) {
            const int sleep = static_cast<int>(random() % 300);
            const int row = h.AddScripted({QStringLiteral("sleep %1").arg(sleep),
                                           QStringLiteral("exit %1").arg(random() % 2)});
            everyTask.push_back(h.queue.TaskAt(row));
            everyWorkerShare.push_back(h.queue.TaskAt(row)->StopEvent);
            status[h.IdOf(row)] = None;
            continue;
        }
        const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
        const qint32 id = h.IdOf(row);
        const TaskStatus before = h.queue.GetStatus(row).value();
        // Choices 1–3 start (three in ten), 4–5 stop, 6 removes, and 7–9 deliver a report.
        if (choice <= 3) {
            // Read before Start, since Start itself may take the last slot.
            const bool freeSlot = h.queue.RunningCount() < TaskQueue::MAX_RUNNING_CONVERSIONS;
            StartResult expectedReturn = StartResult::NotStarted;
            const TaskStatus expected = AfterStart(before, freeSlot, expectedReturn);
            EXPECT_EQ(h.queue.Start(row), expectedReturn);
            EXPECT_EQ(h.queue.GetStatus(row), expected);
            expectOthersUnchanged(id, false);
        } else if (choice <= 5) {
            const TaskStatus expected = AfterStop(before);
            EXPECT_EQ(h.queue.Stop(row), expected);
            EXPECT_EQ(h.queue.GetStatus(row), expected);
            expectOthersUnchanged(id, false);
        } else if (choice == 6) {
            h.queue.Remove(row);
            status.erase(id);
            EXPECT_FALSE(h.queue.HasId(id));
            // An id of -1 is excluded, so every remaining task is compared.
            expectOthersUnchanged(-1, false);
        } else {
            deliverOne(5);
        }
        // Every hundredth operation, 1.2 seconds of deliveries let runs end by themselves.
        if (op % 100 == 99) {
            // Let runs end by themselves too, so completions and failures are part of the mix.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
            while (std::chrono::steady_clock::now() < until) {
                deliverOne(20);
            }
        }
    }

    // Drain: stop everything and deliver every report, then remove every row.
    for (int row = 0; row < h.queue.TaskCount(); ++row) {
        h.queue.Stop(row);
    }
    ASSERT_TRUE(h.PumpUntil(
        [&] {
            for (int row = 0; row < h.queue.TaskCount(); ++row) {
                h.queue.Stop(row); // a waiting task may have been launched meanwhile
            }
            return h.queue.RunningCount() == 0;
        },
        60000));
    // Rows move up after a removal, so row 0 is removed until none are left.
    while (h.queue.TaskCount() > 0) {
        h.queue.Remove(0);
    }
    // A report reaps the workers whose threads have ended; the last ones may still be
    // finishing after their final report.
    const auto allFreed = [&] {
        return std::all_of(everyWorkerShare.begin(), everyWorkerShare.end(),
                           [](const auto& share) { return share.expired(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Id -1 belongs to no task; the call serves only to trigger reaping.
    h.queue.OnTaskStatus(-1, PackStatus(Converting));
    while (!allFreed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        h.queue.OnTaskStatus(-1, PackStatus(Converting));
    }
    // Both vectors were filled together in the add branch, so index i names the same task in each.
    for (size_t i = 0; i < everyTask.size(); ++i) {
        EXPECT_TRUE(everyTask[i].expired()) << "task " << i << " was never freed";
        EXPECT_TRUE(everyWorkerShare[i].expired())
            << "a worker of task " << i << " was never freed";
    }
}

} // namespace

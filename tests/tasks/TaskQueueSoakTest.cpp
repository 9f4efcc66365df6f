#include "AutoResetEvent.h"
#include "QueueHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace {

// What the state table allows a final report to do to a task in a given status.
int AfterFinal(int status, int code) {
    switch (status) {
    case StatusStopping:
        return StatusStopped;
    case StatusRestartPending:
        return StatusWaiting; // and possibly launched at once
    default:
        return code;
    }
}

int AfterStart(int status, bool freeSlot, int& returned) {
    switch (status) {
    case StatusStopping:
        returned = 4;
        return StatusRestartPending;
    case StatusNone:
    case StatusStopped:
    case StatusCompleted:
    case StatusFailed:
        returned = freeSlot ? 2 : 1;
        return freeSlot ? StatusConverting : StatusWaiting;
    default:
        returned = 0;
        return status;
    }
}

int AfterStop(int status, int& returned) {
    switch (status) {
    case StatusConverting:
    case StatusRestartPending:
        returned = StatusStopping;
        return StatusStopping;
    case StatusWaiting:
        returned = StatusStopped;
        return StatusStopped;
    default:
        returned = status;
        return status;
    }
}

// Random starts, stops, removals and report deliveries, each checked against the state table;
// afterwards every task and worker must be gone. ThreadSanitizer checks the hand-offs.
TEST(TaskQueueSoak, ThousandRandomOperationsFollowTheStateTable) {
    QueueHarness h;
    std::mt19937 random(20261212);
    std::map<qint32, int> status; // what every listed task must show
    std::vector<std::weak_ptr<AutoResetEvent>> everyTask;

    auto snapshot = [&] {
        std::map<qint32, int> now;
        for (int row = 0; row < h.queue.TaskCount(); ++row) {
            now[h.IdOf(row)] = h.queue.GetStatus(row);
        }
        return now;
    };
    auto expectOthersUnchanged = [&](qint32 except, bool launchAllowed) {
        const auto now = snapshot();
        for (const auto& [id, was] : status) {
            if (id == except || !now.count(id)) {
                continue;
            }
            const int is = now.at(id);
            const bool launched = launchAllowed && was == StatusWaiting && is == StatusConverting;
            EXPECT_TRUE(is == was || launched) << "task " << id << ": " << was << " -> " << is;
        }
        status = now;
        EXPECT_LE(h.queue.RunningCount(), TaskQueue::MAX_RUNNING_CONVERSIONS);
    };

    // Hands one worker report to the queue and checks what it did to its task.
    auto deliverOne = [&](int timeoutMs) {
        RecordingSink::Report report{};
        if (!h.sink.Take(report, timeoutMs)) {
            return;
        }
        int row = -1;
        const bool listed = h.queue.GetListIndex(report.id, row);
        const int was = listed ? h.queue.GetStatus(row) : -1;
        const int result = h.queue.OnTaskStatus(report.id, report.packed);
        const int code = StatusCode(report.packed);
        if (listed) {
            const bool quiet = was == StatusStopping || was == StatusRestartPending;
            EXPECT_EQ(result, quiet ? 0 : 1);
            const int now = h.queue.GetStatus(row);
            if (code == StatusConverting) {
                EXPECT_EQ(now, was) << "progress never changes a status";
            } else if (was == StatusRestartPending) {
                EXPECT_TRUE(now == StatusWaiting || now == StatusConverting);
            } else {
                EXPECT_EQ(now, AfterFinal(was, code));
            }
        }
        expectOthersUnchanged(report.id, code != StatusConverting);
    };

    for (int op = 0; op < 1000; ++op) {
        const int rows = h.queue.TaskCount();
        const int choice = static_cast<int>(random() % 10);
        if (rows < 3 || choice == 0) {
            const int sleep = static_cast<int>(random() % 300);
            const int row = h.AddScripted({QStringLiteral("sleep %1").arg(sleep),
                                           QStringLiteral("exit %1").arg(random() % 2)});
            everyTask.push_back(h.queue.TaskAt(row)->StopEvent);
            status[h.IdOf(row)] = StatusNone;
            continue;
        }
        const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
        const qint32 id = h.IdOf(row);
        const int before = h.queue.GetStatus(row);
        int expectedReturn = 0;
        if (choice <= 3) {
            const bool freeSlot = h.queue.RunningCount() < TaskQueue::MAX_RUNNING_CONVERSIONS;
            const int expected = AfterStart(before, freeSlot, expectedReturn);
            EXPECT_EQ(h.queue.Start(row), expectedReturn);
            EXPECT_EQ(h.queue.GetStatus(row), expected);
            expectOthersUnchanged(id, false);
        } else if (choice <= 5) {
            const int expected = AfterStop(before, expectedReturn);
            EXPECT_EQ(h.queue.Stop(row), expectedReturn);
            EXPECT_EQ(h.queue.GetStatus(row), expected);
            expectOthersUnchanged(id, false);
        } else if (choice == 6) {
            h.queue.Remove(row);
            h.queue.SetListIndexes();
            status.erase(id);
            EXPECT_FALSE(h.queue.HasId(id));
            expectOthersUnchanged(-1, false);
        } else {
            deliverOne(5);
        }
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
    while (h.queue.TaskCount() > 0) {
        h.queue.Remove(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.queue.OnTaskStatus(-1, PackStatus(StatusConverting)); // reaps the last workers
    for (size_t i = 0; i < everyTask.size(); ++i) {
        EXPECT_TRUE(everyTask[i].expired()) << "task " << i << " was never freed";
    }
}

} // namespace

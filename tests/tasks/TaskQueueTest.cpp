#include "AutoResetEvent.h"
#include "QueueHarness.h"
#include "TableCase.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Brings a fresh task into the given status and returns its row. "Full" variants first fill
// every conversion slot with sleeping engines.
int BringTo(QueueHarness& h, int status, bool full = false) {
    if (full || status == StatusWaiting) {
        for (int i = 0; i < TaskQueue::MAX_RUNNING_CONVERSIONS; ++i) {
            h.queue.Start(h.AddScripted(SleeperScript()));
        }
    }
    QStringList script = SleeperScript();
    if (status == StatusCompleted) {
        script = {"exit 0"};
    } else if (status == StatusFailed) {
        script = {"exit 4"};
    }
    const int row = h.AddScripted(script);
    const qint32 id = h.IdOf(row);
    switch (status) {
    case StatusNone:
        break;
    case StatusWaiting:
        EXPECT_EQ(h.queue.Start(row), TaskQueue::Queued);
        break;
    case StatusConverting:
        EXPECT_EQ(h.queue.Start(row), TaskQueue::Launched);
        break;
    case StatusStopping:
    case StatusRestartPending:
    case StatusStopped:
        h.queue.Start(row);
        EXPECT_EQ(h.queue.Stop(row), StatusStopping);
        if (status == StatusRestartPending) {
            EXPECT_EQ(h.queue.Start(row), TaskQueue::RestartQueued);
        } else if (status == StatusStopped) {
            EXPECT_TRUE(h.PumpUntilFinal(id));
        }
        break;
    case StatusCompleted:
    case StatusFailed:
        h.queue.Start(row);
        EXPECT_TRUE(h.PumpUntilFinal(id));
        break;
    }
    EXPECT_EQ(h.queue.GetStatus(row), status);
    return row;
}

enum class Event { Start, Stop, FinalMessage };

struct TransitionCase {
    const char* name;
    int from;
    bool full;
    Event event;
    int to;
    int returned; // of Start or Stop; unused for the final message
};

class StateTableTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(StateTableTest, Transition) {
    const TransitionCase& c = GetParam();
    QueueHarness h;
    const int row = BringTo(h, c.from, c.full);
    switch (c.event) {
    case Event::Start:
        EXPECT_EQ(h.queue.Start(row), c.returned);
        break;
    case Event::Stop:
        EXPECT_EQ(h.queue.Stop(row), c.returned);
        break;
    case Event::FinalMessage:
        EXPECT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
        break;
    }
    EXPECT_EQ(h.queue.GetStatus(row), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateTableTest,
    ::testing::Values(
        TransitionCase{"NoneStartLaunches", StatusNone, false, Event::Start, StatusConverting, 2},
        TransitionCase{"StoppedStartLaunches", StatusStopped, false, Event::Start, StatusConverting,
                       2},
        TransitionCase{"CompletedStartLaunches", StatusCompleted, false, Event::Start,
                       StatusConverting, 2},
        TransitionCase{"FailedStartLaunches", StatusFailed, false, Event::Start, StatusConverting,
                       2},
        TransitionCase{"NoneStartWithoutSlotWaits", StatusNone, true, Event::Start, StatusWaiting,
                       1},
        TransitionCase{"StoppingStartRestarts", StatusStopping, false, Event::Start,
                       StatusRestartPending, 4},
        TransitionCase{"WaitingStartUnchanged", StatusWaiting, false, Event::Start, StatusWaiting,
                       0},
        TransitionCase{"ConvertingStartUnchanged", StatusConverting, false, Event::Start,
                       StatusConverting, 0},
        TransitionCase{"RestartPendingStartUnchanged", StatusRestartPending, false, Event::Start,
                       StatusRestartPending, 0},
        TransitionCase{"ConvertingStopStops", StatusConverting, false, Event::Stop, StatusStopping,
                       3},
        TransitionCase{"WaitingStopStopsAtOnce", StatusWaiting, false, Event::Stop, StatusStopped,
                       5},
        TransitionCase{"RestartPendingStopStops", StatusRestartPending, false, Event::Stop,
                       StatusStopping, 3},
        TransitionCase{"NoneStopUnchanged", StatusNone, false, Event::Stop, StatusNone, 0},
        TransitionCase{"CompletedStopUnchanged", StatusCompleted, false, Event::Stop,
                       StatusCompleted, 6},
        TransitionCase{"FailedStopUnchanged", StatusFailed, false, Event::Stop, StatusFailed, 7},
        TransitionCase{"StoppedStopUnchanged", StatusStopped, false, Event::Stop, StatusStopped, 5},
        TransitionCase{"StoppingFinalIsStopped", StatusStopping, false, Event::FinalMessage,
                       StatusStopped, 0},
        // Queued again and, with the slot it freed, launched at once.
        TransitionCase{"RestartPendingFinalRelaunches", StatusRestartPending, false,
                       Event::FinalMessage, StatusConverting, 0}),
    CaseName());

TEST(TaskQueue, RowsOutsideTheListDoNothing) {
    QueueHarness h;
    h.AddScripted({"exit 0"});
    EXPECT_EQ(h.queue.Start(1), 0);
    EXPECT_EQ(h.queue.Start(-1), 0);
    EXPECT_EQ(h.queue.GetStatus(1), -1);
    h.queue.Remove(5);
    EXPECT_EQ(h.queue.TaskCount(), 1);
    EXPECT_EQ(h.queue.RunningCount(), 0);
}

TEST(TaskQueue, TwelveStartedTenRunAndTheRestFollowInOrder) {
    QueueHarness h;
    std::vector<int> results;
    for (int i = 0; i < 12; ++i) {
        results.push_back(h.queue.Start(h.AddScripted(SleeperScript())));
    }
    EXPECT_EQ(results, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1}));
    EXPECT_EQ(h.queue.RunningCount(), 10);

    h.queue.Stop(3);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(3)));
    EXPECT_EQ(h.queue.GetStatus(10), StatusConverting) << "the first waiting task goes first";
    EXPECT_EQ(h.queue.GetStatus(11), StatusWaiting);
    h.queue.Stop(0);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0)));
    EXPECT_EQ(h.queue.GetStatus(11), StatusConverting);
    EXPECT_EQ(h.queue.RunningCount(), 10);
}

TEST(TaskQueue, StoppedWaitingTaskIsSkippedWhenItsTurnComes) {
    QueueHarness h;
    const int waiting = BringTo(h, StatusWaiting);
    const int next = h.AddScripted(SleeperScript());
    EXPECT_EQ(h.queue.Start(next), TaskQueue::Queued);
    EXPECT_EQ(h.queue.Stop(waiting), StatusStopped);

    h.queue.Stop(0);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0)));
    EXPECT_EQ(h.queue.GetStatus(waiting), StatusStopped);
    EXPECT_EQ(h.queue.GetStatus(next), StatusConverting);
}

TEST(TaskQueue, AfterStopTheWorkerCanNoLongerChangeTheRow) {
    QueueHarness h;
    const int row =
        h.AddScripted({"out time=10.00 \\n", "sleep 1500", "out time=50.00 \\n", "sleep 60000"});
    const qint32 id = h.IdOf(row);
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntil([&] {
        for (const auto& d : h.delivered) {
            if (d.id == id && StatusPercent(d.packed) == 10) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(h.delivered.back().result, 1) << "progress shows while converting";
    const size_t before = h.delivered.size();
    EXPECT_EQ(h.queue.Stop(row), StatusStopping);
    ASSERT_TRUE(h.PumpUntilFinal(id));
    for (size_t i = before; i < h.delivered.size(); ++i) {
        EXPECT_EQ(h.delivered[i].result, 0) << "report " << i << " would overwrite \"Stopped\"";
    }
    EXPECT_EQ(h.queue.GetStatus(row), StatusStopped);
}

TEST(TaskQueue, ProgressRisesAndTheRunCompletes) {
    QueueHarness h;
    const int row = h.AddScripted({"out size=1kB time=25.00 bitrate=1\\n", "sleep 1100",
                                   "out size=2kB time=75.00 bitrate=1\\n", "sleep 1100",
                                   "write-output done", "exit 0"});
    const qint32 id = h.IdOf(row);
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(id));
    std::vector<int> percents;
    for (const auto& d : h.delivered) {
        if (d.id == id && StatusCode(d.packed) == StatusConverting) {
            percents.push_back(StatusPercent(d.packed));
        }
    }
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0) << "every run first reports 0%";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 75);
    EXPECT_EQ(h.queue.GetStatus(row), StatusCompleted);
    QFile output(h.queue.TaskAt(row)->OutputPath);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_EQ(output.readAll(), "done");
}

TEST(TaskQueue, StopReachesTheWorkerAtOnce) {
    QueueHarness h;
    const int row = h.AddScripted(SleeperScript());
    h.queue.Start(row);
    h.PumpUntil([&] { return !h.delivered.empty(); });
    std::this_thread::sleep_for(100ms); // the worker is now in its one-second wait
    const auto before = std::chrono::steady_clock::now();
    h.queue.Stop(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    // Generous: a worker that slept through its second would take about a second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
}

TEST(TaskQueue, RemovingAConvertingTaskKillsItsEngineAndFreesItOnceReaped) {
    QueueHarness h;
    h.AddScripted({"exit 0"});
    const int row = h.AddScripted(SleeperScript(h.PidFile(1)));
    h.AddScripted({"exit 0"});
    h.queue.Start(row);
    const pid_t pid = WaitForPid(h.PidFile(1));
    ASSERT_GT(pid, 0);
    const qint32 id = h.IdOf(row);
    std::weak_ptr<AutoResetEvent> alive = h.queue.TaskAt(row)->StopEvent;

    h.queue.Remove(row);
    h.queue.SetListIndexes();
    EXPECT_EQ(h.queue.TaskCount(), 2);
    EXPECT_FALSE(h.queue.HasId(id));
    EXPECT_EQ(h.queue.TaskAt(1)->ListIndex, 1) << "later rows move up";
    ASSERT_TRUE(h.PumpUntilFinal(id));
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_EQ(h.queue.RunningCount(), 0) << "the removed task's final message frees its slot";
    EXPECT_EQ(h.delivered.back().result, 1);
    int unused;
    EXPECT_FALSE(h.queue.GetListIndex(id, unused)) << "no row for a removed task";

    // The task lives until its worker is reaped, at the next report after the thread ended.
    std::this_thread::sleep_for(50ms);
    h.queue.OnTaskStatus(-1, PackStatus(StatusConverting));
    EXPECT_TRUE(alive.expired());
}

TEST(TaskQueue, ShutdownLeavesNoEngineRunning) {
    QueueHarness h;
    std::vector<pid_t> pids;
    for (int i = 0; i < 12; ++i) {
        h.queue.Start(h.AddScripted(SleeperScript(h.PidFile(i))));
    }
    for (int i = 0; i < 10; ++i) {
        pids.push_back(WaitForPid(h.PidFile(i)));
        ASSERT_GT(pids.back(), 0);
    }
    h.queue.Shutdown();
    for (pid_t pid : pids) {
        EXPECT_FALSE(ProcessAlive(pid)) << pid;
    }
    EXPECT_EQ(h.queue.TaskCount(), 0);
    EXPECT_FALSE(QFile::exists(h.PidFile(10))) << "a waiting task never starts";
}

TEST(TaskQueue, ReservedOutputIsRemovedWhenARunProducesNothing) {
    QueueHarness h;
    h.queue.SetOverwriteExisting(false);
    const int failing = h.AddScripted({"exit 1"}, "failing");
    const int stopped = h.AddScripted(SleeperScript(), "stopped");
    const int completed = h.AddScripted({"write-output data"}, "completed");
    for (int row : {failing, stopped, completed}) {
        h.queue.Start(row);
    }
    EXPECT_TRUE(QFile::exists(h.queue.TaskAt(stopped)->OutputPath)) << "the name is reserved";
    h.queue.Stop(stopped);
    for (int row : {failing, stopped, completed}) {
        ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    }
    EXPECT_EQ(h.queue.GetStatus(failing), StatusFailed);
    EXPECT_FALSE(QFile::exists(h.queue.TaskAt(failing)->OutputPath));
    EXPECT_FALSE(QFile::exists(h.queue.TaskAt(stopped)->OutputPath));
    EXPECT_EQ(QFileInfo(h.queue.TaskAt(completed)->OutputPath).size(), 4);
}

TEST(TaskQueue, AFileTheUserHadIsNeverRemoved) {
    QueueHarness h;
    h.queue.SetOverwriteExisting(true);
    const int row = h.AddScripted({"exit 1"}, "mine");
    const QString mine = h.dir.filePath("mine.mp3");
    QFile(mine).open(QIODevice::WriteOnly); // an empty file of the user's
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    EXPECT_EQ(h.queue.TaskAt(row)->OutputPath, mine);
    EXPECT_TRUE(QFile::exists(mine));
}

TEST(TaskQueue, FileBrowserShowsOnlyTheLastRunningCompletion) {
    QueueHarness h;
    h.queue.SetOpenFolderWhenDone(true);
    const int quick = h.AddScripted({"write-output a"});
    const int sleeper = h.AddScripted(SleeperScript());
    h.queue.Start(sleeper);
    h.queue.Start(quick);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(quick)));
    EXPECT_TRUE(h.browser.shown.isEmpty()) << "another conversion is still running";

    h.queue.Stop(sleeper);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(sleeper)));
    h.queue.Start(quick);
    ASSERT_TRUE(h.PumpUntil([&] { return h.queue.GetStatus(quick) == StatusCompleted; }));
    EXPECT_EQ(h.browser.shown, QStringList{h.queue.TaskAt(quick)->OutputPath});
}

TEST(TaskQueue, EngineThatCannotStartFails) {
    QueueHarness h;
    h.queue.SetEnginePath(h.dir.filePath("missing-engine"));
    const int row = h.AddScripted({"exit 0"});
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    ASSERT_EQ(h.delivered.size(), 2u);
    EXPECT_EQ(h.delivered[0].packed, PackStatus(StatusConverting, 0));
    EXPECT_EQ(h.delivered[1].packed, PackStatus(StatusFailed));
    EXPECT_EQ(h.queue.GetStatus(row), StatusFailed);
}

TEST(TaskQueue, CopiesAndMergesThroughRows) {
    QueueHarness h;
    const int a = h.AddScripted({"exit 0"}, "a");
    const int b = h.AddScripted({"exit 0"}, "b");
    ConversionOptions record;
    record.AudioBitRate = "192";
    record.Name = "renamed";
    record.ProfileName = "Other";
    h.queue.CopyToTask(a, record, 1, OptionAudioBitRate);
    h.queue.CopyToTask(b, record, 0, 0);
    ConversionOptions merged;
    h.queue.GetTaskOptions(a, merged);
    EXPECT_EQ(merged.AudioBitRate, "192");
    EXPECT_EQ(merged.Name, "a");
    h.queue.MergeInto(b, merged);
    EXPECT_EQ(merged.AudioBitRate, "192") << "b took the same bit rate with the profile fields";
    EXPECT_EQ(merged.AudioSampleRate, "") << "48000 against the record's empty rate";
    QString name;
    h.queue.GetProfileName(b, name);
    EXPECT_EQ(name, "Other");
}

} // namespace

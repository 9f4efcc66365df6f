/*
 * Tests TaskQueue through QueueHarness, whose scripted fake engines sleep, print lines, write
 * output or exit with a chosen code. A parameterized state table checks each Start, Stop and
 * final-report transition, starting from a status reached by BringTo. Further tests cover rows
 * outside the list, descriptor use, the running limit and launch order, and how fast a stop
 * arrives. They also cover removal and shutdown while engines run, a status sink that disappears,
 * and output-name reservation and overwrite rules. The rest cover progress, option copying and
 * merging, name cleaning, and the loudness-ceiling note in the last report.
 */
#include "tasks/AutoResetEvent.h"
#include "tasks/TaskStatusSink.h"
#include "tests/common/TableCase.h"
#include "tests/tasks/QueueHarness.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using enum TaskStatus;
using StartResult = TaskQueue::StartResult;
using RowUpdate = TaskQueue::RowUpdate;

// Brings a fresh task into the given status and returns its row. "Full" variants first fill
// every conversion slot with sleeping engines.
int BringTo(QueueHarness& h, TaskStatus status, bool full = false) {
    // Waiting is only reachable when every slot is busy, so MAX_RUNNING_CONVERSIONS sleepers are
    // started first. With ten slots the new task is then row 10.
    if (full || status == Waiting) {
        for (int i = 0; i < TaskQueue::MAX_RUNNING_CONVERSIONS; ++i) {
            h.queue.Start(h.AddScripted(SleeperScript()));
        }
    }
    QStringList script = SleeperScript();
    // Completed and Failed need runs that end by themselves with exit 0 or a nonzero code. Every
    // other status uses a sleeper that runs until stopped.
    if (status == Completed) {
        script = {"exit 0"};
    } else if (status == Failed) {
        script = {"exit 4"};
    }
    const int row = h.AddScripted(script);
    const qint32 id = h.IdOf(row);
    switch (status) {
    case None:
        break;
    case Waiting:
        EXPECT_EQ(h.queue.Start(row), StartResult::Queued);
        break;
    case Converting:
        EXPECT_EQ(h.queue.Start(row), StartResult::Launched);
        break;
    // Stopping is start then stop with no report pumped. RestartPending adds a Start while
    // stopping. Stopped waits for the worker's final report.
    case Stopping:
    case RestartPending:
    case Stopped:
        h.queue.Start(row);
        EXPECT_EQ(h.queue.Stop(row), Stopping);
        if (status == RestartPending) {
            EXPECT_EQ(h.queue.Start(row), StartResult::RestartQueued);
        } else if (status == Stopped) {
            EXPECT_TRUE(h.PumpUntilFinal(id));
        }
        break;
    case Completed:
    case Failed:
        h.queue.Start(row);
        EXPECT_TRUE(h.PumpUntilFinal(id));
        break;
    case Removed:
        ADD_FAILURE() << "a removed task has no row";
        break;
    }
    // The row is returned even when setup went wrong; this expectation then fails the case.
    EXPECT_EQ(h.queue.GetStatus(row), status);
    return row;
}

enum class Event { Start, Stop, FinalMessage };

// Stop always answers with the status it leaves, so the table needs no column for it.
struct TransitionCase {
    const char* name;
    TaskStatus from;
    bool full;
    Event event;
    TaskStatus to;
    // Compared only for Event::Start; for Stop the returned status is checked against to.
    StartResult started = StartResult::NotStarted; // of Start only

    friend void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }
};

class StateTableTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(StateTableTest, Transition) {
    const TransitionCase& c = GetParam();
    QueueHarness h;
    const int row = BringTo(h, c.from, c.full);
    switch (c.event) {
    case Event::Start:
        EXPECT_EQ(h.queue.Start(row), c.started);
        break;
    case Event::Stop:
        EXPECT_EQ(h.queue.Stop(row), c.to);
        break;
    case Event::FinalMessage:
        // Waits until the worker's final report has been handed to the queue.
        EXPECT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
        break;
    }
    // For RestartPendingFinalRelaunches, the final report frees the slot and the requeued task
    // takes it, so the row reads Converting.
    EXPECT_EQ(h.queue.GetStatus(row), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateTableTest,
    ::testing::Values(
        TransitionCase{"NoneStartLaunches", None, false, Event::Start, Converting,
                       StartResult::Launched},
        TransitionCase{"StoppedStartLaunches", Stopped, false, Event::Start, Converting,
                       StartResult::Launched},
        TransitionCase{"CompletedStartLaunches", Completed, false, Event::Start, Converting,
                       StartResult::Launched},
        TransitionCase{"FailedStartLaunches", Failed, false, Event::Start, Converting,
                       StartResult::Launched},
        TransitionCase{"NoneStartWithoutSlotWaits", None, true, Event::Start, Waiting,
                       StartResult::Queued},
        TransitionCase{"StoppingStartRestarts", Stopping, false, Event::Start, RestartPending,
                       StartResult::RestartQueued},
        TransitionCase{"WaitingStartUnchanged", Waiting, false, Event::Start, Waiting,
                       StartResult::NotStarted},
        TransitionCase{"ConvertingStartUnchanged", Converting, false, Event::Start, Converting,
                       StartResult::NotStarted},
        TransitionCase{"RestartPendingStartUnchanged", RestartPending, false, Event::Start,
                       RestartPending, StartResult::NotStarted},
        TransitionCase{"ConvertingStopStops", Converting, false, Event::Stop, Stopping},
        TransitionCase{"WaitingStopStopsAtOnce", Waiting, false, Event::Stop, Stopped},
        TransitionCase{"RestartPendingStopStops", RestartPending, false, Event::Stop, Stopping},
        TransitionCase{"NoneStopUnchanged", None, false, Event::Stop, None},
        TransitionCase{"CompletedStopUnchanged", Completed, false, Event::Stop, Completed},
        TransitionCase{"FailedStopUnchanged", Failed, false, Event::Stop, Failed},
        TransitionCase{"StoppedStopUnchanged", Stopped, false, Event::Stop, Stopped},
        TransitionCase{"StoppingFinalIsStopped", Stopping, false, Event::FinalMessage, Stopped},
        // Queued again and, with the slot it freed, launched at once.
        TransitionCase{"RestartPendingFinalRelaunches", RestartPending, false, Event::FinalMessage,
                       Converting}),
    CaseName());

TEST(TaskQueue, RowsOutsideTheListDoNothing) {
    QueueHarness h;
    h.AddScripted({"exit 0"});
    // With one row, indexes 1 and -1 are both outside the list. Each getter answers NotStarted,
    // nullopt or nullptr, and Remove(5) changes nothing.
    EXPECT_EQ(h.queue.Start(1), StartResult::NotStarted);
    EXPECT_EQ(h.queue.Start(-1), StartResult::NotStarted);
    EXPECT_EQ(h.queue.Stop(1), std::nullopt);
    EXPECT_EQ(h.queue.GetStatus(1), std::nullopt);
    EXPECT_EQ(h.queue.GetTaskOptions(1), std::nullopt);
    EXPECT_EQ(h.queue.GetProfileName(-1), std::nullopt);
    EXPECT_EQ(h.queue.TaskAt(1), nullptr);
    h.queue.Remove(5);
    EXPECT_EQ(h.queue.TaskCount(), 1);
    EXPECT_EQ(h.queue.RunningCount(), 0);
}

// Every task has a stop event. A descriptor each would run a list of a few thousand files out
// of the process's limit (1,024 on many desktops): only a running task holds one.
TEST(TaskQueue, TasksHoldNoDescriptorsOnceTheirRunsEnd) {
    // Counts entries in /proc/self/fd, so this test needs Linux. The iterator's own descriptor is
    // counted both times and cancels out in the difference.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    QueueHarness h;
    std::vector<int> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(h.AddScripted({"exit 0"}));
    }
    const auto before = openDescriptors();
    // The 3000 added tasks reuse row 0's options with sources that do not exist; they are never
    // started, so only their stop events could hold descriptors.
    const ConversionOptions options = *h.queue.GetTaskOptions(0);
    for (int i = 0; i < 3000; ++i) {
        h.queue.AddTask(QStringLiteral("/nowhere/%1.wav").arg(i), options);
    }
    // A margin of under 6 allows a few unrelated descriptors, while one per task would exceed it
    // by thousands.
    EXPECT_LT(openDescriptors() - before, 6) << "waiting tasks hold descriptors";
    for (const int row : rows) {
        h.queue.Start(row);
    }
    for (const int row : rows) {
        ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
        EXPECT_EQ(h.queue.GetStatus(row), Completed);
    }
    EXPECT_LT(openDescriptors() - before, 6) << "finished runs kept their descriptors";
}

TEST(TaskQueue, TwelveStartedTenRunAndTheRestFollowInOrder) {
    QueueHarness h;
    std::vector<StartResult> results;
    for (int i = 0; i < 12; ++i) {
        // The limit is ten, so the first ten starts launch and the last two queue.
        results.push_back(h.queue.Start(h.AddScripted(SleeperScript())));
    }
    std::vector<StartResult> expected(10, StartResult::Launched);
    expected.insert(expected.end(), 2, StartResult::Queued);
    EXPECT_EQ(results, expected);
    EXPECT_EQ(h.queue.RunningCount(), 10);

    // Stopping row 3 frees a slot once its final report is handled; row 10, the first one queued,
    // takes it and row 11 keeps waiting.
    h.queue.Stop(3);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(3)));
    EXPECT_EQ(h.queue.GetStatus(10), Converting) << "the first waiting task goes first";
    EXPECT_EQ(h.queue.GetStatus(11), Waiting);
    h.queue.Stop(0);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0)));
    EXPECT_EQ(h.queue.GetStatus(11), Converting);
    EXPECT_EQ(h.queue.RunningCount(), 10);
}

TEST(TaskQueue, ASetLimitBoundsTheRunningConversions) {
    QueueHarness h;
    // Lowers the limit to two, so the third Start queues.
    h.queue.SetMaxRunning(2);
    std::vector<StartResult> results;
    for (int i = 0; i < 3; ++i) {
        results.push_back(h.queue.Start(h.AddScripted(SleeperScript())));
    }
    EXPECT_EQ(results,
              (std::vector{StartResult::Launched, StartResult::Launched, StartResult::Queued}));
    h.queue.Stop(0);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0)));
    EXPECT_EQ(h.queue.GetStatus(2), Converting) << "a freed slot goes to the waiting task";
    EXPECT_EQ(h.queue.RunningCount(), 2);
}

TEST(TaskQueue, StoppedWaitingTaskIsSkippedWhenItsTurnComes) {
    QueueHarness h;
    // BringTo fills rows 0–9 with sleepers, so waiting is row 10 and next is row 11.
    const int waiting = BringTo(h, Waiting);
    const int next = h.AddScripted(SleeperScript());
    EXPECT_EQ(h.queue.Start(next), StartResult::Queued);
    EXPECT_EQ(h.queue.Stop(waiting), Stopped);

    // Row 0's slot frees: the stopped row 10 is passed over and row 11 launches.
    h.queue.Stop(0);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0)));
    EXPECT_EQ(h.queue.GetStatus(waiting), Stopped);
    EXPECT_EQ(h.queue.GetStatus(next), Converting);
}

TEST(TaskQueue, AfterStopTheWorkerCanNoLongerChangeTheRow) {
    QueueHarness h;
    // The second progress line comes only after a 1.5-second sleep, giving time to stop the run
    // between the two.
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
    // The pump stops as soon as the 10% report is in, so it is the last one delivered.
    EXPECT_EQ(h.delivered.back().result, RowUpdate::ShowReport)
        << "progress shows while converting";
    const size_t before = h.delivered.size();
    EXPECT_EQ(h.queue.Stop(row), Stopping);
    ASSERT_TRUE(h.PumpUntilFinal(id));
    // Every report handled after Stop, including the final one, must leave the row alone.
    for (size_t i = before; i < h.delivered.size(); ++i) {
        EXPECT_EQ(h.delivered[i].result, RowUpdate::KeepRow)
            << "report " << i << " would overwrite \"Stopped\"";
    }
    EXPECT_EQ(h.queue.GetStatus(row), Stopped);
}

TEST(TaskQueue, ProgressRisesAndTheRunCompletes) {
    QueueHarness h;
    // The sleeps between the two progress lines put them in separate reports, giving several
    // percentages to compare.
    const int row = h.AddScripted({"out size=1kB time=25.00 bitrate=1\\n", "sleep 1100",
                                   "out size=2kB time=75.00 bitrate=1\\n", "sleep 1100",
                                   "write-output done", "exit 0"});
    const qint32 id = h.IdOf(row);
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(id));
    std::vector<int> percents;
    for (const auto& d : h.delivered) {
        if (d.id == id && StatusCode(d.packed) == Converting) {
            percents.push_back(StatusPercent(d.packed));
        }
    }
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0) << "every run first reports 0%";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 75);
    EXPECT_EQ(h.queue.GetStatus(row), Completed);
    QFile output(h.queue.TaskAt(row)->OutputPath);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    // The engine's "write-output done" line writes the task's output file, which must hold exactly
    // those bytes.
    EXPECT_EQ(output.readAll(), "done");
}

TEST(TaskQueue, StopReachesTheWorkerAtOnce) {
    QueueHarness h;
    const int row = h.AddScripted(SleeperScript(h.PidFile(0)));
    h.queue.Start(row);
    // The engine runs its script once the worker has started it; the worker then enters its
    // one-second wait (or is about to, and then sees the stop before waiting at all).
    ASSERT_GT(WaitForPid(h.PidFile(0)), 0);
    const auto before = std::chrono::steady_clock::now();
    h.queue.Stop(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    // A worker that slept through its wait would end about a second after the engine started;
    // one woken by the stop ends within milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
}

TEST(TaskQueue, RemovingAConvertingTaskFreesItAtOnceAndKillsItsEngine) {
    QueueHarness h;
    // The two exit-0 rows are never started; they check that rows around the removed one shift
    // correctly.
    h.AddScripted({"exit 0"});
    const int row = h.AddScripted(SleeperScript(h.PidFile(1)));
    h.AddScripted({"exit 0"});
    h.queue.Start(row);
    const pid_t pid = WaitForPid(h.PidFile(1));
    ASSERT_GT(pid, 0);
    const qint32 id = h.IdOf(row);
    const std::weak_ptr<const ConversionTask> task = h.queue.TaskAt(row);
    const std::weak_ptr<AutoResetEvent> workerShare = task.lock()->StopEvent;

    h.queue.Remove(row);
    // Remove frees the task at once even though its engine still runs.
    EXPECT_TRUE(task.expired()) << "the worker holds a copy of what it needs, not the task";
    EXPECT_FALSE(workerShare.expired()) << "the worker still holds its stop signal";
    EXPECT_EQ(h.queue.TaskCount(), 2);
    EXPECT_FALSE(h.queue.HasId(id));
    EXPECT_EQ(h.queue.RowOf(h.queue.TaskAt(1)->Id), 1) << "later rows move up";
    // The removed task's final report is still pumped by id and shown, though no row remains.
    ASSERT_TRUE(h.PumpUntilFinal(id));
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_EQ(h.queue.RunningCount(), 0) << "the removed task's final message frees its slot";
    EXPECT_EQ(h.delivered.back().result, RowUpdate::ShowReport);
    EXPECT_EQ(h.queue.RowOf(id), std::nullopt) << "no row for a removed task";

    // The worker is reaped at a report that comes after its thread ended, which may be a
    // moment after its final report.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Each call with id -1 gives the queue a chance to reap workers whose threads have ended.
    while (!workerShare.expired() && std::chrono::steady_clock::now() < deadline) {
        h.queue.OnTaskStatus(-1, PackStatus(Converting));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(workerShare.expired());
}

TEST(TaskQueue, ShutdownLeavesNoEngineRunning) {
    QueueHarness h;
    std::vector<pid_t> pids;
    for (int i = 0; i < 12; ++i) {
        // Pid files 0–11 are passed, but only the ten launched engines write theirs; 10 and 11
        // stay waiting.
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

// Passes reports on to a log that outlives it, so that what reached it can be read after it
// is gone.
class ForwardingSink : public TaskStatusSink {
public:
    // The log is held by a shared pointer, so it survives this sink and can be read after it.
    explicit ForwardingSink(std::shared_ptr<RecordingSink> log) : m_log(std::move(log)) {}
    void PostTaskStatus(qint32 id, quint32 packed, const TaskFailure& failure) override {
        m_log->PostTaskStatus(id, packed, failure);
    }

private:
    std::shared_ptr<RecordingSink> m_log;
};

// Stands for the window: it owns the sink its queue reports to and shuts the queue down
// before the sink goes.
struct SinkOwner {
    // The queue keeps only a pointer to the sink. The destructor shuts the queue down first, and
    // members are destroyed in reverse order, so queue goes before sink.
    explicit SinkOwner(std::shared_ptr<RecordingSink> log) : sink(std::move(log)) {
        queue.SetStatusSink(&sink);
    }
    ~SinkOwner() { queue.Shutdown(); }

    ForwardingSink sink;
    TaskQueue queue;
};

TEST(TaskQueue, AWorkerThatOutlivesShutdownNeverReportsToTheGoneSink) {
    QTemporaryDir dir;
    const QString script = dir.filePath("stubborn.txt");
    const QString pidFile = dir.filePath("stubborn.pid");
    // Ignores the stop signal, so its worker waits out the grace period before killing it.
    WriteScript(script, {"ignore-term", "pidfile " + pidFile, "sleep 60000"});
    auto log = std::make_shared<RecordingSink>();
    std::weak_ptr<AutoResetEvent> workerShare;
    pid_t pid = -1;
    {
        auto owner = std::make_unique<SinkOwner>(log);
        owner->queue.SetEnginePath(QStringLiteral(FAKE_ENGINE_PATH));
        owner->queue.SetOutputFolder(dir.path() + "/");
        // A short wait makes Shutdown give up on the stubborn worker and return while it still
        // runs.
        owner->queue.SetShutdownWait(100ms);
        ConversionOptions options;
        options.Name = "late";
        options.Type = ".mp3";
        owner->queue.AddTask(script, options);
        ASSERT_EQ(owner->queue.Start(0), StartResult::Launched);
        pid = WaitForPid(pidFile);
        ASSERT_GT(pid, 0);
        workerShare = owner->queue.TaskAt(0)->StopEvent;
        // Destroys the owner: Shutdown, then the queue, then the sink. The still-running worker
        // must not reach the destroyed sink afterwards.
        owner.reset();
    }
    ASSERT_TRUE(ProcessAlive(pid)) << "the worker must still be stopping its engine";
    ASSERT_FALSE(workerShare.expired()) << "the running worker holds what it uses";

    // The worker kills the engine after the grace period, reports, ends and frees its share.
    for (int waited = 0; waited < 15000 && !workerShare.expired(); waited += 10) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(workerShare.expired()) << "a let-go worker frees what it held when it ends";
    EXPECT_FALSE(ProcessAlive(pid));
    RecordingSink::Report report{};
    int reports = 0;
    // A zero timeout drains what the log already holds; any final status here would mean the
    // worker reported after its sink was gone.
    while (log->Take(report, 0)) {
        ++reports;
        EXPECT_EQ(StatusCode(report.packed), Converting) << "a report passed the closed gate";
    }
    EXPECT_GE(reports, 1) << "the run's first report arrived while its owner was there";
}

TEST(TaskQueue, ReservedOutputIsRemovedWhenARunProducesNothing) {
    QueueHarness h;
    // With overwrite off, Start reserves the output name by creating the file, as the next
    // expectation shows for the sleeper.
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
    EXPECT_EQ(h.queue.GetStatus(failing), Failed);
    // The failed and stopped runs delete their reserved, empty files; the completed one keeps its
    // four bytes of "data".
    EXPECT_FALSE(QFile::exists(h.queue.TaskAt(failing)->OutputPath));
    EXPECT_FALSE(QFile::exists(h.queue.TaskAt(stopped)->OutputPath));
    EXPECT_EQ(QFileInfo(h.queue.TaskAt(completed)->OutputPath).size(), 4);
}

TEST(TaskQueue, AFileTheUserHadIsNeverRemoved) {
    QueueHarness h;
    h.queue.SetOverwriteExisting(true);
    const int row = h.AddScripted({"exit 1"}, "mine");
    const QString mine = h.dir.filePath("mine.mp3");
    // With overwrite on, the run takes this existing name. Its failure must not delete a file the
    // run did not create.
    QFile(mine).open(QIODevice::WriteOnly); // an empty file of the user's
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    EXPECT_EQ(h.queue.TaskAt(row)->OutputPath, mine);
    EXPECT_TRUE(QFile::exists(mine));
}

// With overwrite on, a run still never replaces a source of the queue (under any name that
// reaches it), a file protected as another input, or another row's output: it takes the next
// free name. What the user asked to replace is replaced.
TEST(TaskQueue, OverwriteNeverReplacesAnInputOrAnotherRowsOutput) {
    QueueHarness h;
    h.queue.SetOverwriteExisting(true);
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // A row whose output name is its own source's.
    const QString script = h.dir.filePath("self.txt");
    WriteScript(script, {"write-output converted"});
    // An empty script, added only to obtain default options, is then removed; self becomes row 0.
    ConversionOptions asText = *h.queue.GetTaskOptions(h.AddScripted({}, "unused"));
    h.queue.Remove(0);
    asText.Type = ".txt";
    asText.Name = "self";
    const int self = h.queue.AddTask(script, asText);
    // Read before the runs, so a replaced source would show as different content.
    const QByteArray source = [&] {
        QFile file(script);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Two rows that want one name.
    const int first = h.AddScripted({"write-output first"}, "same");
    const int second = h.AddScripted({"write-output second"}, "same");
    // An input of the run that is no row, reached through a second name.
    write(h.dir.filePath("input.wav"), "an input");
    // linked.mp3 is a hard link to the protected input.wav. The "linked" row's usual name is the
    // same file, so it takes linked(0).mp3.
    ASSERT_EQ(::link(QFile::encodeName(h.dir.filePath("input.wav")),
                     QFile::encodeName(h.dir.filePath("linked.mp3"))),
              0);
    h.queue.ProtectFile(h.dir.filePath("input.wav"));
    const int linked = h.AddScripted({"write-output linked"}, "linked");
    // A file of the user's that the user asked to replace.
    write(h.dir.filePath("plain.mp3"), "old");
    const int plain = h.AddScripted({"write-output new"}, "plain");

    for (int row : {self, first, second, linked, plain}) {
        h.queue.Start(row);
    }
    for (int row : {self, first, second, linked, plain}) {
        ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
        EXPECT_EQ(h.queue.GetStatus(row), Completed);
    }
    const auto content = [&h](int row) {
        QFile file(h.queue.TaskAt(row)->OutputPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFile sourceFile(h.queue.TaskAt(self)->SourcePath);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(sourceFile.readAll(), source) << "a source was replaced";
    EXPECT_EQ(h.queue.TaskAt(self)->OutputPath, h.dir.filePath("self(0).txt"));
    EXPECT_EQ(content(self), "converted");
    EXPECT_EQ(h.queue.TaskAt(first)->OutputPath, h.dir.filePath("same.mp3"));
    EXPECT_EQ(h.queue.TaskAt(second)->OutputPath, h.dir.filePath("same(0).mp3"));
    EXPECT_EQ(content(first), "first");
    EXPECT_EQ(content(second), "second");
    EXPECT_EQ(h.queue.TaskAt(linked)->OutputPath, h.dir.filePath("linked(0).mp3"));
    QFile input(h.dir.filePath("input.wav"));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll(), "an input");
    EXPECT_EQ(h.queue.TaskAt(plain)->OutputPath, h.dir.filePath("plain.mp3"));
    EXPECT_EQ(content(plain), "new");

    // Run again, with no other rows running: each row replaces its own output.
    h.queue.Start(second);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(second)));
    EXPECT_EQ(h.queue.TaskAt(second)->OutputPath, h.dir.filePath("same(0).mp3"));
}

// An engine whose reserved name another writer took meanwhile writes to a free "name(n)"
// beside it and says which; the task's output is then that file.
TEST(TaskQueue, AnOutputMovedToAFreeNameIsTheTasksOutput) {
    QueueHarness h;
    h.queue.SetOverwriteExisting(false);
    // The engine's line reports number 4, so the task's output becomes moved(4).mp3 beside the
    // reserved moved.mp3.
    const int row = h.AddScripted({"out output moved to name number: 4\\n"}, "moved");
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    EXPECT_EQ(h.queue.GetStatus(row), Completed);
    EXPECT_EQ(h.queue.TaskAt(row)->OutputPath, h.dir.filePath("moved(4).mp3"));
}

TEST(TaskQueue, FileBrowserShowsOnlyTheLastRunningCompletion) {
    QueueHarness h;
    h.queue.SetOpenFolderWhenDone(true);
    const int quick = h.AddScripted({"write-output a"});
    const int sleeper = h.AddScripted(SleeperScript());
    h.queue.Start(sleeper);
    h.queue.Start(quick);
    // The quick run completes while the sleeper still converts, so no folder is shown.
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(quick)));
    EXPECT_TRUE(h.browser.shown.isEmpty()) << "another conversion is still running";

    h.queue.Stop(sleeper);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(sleeper)));
    // After the sleeper is stopped (which shows nothing), quick runs alone and its completion
    // shows its own output once.
    h.queue.Start(quick);
    ASSERT_TRUE(h.PumpUntil([&] { return h.queue.GetStatus(quick) == Completed; }));
    EXPECT_EQ(h.browser.shown, QStringList{h.queue.TaskAt(quick)->OutputPath});
}

TEST(TaskQueue, EngineThatCannotStartFails) {
    QueueHarness h;
    h.queue.SetEnginePath(h.dir.filePath("missing-engine"));
    const int row = h.AddScripted({"exit 0"});
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    // A missing engine gives exactly two reports: the opening 0% and a Failed with no percentage.
    ASSERT_EQ(h.delivered.size(), 2u);
    EXPECT_EQ(h.delivered[0].packed, PackStatus(Converting, 0));
    EXPECT_EQ(h.delivered[1].packed, PackStatus(Failed));
    EXPECT_EQ(h.queue.GetStatus(row), Failed);
}

TEST(TaskQueue, CopiesAndMergesThroughRows) {
    QueueHarness h;
    const int a = h.AddScripted({"exit 0"}, "a");
    const int b = h.AddScripted({"exit 0"}, "b");
    ConversionOptions record;
    record.AudioBitRate = "192";
    record.Name = "renamed";
    record.ProfileName = "Other";
    // OneField copies only the audio bit rate, so a keeps its name "a". ProfileFields gives b the
    // record's bit rate, empty sample rate and profile name.
    h.queue.CopyToTask(a, record, TaskQueue::CopyMode::OneField, OptionAudioBitRate);
    h.queue.CopyToTask(b, record, TaskQueue::CopyMode::ProfileFields);
    ASSERT_TRUE(h.queue.GetTaskOptions(a));
    ConversionOptions merged = *h.queue.GetTaskOptions(a);
    EXPECT_EQ(merged.AudioBitRate, "192");
    EXPECT_EQ(merged.Name, "a");
    // MergeInto keeps a field of merged only where row b holds the same value and blanks it
    // otherwise.
    h.queue.MergeInto(b, merged);
    EXPECT_EQ(merged.AudioBitRate, "192") << "b took the same bit rate with the profile fields";
    EXPECT_EQ(merged.AudioSampleRate, "") << "48000 against the record's empty rate";
    EXPECT_EQ(h.queue.GetProfileName(b), "Other");
}

TEST(TaskQueue, ATaskNameNeverHoldsAForbiddenCharacter) {
    QueueHarness h;
    const int row = h.AddScripted({"exit 0"}, "ab");
    ConversionOptions record;
    record.Name = "<c|d>";
    // The characters "<", "|" and ">" are dropped, leaving "cd", which then names the output file.
    h.queue.CopyToTask(row, record, TaskQueue::CopyMode::OneField, OptionName);
    EXPECT_EQ(h.queue.TaskAt(row)->Name, "cd");
    h.queue.SetOutputFolder(h.dir.path() + "/");
    ASSERT_EQ(h.queue.Start(row), StartResult::Launched);
    EXPECT_EQ(h.queue.TaskAt(row)->OutputPath, h.dir.path() + "/cd.mp3");
    EXPECT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
}

} // namespace

namespace {

struct CeilingNoteCase {
    const char* name;
    QStringList script;
    TaskStatus status;
    // The expected value of the last report's BelowTargetLu, or nullopt when the report must carry
    // none.
    std::optional<double> belowTarget;
    friend void PrintTo(const CeilingNoteCase& c, std::ostream* os) { *os << c.name; }
};

class CeilingNoteTest : public ::testing::TestWithParam<CeilingNoteCase> {};

// A ceiling line stating 3.7 LU, the value the Limited case expects.
constexpr const char* kLimited = "out loudness: limited by the true-peak ceiling of -1.0 dBTP, "
                                 "3.7 LU below the target of -14.0 LUFS\\n";

TEST_P(CeilingNoteTest, TheLastReportSaysHowFarTheCeilingKeptTheOutputBelowTheTarget) {
    const CeilingNoteCase& c = GetParam();
    QueueHarness h;
    const int row = h.AddScripted(c.script);
    h.queue.Start(row);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(row)));
    const QueueHarness::Delivered& last = h.delivered.back();
    EXPECT_EQ(StatusCode(last.packed), c.status);
    // Only the last report is checked, so the note must survive later progress lines to reach the
    // final status.
    ASSERT_EQ(last.failure.BelowTargetLu.has_value(), c.belowTarget.has_value());
    if (c.belowTarget) {
        EXPECT_DOUBLE_EQ(*last.failure.BelowTargetLu, *c.belowTarget);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CeilingNoteTest,
    ::testing::Values(
        CeilingNoteCase{"Limited",
                        {"out loudness: input -30.0 LUFS, true peak -4.3 dBTP; gain +3.3 dB, "
                         "output -26.7 LUFS\\n",
                         kLimited, "out time=20.00 \\n", "write-output a"},
                        Completed,
                        3.7},
        // Split over two reads, with the progress line after it.
        CeilingNoteCase{
            "LimitedInPieces",
            {"out loudness: limited by the true-peak ceil", "sleep 1200",
             "out ing of -1.0 dBTP, 0.6 LU below the target of -16.0 LUFS\\ntime=2.00\\n",
             "write-output a"},
            Completed,
            0.6},
        CeilingNoteCase{"ReachedTheTarget",
                        {"out loudness: input -30.0 LUFS, true peak -20.0 dBTP; gain +14.0 dB, "
                         "output -16.0 LUFS\\n",
                         "write-output a"},
                        Completed,
                        std::nullopt},
        // A run that failed after its measure has no output to describe.
        CeilingNoteCase{"FailedAfterIt",
                        {kLimited, "out Error: the file is empty\\n", "exit 1"},
                        Failed,
                        std::nullopt}),
    CaseName());

} // namespace

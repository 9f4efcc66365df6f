/*
 * Tests EngineProcess by running a fake engine that follows a script, one command per line,
 * written to a temporary file and passed after -i. The tests check that standard output and error
 * are joined, that large bursts and UTF-8 characters split across writes arrive whole, and that
 * reads do not block. They also check that arguments arrive exactly as given, that the engine
 * starts with default signal state, and that failures and crashes give proper results. Waits must
 * end on exit or on a stop event, and termination and destruction must leave no live process.
 * AutoResetEvent's pollable descriptor and ProbeMedia are tested with the same helpers.
 */
#include "tasks/EngineProcess.h"
#include "tasks/AutoResetEvent.h"
#include "tasks/ProbeMedia.h"
#include "tests/tasks/QueueHarness.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

class EngineProcessTest : public ::testing::Test {
protected:
    // A counter gives each script its own file, s0.txt, s1.txt and so on. A "\\n" in the C++
    // source reaches the file as a backslash and n for the fake engine to read.
    QString Script(const QStringList& lines) {
        const QString path = m_dir.filePath(QStringLiteral("s%1.txt").arg(m_nScripts++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n').toUtf8() + '\n');
        return path;
    }
    bool StartScript(EngineProcess& engine, const QStringList& lines) {
        return engine.Start(QStringLiteral(FAKE_ENGINE_PATH), {"-i", Script(lines)});
    }
    // Reads with ReadAvailable alone, as a worker does, until the engine has ended.
    static QString PollAll(EngineProcess& engine) {
        QString all, chunk;
        for (;;) {
            // Exit is sampled before draining, so output written just before the end is still read
            // in the same pass before returning.
            const bool ended = engine.HasExited();
            while (engine.ReadAvailable(chunk)) {
                all += chunk;
            }
            if (ended) {
                return all;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    QTemporaryDir m_dir;
    int m_nScripts = 0;
};

TEST_F(EngineProcessTest, JoinsStandardOutputAndErrorAndGivesTheExitCode) {
    EngineProcess engine;
    ASSERT_TRUE(
        StartScript(engine, {"out to stdout\\n", "sleep 20", "err to stderr\\n", "exit 3"}));
    QString output;
    EXPECT_TRUE(engine.ReadAll(output));
    // The sleep between the two writes keeps them in order, and both streams arrive joined in the
    // one string.
    EXPECT_EQ(output, "to stdout\nto stderr\n");
    EXPECT_TRUE(engine.HasExited());
    int code = 0;
    engine.GetExitCode(code);
    EXPECT_EQ(code, 3);
}

TEST_F(EngineProcessTest, LosesNothingOfALargeBurst) {
    EngineProcess engine;
    ASSERT_TRUE(StartScript(engine, {"bulk 100000", "out \\nend"}));
    const QString output = PollAll(engine);
    // 100000 characters of bulk output plus the four of "\nend".
    EXPECT_EQ(output.size(), 100004);
    EXPECT_TRUE(output.endsWith("x\nend"));
}

TEST_F(EngineProcessTest, KeepsACharacterSplitBetweenTwoWrites) {
    EngineProcess engine;
    // "é" is C3 A9 in UTF-8; the two bytes arrive in two writes far apart.
    ASSERT_TRUE(StartScript(engine, {"out caf\\xC3", "sleep 200", "out \\xA9 time=1.0"}));
    EXPECT_EQ(PollAll(engine), QString::fromUtf8("café time=1.0"));
}

TEST_F(EngineProcessTest, ReadAvailableDoesNotBlock) {
    EngineProcess engine;
    ASSERT_TRUE(StartScript(engine, {"sleep 3000"}));
    // With nothing to read, the call returns false and leaves chunk as it was.
    QString chunk = "kept";
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.ReadAvailable(chunk));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(chunk, "kept");
    EXPECT_FALSE(engine.HasExited());
}

TEST_F(EngineProcessTest, ReadAllCollectsOutputLeftInThePipeAtTheEnd) {
    EngineProcess engine;
    ASSERT_TRUE(StartScript(engine, {"bulk 3000", "out \\nDuration: 00:00:05.00, bitrate: 1"}));
    // The engine ends with its output still queued: the pipe holds all of it.
    ASSERT_TRUE(engine.WaitForExit(60s));
    QString output;
    engine.ReadAll(output);
    EXPECT_TRUE(output.endsWith("Duration: 00:00:05.00, bitrate: 1"));
}

TEST_F(EngineProcessTest, ArgumentsArriveExactlyAsGiven) {
    EngineProcess engine;
    const QString odd = R"(/tmp/a "quoted" name -y.wav)";
    ASSERT_TRUE(engine.Start(QStringLiteral(FAKE_ENGINE_PATH),
                             {"-i", Script({"args"}), "-y", odd, QString::fromUtf8("ü ß")}));
    QString output;
    engine.ReadAll(output);
    // The fake engine echoes each argument between brackets on its own line, so quotes, spaces, a
    // dash and non-ASCII text must arrive unsplit and unchanged.
    EXPECT_TRUE(output.contains("[" + odd + "]\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("[ü ß]\n")));
}

// The program blocks signals on its threads, ignores SIGPIPE and may handle others; the
// engine must start with none of that.
TEST_F(EngineProcessTest, EngineStartsWithDefaultSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handle {};
    handle.sa_handler = [](int) {};
    struct sigaction oldPipe {
    }, oldUsr2{}, oldHup{};
    // The test gives this thread ignored, handled and blocked signals, so the engine can be
    // checked for having reset them.
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGUSR2, &handle, &oldUsr2);
    sigaction(SIGHUP, &ignore, &oldHup);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);

    EngineProcess engine;
    const bool started = StartScript(engine, {"signals"});
    QString output;
    const bool read = started && engine.ReadAll(output);
    sigset_t afterStart;
    // Signal state is restored before any ASSERT, which returns early and would otherwise leave
    // the test process altered.
    pthread_sigmask(SIG_SETMASK, &saved, &afterStart);
    struct sigaction usr2Now {};
    sigaction(SIGUSR2, &oldUsr2, &usr2Now);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);

    ASSERT_TRUE(started);
    ASSERT_TRUE(read);
    // The fake engine prints its kernel signal masks; a blocked mask of all zeros means nothing
    // carried over from the blocked set.
    EXPECT_TRUE(output.contains(QRegularExpression("SigBlk:\\s+0+\n"))) << qPrintable(output);
    // An ignored SIGHUP stays ignored, as across any exec; SIGPIPE does not.
    const QRegularExpressionMatch ignored =
        QRegularExpression("SigIgn:\\s+([0-9a-f]+)").match(output);
    ASSERT_TRUE(ignored.hasMatch()) << qPrintable(output);
    const qulonglong mask = ignored.captured(1).toULongLong(nullptr, 16);
    // Signal n is bit n - 1 of the mask.
    EXPECT_FALSE(mask & (1ULL << (SIGPIPE - 1)));
    EXPECT_TRUE(mask & (1ULL << (SIGHUP - 1)));
    // Starting the engine leaves this thread's mask and handlers as they were.
    EXPECT_TRUE(sigismember(&afterStart, SIGUSR1));
    // SIGINT was never in the blocked set, so starting the engine must not add it.
    EXPECT_FALSE(sigismember(&afterStart, SIGINT));
    EXPECT_EQ(usr2Now.sa_handler, handle.sa_handler);
}

TEST_F(EngineProcessTest, MissingProgramFailsToStart) {
    EngineProcess engine;
    EXPECT_FALSE(engine.Start(m_dir.filePath("no-engine"), {"-i", "x"}));
    QString chunk;
    // After a failed start there is nothing to read.
    EXPECT_FALSE(engine.ReadAvailable(chunk));
}

TEST_F(EngineProcessTest, CrashIsAFailureExitCode) {
    EngineProcess engine;
    // A death by signal 11 must still give a nonzero exit code, not 0.
    ASSERT_TRUE(StartScript(engine, {"signal 11"}));
    QString output;
    engine.ReadAll(output);
    int code = 0;
    engine.GetExitCode(code);
    EXPECT_NE(code, 0);
}

// The wait ends with the engine, not at its time-out, and an ended engine ends it at once.
TEST_F(EngineProcessTest, WaitForExitReturnsWhenTheEngineEnds) {
    EngineProcess engine;
    ASSERT_TRUE(StartScript(engine, {"sleep 1500", "exit 4"}));
    EXPECT_FALSE(engine.WaitForExit(20ms)) << "the engine is still sleeping";
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.WaitForExit(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    int code = 0;
    engine.GetExitCode(code);
    EXPECT_EQ(code, 4);
    // A zero timeout is enough once the engine has ended.
    EXPECT_TRUE(engine.WaitForExit(0ms));
}

// The stop event's descriptor ends the wait while the engine still runs, and stops waking it
// once a wait on the event has cleared it.
TEST_F(EngineProcessTest, WaitForExitAlsoEndsWhenTheStopEventIsSet) {
    EngineProcess engine;
    ASSERT_TRUE(StartScript(engine, {"sleep 1500", "exit 4"}));
    AutoResetEvent stop;
    // The descriptor is held for the whole test and released at its end.
    const int stopFd = stop.AcquirePollFd();
    ASSERT_GE(stopFd, 0);
    EXPECT_FALSE(engine.WaitForExit(20ms, stopFd)) << "the engine is still sleeping";
    std::jthread setter([&stop] {
        std::this_thread::sleep_for(50ms);
        stop.Set();
    });
    // Were the event not to wake it, this would last until the engine ended, and say so.
    EXPECT_FALSE(engine.WaitForExit(1h, stopFd));
    // The event is still set, which shows that the wait only watched the descriptor and did not
    // clear it.
    EXPECT_TRUE(stop.Wait(0ms));
    // Now that the event is cleared, its descriptor no longer wakes the wait, which lasts until
    // the engine ends.
    EXPECT_TRUE(engine.WaitForExit(60s, stopFd));
    int code = 0;
    engine.GetExitCode(code);
    EXPECT_EQ(code, 4);
    stop.ReleasePollFd();
}

// Readable just while the event is set, and made only while someone holds it.
TEST(AutoResetEventTest, ItsDescriptorIsReadableJustWhileItIsSet) {
    // poll with a zero timeout checks readability without blocking.
    const auto readable = [](int fd) {
        pollfd poll{fd, POLLIN, 0};
        return ::poll(&poll, 1, 0) == 1;
    };
    AutoResetEvent event;
    // Set before anyone held the descriptor: it is born readable.
    event.Set();
    const int fd = event.AcquirePollFd();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(readable(fd));
    event.Set();
    EXPECT_TRUE(readable(fd)) << "looking must not clear it";
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(readable(fd)) << "one wait clears it, however often it was set";
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    event.Reset();
    EXPECT_FALSE(readable(fd));

    // A second holder shares it; it goes only when the last lets go.
    EXPECT_EQ(event.AcquirePollFd(), fd);
    event.ReleasePollFd();
    // F_GETFD returns FD_CLOEXEC while the descriptor is open and -1 once it has been closed.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "released while still held";
    event.ReleasePollFd();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "kept after the last holder let go";
    EXPECT_FALSE(event.Wait(0ms));
}

TEST_F(EngineProcessTest, TerminateEndsEvenAnEngineThatIgnoresTheRequest) {
    for (const bool ignoresTerm : {false, true}) {
        EngineProcess engine;
        const QString pidFile = m_dir.filePath(QStringLiteral("p%1").arg(ignoresTerm));
        QStringList script = SleeperScript(pidFile);
        if (ignoresTerm) {
            script.prepend("ignore-term");
        }
        ASSERT_TRUE(StartScript(engine, script));
        const pid_t pid = WaitForPid(pidFile);
        ASSERT_GT(pid, 0);
        // In the ignore-term run, Terminate can pass only by going beyond SIGTERM.
        engine.Terminate();
        EXPECT_TRUE(engine.HasExited());
        EXPECT_FALSE(ProcessAlive(pid)) << "ignores SIGTERM: " << ignoresTerm;
    }
}

TEST_F(EngineProcessTest, ClosingARunningEngineKillsAndReapsIt) {
    const QString pidFile = m_dir.filePath("closing.pid");
    pid_t pid = -1;
    {
        EngineProcess engine;
        ASSERT_TRUE(StartScript(engine, SleeperScript(pidFile)));
        pid = WaitForPid(pidFile);
        ASSERT_GT(pid, 0);
    }
    EXPECT_FALSE(ProcessAlive(pid)) << "no engine outlives its runner, and none is a zombie";
}

// Reuses the fixture's script helpers.
class ProbeMediaTest : public EngineProcessTest {};

TEST_F(ProbeMediaTest, ReadsTheDurationFromTheEngine) {
    QString text;
    // The marker is written to standard error, so the probe must read the joined output.
    EXPECT_TRUE(ProbeMedia(Script({"out Input #0\\n", "err   Duration: 00:03:25.12, start: "
                                                      "0.000000, bitrate: 128 kb/s\\n"}),
                           text, QStringLiteral(FAKE_ENGINE_PATH)));
    EXPECT_EQ(text, "00:03:25");
}

TEST_F(ProbeMediaTest, FailsWithoutAMarkerOrAnEngine) {
    QString text;
    EXPECT_FALSE(
        ProbeMedia(Script({"out not media\\n", "exit 1"}), text, QStringLiteral(FAKE_ENGINE_PATH)));
    // A missing engine program fails even though the script holds a valid marker.
    EXPECT_FALSE(ProbeMedia(Script({"out Duration: 00:00:01.00, bitrate: 1"}), text,
                            m_dir.filePath("no-engine")));
}

} // namespace

// The long-lived probe engines and the threads that drive them, with the fake engine playing
// a probe service: each file given to it is a script of what the engine does on that file.
#include "tasks/ProbePool.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Collects a pool's results as its notifications announce them.
class Collector {
public:
    // The returned callback captures this, so the Collector must outlive the pool it is given to.
    // Each call only bumps a counter under the mutex and wakes Wait.
    std::function<void()> Notifier() {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_notified;
            m_changed.notify_all();
        };
    }
    // Takes results until count have arrived or the time is up.
    std::map<size_t, ProbeAnswer> Wait(ProbePool& pool, size_t count,
                                       std::chrono::milliseconds limit = 30s) {
        // Each pass drains TakeResults into a map keyed by file index and fails the test if an
        // index comes twice. When fewer than count are held, it sleeps until the notification
        // counter passes the last value it saw. A notification that lands between TakeResults and
        // taking the lock is therefore never lost. On the deadline it returns whatever it has, so
        // the caller's size check fails.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::map<size_t, ProbeAnswer> answers;
        for (;;) {
            for (ProbePool::Result& result : pool.TakeResults()) {
                EXPECT_TRUE(answers.emplace(result.index, std::move(result.answer)).second)
                    << "file " << result.index << " was answered twice";
            }
            if (answers.size() >= count) {
                return answers;
            }
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_until(lock, deadline, [&] { return m_notified > m_seen; })) {
                return answers;
            }
            m_seen = m_notified;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_notified = 0;
    int m_seen = 0;
};

class ProbePoolTest : public ::testing::Test {
protected:
    // The file's text is a list of commands that the fake engine carries out when handed this
    // file.
    std::string Script(const std::string& name, const std::string& text) {
        const std::string path = m_media.File(name);
        std::ofstream(path) << text;
        return path;
    }
    std::string Good(int n) {
        // The engine answers "good n" as a described record, which is what the checks below
        // compare against.
        return Script("good" + std::to_string(n), "record ok good " + std::to_string(n) + "\n");
    }
    static ProbePool::Settings Settings(int engines, std::chrono::milliseconds timeout) {
        ProbePool::Settings settings;
        settings.enginePath = FAKE_ENGINE_PATH;
        settings.engines = engines;
        settings.timeout = timeout;
        return settings;
    }
    // Each job's index is its position in paths, so answer keys line up with the paths vector.
    static std::vector<ProbePool::Job> Jobs(const std::vector<std::string>& paths) {
        std::vector<ProbePool::Job> jobs;
        for (size_t i = 0; i < paths.size(); ++i) {
            jobs.push_back({i, paths[i]});
        }
        return jobs;
    }
    TestMediaFolder m_media;
};

struct FaultCase {
    const char* name;
    // What the engine does on the hostile file.
    const char* script;
    // A fragment that the rejection text for the hostile file must contain.
    const char* reasonPart;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class EngineFaultTest : public ProbePoolTest, public ::testing::WithParamInterface<FaultCase> {};

// One engine serves every file, so the files after the hostile one show that a fresh engine
// took over and that no answer was shifted onto the wrong file.
TEST_P(EngineFaultTest, CostsOnlyThatFileAndTheEngineIsReplaced) {
    const FaultCase& c = GetParam();
    // The hostile file sits at index 1, with good files before and after it.
    const std::vector<std::string> paths = {Good(0), Script("hostile", c.script), Good(2), Good(3)};
    Collector collector;
    const auto started = std::chrono::steady_clock::now();
    // One engine and a 700 ms time-out let a hang be cut off well inside the 10 s bound checked
    // below.
    ProbePool pool(Settings(1, 700ms), Jobs(paths), collector.Notifier());
    const auto answers = collector.Wait(pool, paths.size());
    ASSERT_EQ(answers.size(), paths.size());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    const ProbeAnswer& hostile = answers.at(1);
    EXPECT_FALSE(hostile.described) << hostile.text;
    EXPECT_NE(hostile.text.find(c.reasonPart), std::string::npos) << hostile.text;
    for (const size_t good : {0u, 2u, 3u}) {
        EXPECT_TRUE(answers.at(good).described) << good << ": " << answers.at(good).text;
        EXPECT_EQ(answers.at(good).text, "good " + std::to_string(good));
    }
    // Two engines started: the first one and a single replacement after the hostile file, for
    // every fault case.
    EXPECT_EQ(pool.EnginesStarted(), 2);
}

// Each case is one behaviour of the engine on the hostile file, paired with the part of the reason
// that the pool must report for it.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineFaultTest,
    ::testing::Values(FaultCase{"Crash", "signal 11\n", "crashed"},
                      FaultCase{"Hang", "sleep 60000\n", "longer than 1 s"},
                      FaultCase{"EndsWithoutAnswer", "exit 3\n", "ended"},
                      FaultCase{"EndsInTheMiddleOfARecord", "out ok 100\\nhalf\nexit 0\n", "ended"},
                      FaultCase{"StopsInTheMiddleOfARecord", "out ok 100\\nhalf\nsleep 60000\n",
                                "longer"},
                      FaultCase{"NotAHeader", "out Duration: 00:00:01.00\\n\n", "damaged"},
                      FaultCase{"EndlessHeader", "bulk 100000\n", "damaged"},
                      FaultCase{"LengthBeyondTheLimit", "out ok 99999999\\n\n", "damaged"},
                      FaultCase{"LengthNotANumber", "out ok 1x\\nab\n", "damaged"},
                      FaultCase{"ForgedSecondRecord", "out ok 4\\nmineok 6\\nforged\n", "damaged"},
                      FaultCase{"ReasonOverTwoLines", "out error 7\\nab\\nDura\n", "damaged"}),
    CaseName());

TEST_F(ProbePoolTest, TwoEnginesServeTheWholeBatchAndEveryFileIsAnsweredOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) {
        // Each file makes the engine write its process id to pid0, pid1 and so on before it
        // answers with its index. Reading those files back shows which engine served each file.
        paths.push_back(Script("f" + std::to_string(i), "pidfile " + m_media.File("pid") +
                                                            std::to_string(i) + "\nrecord ok " +
                                                            std::to_string(i) + "\n"));
    }
    Collector collector;
    ProbePool pool(Settings(2, 10s), Jobs(paths), collector.Notifier());
    const auto answers = collector.Wait(pool, paths.size());
    ASSERT_EQ(answers.size(), paths.size());
    std::set<std::string> engines;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(answers.at(i).text, std::to_string(i));
        std::string pid;
        std::ifstream(m_media.File("pid") + std::to_string(i)) >> pid;
        engines.insert(pid);
    }
    // Exactly two distinct ids across 60 files means both engines served files and each was
    // reused.
    EXPECT_EQ(engines.size(), 2u) << "two engines, each kept for many files";
    EXPECT_EQ(pool.EnginesStarted(), 2);
}

TEST_F(ProbePoolTest, CancelAbandonsAHungProbeAtOnceAndEndsItsEngine) {
    const std::string pidFile = m_media.File("hung.pid");
    const std::vector<std::string> paths = {
        Script("hung", "pidfile " + pidFile + "\nsleep 60000\n"), Good(1), Good(2)};
    Collector collector;
    // Held by a unique_ptr so the pool can be destroyed inside the timed section.
    auto pool = std::make_unique<ProbePool>(Settings(1, 60s), Jobs(paths), collector.Notifier());
    pid_t pid = 0;
    // Polls up to 1000 times at 10 ms for the id that the hung script writes. Cancel is then known
    // to hit an engine stuck on that file.
    for (int i = 0; i < 1000 && pid == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(pidFile) >> pid;
    }
    ASSERT_GT(pid, 0) << "the hostile file never reached the engine";
    const auto started = std::chrono::steady_clock::now();
    pool->Cancel();
    // Right after Cancel, no results are left for the abandoned or unstarted files.
    EXPECT_TRUE(pool->TakeResults().empty());
    pool.reset();
    // Cancel and destruction must finish within 2 s even though the engine sleeps 60 s and the
    // time-out is 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // kill with signal 0 sends nothing and only tests whether the process exists. A result of -1
    // with ESRCH means it is gone.
    EXPECT_EQ(::kill(pid, 0), -1) << "the engine outlived the pool";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProbePoolTest, AnEngineThatCannotStartRejectsEachFileWithThatReason) {
    ProbePool::Settings settings = Settings(2, 10s);
    // A path inside the test folder that is never created.
    settings.enginePath = m_media.File("no-such-engine");
    Collector collector;
    ProbePool pool(settings, Jobs({Good(0), Good(1), Good(2)}), collector.Notifier());
    const auto answers = collector.Wait(pool, 3);
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& [index, answer] : answers) {
        EXPECT_FALSE(answer.described);
        // Every file gets the same fixed reason and described stays false; none is dropped.
        EXPECT_EQ(answer.text, "the engine cannot be started") << index;
    }
}

} // namespace

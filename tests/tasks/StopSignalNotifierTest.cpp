/*
 * Checks StopSignalNotifier for SIGTERM, SIGINT and SIGHUP. Each run installs its own handler
 * first, then lets a notifier take the signal. Only one notifier may be active, and it reports
 * just the first stop signal, emitted from the event loop rather than inside the handler. Once the
 * notifier is destroyed, the earlier handler must be back.
 */
#include "tasks/StopSignalNotifier.h"
#include "tests/common/TableCase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct StopCase {
    const char* name;
    int signal;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

// Set only by the test's own handler, to show whether that handler ran.
volatile sig_atomic_t g_previousHandlerRan = 0;

class StopSignalNotifierTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignalNotifierTest, ReportsTheFirstStopOnTheEventLoopAndThenGivesTheHandlerBack) {
    struct sigaction mine {};
    // A lambda without captures converts to the function pointer that sa_handler needs.
    mine.sa_handler = [](int) { g_previousHandlerRan = 1; };
    sigemptyset(&mine.sa_mask);
    struct sigaction saved {};
    // The earlier handler is saved so the signal's state can be put back at the end.
    ASSERT_EQ(::sigaction(GetParam().signal, &mine, &saved), 0);
    {
        StopSignalNotifier notifier;
        ASSERT_TRUE(notifier.IsActive());
        // A second notifier made while the first is active stays inactive.
        EXPECT_FALSE(StopSignalNotifier().IsActive()) << "only one may hold the handlers";
        std::vector<int> reported;
        QObject::connect(&notifier, &StopSignalNotifier::StopRequested,
                         [&reported](int signal) { reported.push_back(signal); });
        ::raise(GetParam().signal);
        ::raise(SIGTERM);
        // Nothing has been reported yet, even though both signals were raised synchronously.
        EXPECT_TRUE(reported.empty()) << "reported inside the handler, not on the event loop";
        QElapsedTimer clock;
        clock.start();
        // Waits up to 5 s for the first report.
        while (reported.empty() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // One more pass, so that a second report (for the SIGTERM) would show up before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(reported, std::vector<int>{GetParam().signal});
        EXPECT_EQ(notifier.ReceivedSignal(), GetParam().signal);
        // While the notifier holds the signal, the earlier handler is never called.
        EXPECT_EQ(g_previousHandlerRan, 0);
    }
    ::raise(GetParam().signal);
    // After the notifier's scope ends, raising the signal reaches the handler installed before it.
    EXPECT_EQ(g_previousHandlerRan, 1) << "the earlier handler did not come back";
    // Cleared so the next parameter starts from zero.
    g_previousHandlerRan = 0;
    ::sigaction(GetParam().signal, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, StopSignalNotifierTest,
                         ::testing::Values(StopCase{"Terminate", SIGTERM},
                                           StopCase{"Interrupt", SIGINT},
                                           StopCase{"HangUp", SIGHUP}),
                         CaseName());

} // namespace

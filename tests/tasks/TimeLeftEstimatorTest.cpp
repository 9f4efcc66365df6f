#include "tasks/TimeLeftEstimator.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>

namespace {

// A batch whose converted audio at each second is given by progress(t); reports come once a
// second, as the workers send them.
struct BatchCase {
    const char* name;
    double total;
    std::function<double(double)> progress;
    // When the batch really ends.
    double end;
    // The largest error allowed at 25, 50 and 75 % of the batch, as a share of the true time
    // left.
    double tolerance;

    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

class TimeLeftTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(TimeLeftTest, EstimatesTheRestAtEachQuarter) {
    const BatchCase& c = GetParam();
    TimeLeftEstimator estimator;
    estimator.Start(c.total, 100.0);
    int quarter = 1;
    for (double t = 1; t <= c.end + 1 && quarter <= 3; t += 1) {
        estimator.Update(c.progress(t), 100.0 + t);
        if (estimator.Fraction() >= 0.25 * quarter) {
            ASSERT_TRUE(estimator.SecondsLeft().has_value()) << "at quarter " << quarter;
            const double truth = c.end - t;
            EXPECT_NEAR(*estimator.SecondsLeft(), truth, c.tolerance * truth + 1.0)
                << "at quarter " << quarter << " (t=" << t << ")";
            ++quarter;
        }
    }
    EXPECT_EQ(quarter, 4) << "the batch never reached its quarters";
}

double Jitter(double t) {
    // Reports of parallel runs arrive out of step: the sum wobbles around the true line.
    return std::sin(t * 2.3) * 4.0 + std::cos(t * 0.7) * 3.0;
}

// A real batch, recorded once a second: twenty files of 15 s to 8 min (2610 s of audio)
// converted to MP3 ten at a time on two cores. Nothing shows while the engines start; then the
// batch converts about 110 s of audio a second, and it ends at 25.6 s.
constexpr double kRecordedBatch[] = {0,    0,    2,    41,   195,  286,  374,  479,  637,
                                     752,  856,  946,  1038, 1159, 1274, 1396, 1508, 1607,
                                     1729, 1847, 1958, 2042, 2161, 2293, 2370, 2471};

double Recorded(double at) {
    const auto second = static_cast<size_t>(at);
    return second < std::size(kRecordedBatch) ? kRecordedBatch[second] : 2610.0;
}

INSTANTIATE_TEST_SUITE_P(
    Batches, TimeLeftTest,
    ::testing::Values(
        BatchCase{"SteadySpeed", 3000, [](double at) { return 10.0 * at; }, 300, 0.05},
        BatchCase{"NoisyReports", 3000,
                  [](double at) { return std::max(0.0, 10.0 * at + Jitter(at)); }, 300, 0.08},
        // A slower part of the batch from 15 %: the speed almost halves and the estimate
        // has followed it by the first quarter.
        BatchCase{"SpeedDrops", 4000,
                  [](double at) { return at <= 40 ? 15.0 * at : 600 + 8.0 * (at - 40); }, 465,
                  0.15},
        // The measured speed rises as the start-up falls out of it; a batch this short must
        // have an estimate by its first quarter, and one that has caught up.
        BatchCase{"RecordedMixedBatch", 2610, Recorded, 25.6, 0.25},
        // The same batch on a faster machine: ten seconds, a quarter of it done two
        // seconds after the first progress.
        BatchCase{"TenSecondBatch", 2610,
                  [](double at) { return std::max(0.0, 260.0 * (at - 1.0)); }, 1.0 + 2610.0 / 260.0,
                  0.1}),
    CaseName());

TEST(TimeLeftEstimator, SaysNothingUntilItHasMeasured) {
    TimeLeftEstimator estimator;
    EXPECT_FALSE(estimator.SecondsLeft());
    estimator.Start(600, 0);
    EXPECT_FALSE(estimator.SecondsLeft());
    for (int t = 1; t < 10; ++t) {
        estimator.Update(5.0 * t, t);
    }
    EXPECT_FALSE(estimator.SecondsLeft()) << "a few seconds are no measurement";
    estimator.Update(50, 10);
    EXPECT_TRUE(estimator.SecondsLeft());
}

TEST(TimeLeftEstimator, NoisyReportsDoNotMakeItJumpBack) {
    TimeLeftEstimator estimator;
    estimator.Start(3000, 0);
    std::optional<double> previous;
    for (double t = 1; t < 250; t += 1) {
        estimator.Update(std::max(0.0, 10.0 * t + Jitter(t)), t);
        const std::optional<double> left = estimator.SecondsLeft();
        if (previous && left) {
            // Counting down one second a second, give or take a little of the noise.
            EXPECT_LT(*left - (*previous - 1.0), 2.0) << "rose at t=" << t;
            EXPECT_GT(*left - (*previous - 1.0), -2.0) << "fell at t=" << t;
        }
        previous = left;
    }
}

TEST(TimeLeftEstimator, FinishedBatchHasNothingLeftAndFractionStaysInRange) {
    TimeLeftEstimator estimator;
    estimator.Start(100, 0);
    estimator.Update(150, 5);
    EXPECT_EQ(estimator.Fraction(), 1.0);
    EXPECT_EQ(estimator.SecondsLeft(), 0.0);
    estimator.Update(-5, 6);
    EXPECT_EQ(estimator.Fraction(), 0.0);
}

TEST(TimeLeftEstimator, ARowLeavingDoesNotReadAsTheBatchSlowingDown) {
    TimeLeftEstimator estimator;
    estimator.Start(3000, 0);
    for (double t = 1; t <= 60; t += 1) {
        estimator.Update(10 * t, t);
    }
    // A row of 400 s, 150 s of it converted, is stopped; the rest goes on at the same speed.
    estimator.SetTotal(2600);
    for (double t = 61; t <= 65; t += 1) {
        estimator.Update(10 * t - 150, t);
    }
    ASSERT_TRUE(estimator.SecondsLeft());
    EXPECT_NEAR(*estimator.SecondsLeft(), (2600 - 500) / 10.0, 5.0);
}

TEST(TimeLeftEstimator, RetriedRowsAddToTheTotal) {
    TimeLeftEstimator estimator;
    estimator.Start(100, 0);
    for (double t = 1; t <= 10; t += 1) {
        estimator.Update(10 * t, t);
    }
    EXPECT_EQ(estimator.SecondsLeft(), 0.0);
    estimator.SetTotal(300);
    estimator.Update(110, 11);
    ASSERT_TRUE(estimator.SecondsLeft());
    EXPECT_NEAR(*estimator.SecondsLeft(), 19.0, 3.0);
}

} // namespace

/*
 * Tests BatchProgress, which tracks a batch of rows added with an id, an audio length and a time,
 * and takes packed status reports for them. Get summarises the batch: totals, completed and failed
 * counts, whether it still runs, a fraction weighted by audio seconds and an optional estimate of
 * seconds left. The cases cover audio weighting, how a batch ends and keeps its failures, rows
 * that leave the batch, rows of unknown length, and progress that never moves backwards.
 */
#include "tasks/BatchProgress.h"

#include <gtest/gtest.h>

namespace {

// Packs a Converting status carrying a percent, narrowed to the quint16 that PackStatus takes.
quint32 Converting(int percent) {
    return PackStatus(TaskStatus::Converting, static_cast<quint16>(percent));
}

TEST(BatchProgress, CountsRowsAndAudioOfTheBatch) {
    BatchProgress batch;
    batch.Add(1, 100, 0);
    batch.Add(2, 300, 0);
    batch.Add(3, 600, 0);
    EXPECT_TRUE(batch.Running());
    batch.OnStatus(1, PackStatus(TaskStatus::Completed), 5);
    batch.OnStatus(2, Converting(50), 5);
    // A failed row counts its full 600 seconds as done, which is how the fraction below reaches
    // 0.85.
    batch.OnStatus(3, PackStatus(TaskStatus::Failed), 6);
    const BatchProgress::Summary s = batch.Get();
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.completed, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_TRUE(s.running);
    // Audio, not files: 100 + 150 + 600 of 1000 seconds.
    EXPECT_DOUBLE_EQ(s.fraction, 0.85);
}

TEST(BatchProgress, EndsWithTheLastRowAndKeepsItsFailures) {
    BatchProgress batch;
    batch.Add(7, 10, 0);
    batch.Add(8, 10, 0);
    batch.Add(9, 10, 0);
    batch.OnStatus(9, PackStatus(TaskStatus::Failed), 1);
    batch.OnStatus(7, PackStatus(TaskStatus::Failed), 2);
    // Two rows have failed, but row 8 has no final status yet, so the batch still runs.
    EXPECT_TRUE(batch.Running());
    batch.OnStatus(8, PackStatus(TaskStatus::Completed), 3);
    EXPECT_FALSE(batch.Running());
    const BatchProgress::Summary s = batch.Get();
    EXPECT_FALSE(s.running);
    // Failed rows count as finished, so an ended batch reports a fraction of exactly 1.
    EXPECT_EQ(s.fraction, 1.0);
    EXPECT_FALSE(s.secondsLeft);
    EXPECT_EQ(batch.FailedIds(), (std::vector<qint32>{7, 9})) << "in the order they were added";

    // A retry is a new batch of just those rows.
    batch.Add(7, 10, 10);
    batch.Add(9, 10, 10);
    EXPECT_EQ(batch.Get().total, 2);
    EXPECT_EQ(batch.Get().failed, 0);
}

TEST(BatchProgress, StoppedAndRemovedRowsLeaveTheBatch) {
    BatchProgress batch;
    batch.Add(1, 10, 0);
    batch.Add(2, 10, 0);
    batch.Add(3, 10, 0);
    batch.OnStatus(1, PackStatus(TaskStatus::Stopped), 1);
    batch.Remove(2, 1);
    EXPECT_EQ(batch.Get().total, 1);
    // Row 1 was stopped, so it has left the batch, and its later report adds nothing.
    batch.OnStatus(1, Converting(50), 2);
    EXPECT_EQ(batch.Get().fraction, 0.0) << "reports of rows outside the batch are ignored";
    batch.OnStatus(3, PackStatus(TaskStatus::Completed), 2);
    EXPECT_FALSE(batch.Running());
}

TEST(BatchProgress, RowsOfUnknownLengthCountByRows) {
    BatchProgress batch;
    batch.Add(1, 0, 0);
    batch.Add(2, 0, 0);
    batch.Add(3, 0, 0);
    batch.Add(4, 0, 0);
    batch.OnStatus(1, PackStatus(TaskStatus::Completed), 1);
    batch.OnStatus(2, PackStatus(TaskStatus::Failed), 1);
    // With every length 0, rows are counted instead: two of four are finished, one of them failed,
    // giving 0.5, while no audio is counted.
    EXPECT_DOUBLE_EQ(batch.Get().fraction, 0.5);
    EXPECT_DOUBLE_EQ(batch.Get().doneAudio, 0.0);
}

TEST(BatchProgress, ProgressNeverGoesBackAndGivesAnEstimate) {
    BatchProgress batch;
    batch.Add(1, 1000, 0);
    for (int t = 1; t <= 20; ++t) {
        batch.OnStatus(1, Converting(t), t);
    }
    // A later, lower report of 3 % leaves the fraction at the 20 % already reached, 200 of 1000
    // seconds.
    batch.OnStatus(1, Converting(3), 21);
    EXPECT_DOUBLE_EQ(batch.Get().fraction, 0.2);
    // The tick at time 22 comes after 20 seconds in which 200 seconds of audio were converted; the
    // wide tolerance below leaves the estimator room to smooth.
    batch.Tick(22);
    ASSERT_TRUE(batch.Get().secondsLeft);
    // 10 s of audio a second, 800 left.
    EXPECT_NEAR(*batch.Get().secondsLeft, 80, 10);
}

} // namespace

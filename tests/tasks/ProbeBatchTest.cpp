/*
 * Checks ProbeBatch against the real engine in the program folder, using tone files and text files
 * written into a test media folder. A BatchRecorder subscribes to the batch's FileProbed and
 * Finished signals and keeps every report in the order it arrives. Each test starts a batch and
 * then either pumps the Qt event loop until Finished arrives or cancels the batch. It then
 * compares each recorded index, path, accepted flag and duration with what the inputs imply.
 */
#include "ProbeBatch.h"
#include "TestMediaFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Built at compile time from KESTRUNE_PROGRAM_DIR, so these tests need the built engine in that
// folder.
const QString kEngine = QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter");

struct Report {
    int index;
    QString path;
    bool accepted;
    QString duration;
};

// Records what a batch reports, in the order it reports it.
class BatchRecorder {
public:
    explicit BatchRecorder(ProbeBatch& batch) {
        QObject::connect(
            &batch, &ProbeBatch::FileProbed,
            [this](int index, const QString& path, bool accepted, const QString& duration) {
                reports.push_back({index, path, accepted, duration});
            });
        QObject::connect(&batch, &ProbeBatch::Finished,
                         [this](const QStringList& rejectedPaths, bool wasCancelled) {
                             ++finished;
                             rejected = rejectedPaths;
                             cancelled = wasCancelled;
                         });
    }
    // Each pass processes events for up to 10 ms and then sleeps 2 ms, so signals posted from
    // elsewhere still get delivered. It tests finished > 0, so a caller that reuses a recorder
    // after one Finished must reset finished first. It returns false when nothing finished within
    // timeoutMs.
    bool WaitFinished(int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (finished == 0 && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return finished > 0;
    }

    std::vector<Report> reports;
    QStringList rejected;
    int finished = 0;
    bool cancelled = false;
};

class ProbeBatchTest : public ::testing::Test {
protected:
    // Writes a tone of the given length in seconds through TestMediaFolder::WriteTone and hands
    // the path back as a QString.
    QString Tone(const std::string& name, double seconds) {
        const std::string path = m_media.File(name);
        TestMediaFolder::WriteTone(path, seconds);
        return QString::fromStdString(path);
    }
    // The extension suggests media but the content is plain text, so only a probe of the content
    // can reject it. EXPECT rather than ASSERT lets a failed create be reported while the helper
    // still returns the path.
    QString Junk(const std::string& name) {
        const QString path = QString::fromStdString(m_media.File(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no media here");
        return path;
    }
    TestMediaFolder m_media;
};

TEST_F(ProbeBatchTest, ReportsEveryFileInTheGivenOrderWhateverEndsFirst) {
    // Big files first and small ones after, probed three at a time, so the later probes
    // usually end before the earlier ones.
    QStringList paths;
    std::vector<bool> expected;
    for (int i = 0; i < 9; ++i) {
        // Of 0..8, only i = 2 and i = 6 satisfy i % 4 == 2, so these are the two rejected paths
        // checked below. The other files get tones of 9 - i seconds: tone0 lasts 9 s and tone8
        // lasts 1 s.
        if (i % 4 == 2) {
            paths << Junk("junk" + std::to_string(i) + ".mp3");
            expected.push_back(false);
        } else {
            paths << Tone("tone" + std::to_string(i) + ".wav", 9.0 - i);
            expected.push_back(true);
        }
    }
    ProbeBatch batch(kEngine);
    batch.SetConcurrency(3);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start(paths));
    // Start refuses a new list while a batch is still running.
    EXPECT_FALSE(batch.Start(paths)) << "a second batch waits for the first";
    ASSERT_TRUE(recorder.WaitFinished());

    ASSERT_EQ(recorder.reports.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const Report& report = recorder.reports[static_cast<size_t>(i)];
        EXPECT_EQ(report.index, i);
        EXPECT_EQ(report.path, paths[i]);
        EXPECT_EQ(report.accepted, expected[static_cast<size_t>(i)]) << i;
    }
    // paths[0] is the 9-second tone, which gives "00:00:09".
    EXPECT_EQ(recorder.reports[0].duration, "00:00:09");
    // The rejected list keeps input order, with index 2 before index 6.
    EXPECT_EQ(recorder.rejected, QStringList({paths[2], paths[6]}));
    EXPECT_FALSE(recorder.cancelled);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(batch.IsRunning());
}

TEST_F(ProbeBatchTest, CancelEndsAtOnceAndReportsNothingMore) {
    const QString tone = Tone("tone.wav", 1.0);
    QStringList paths;
    // Two hundred probes of the same file keep the batch busy, so Cancel lands while probes are
    // still under way.
    for (int i = 0; i < 200; ++i) {
        paths << tone;
    }
    ProbeBatch batch(kEngine);
    batch.SetConcurrency(2);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start(paths));
    batch.Cancel();
    // These checks come straight after Cancel with no events pumped, so Finished with cancelled
    // set has already been emitted from inside Cancel.
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.cancelled);
    EXPECT_FALSE(batch.IsRunning());
    const size_t reported = recorder.reports.size();
    // Probes that were already running still end; what they find is dropped.
    QElapsedTimer timer;
    timer.start();
    // Gives any late probe results 500 ms to be delivered; the report count must not grow.
    while (timer.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(recorder.reports.size(), reported);
    EXPECT_EQ(recorder.finished, 1);

    // The batch can be used again at once.
    ASSERT_TRUE(batch.Start({tone}));
    // Finished is still 1 from the cancelled run and WaitFinished stops at any nonzero count, so
    // it is cleared here. Reports are not cleared, which is why only back() is checked.
    recorder.finished = 0;
    ASSERT_TRUE(recorder.WaitFinished());
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_TRUE(recorder.reports.back().accepted);
}

TEST_F(ProbeBatchTest, AnEmptyBatchFinishesFromTheEventLoop) {
    ProbeBatch batch(kEngine);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start({}));
    // An empty list still yields Finished, but only later from the event loop, never synchronously
    // inside Start.
    EXPECT_EQ(recorder.finished, 0) << "not from inside Start";
    ASSERT_TRUE(recorder.WaitFinished());
    EXPECT_TRUE(recorder.rejected.isEmpty());
}

TEST(ProbeBatchConcurrency, AtLeastTwoProbesRunAtOnce) {
    EXPECT_GE(ProbeBatch::DefaultConcurrency(), 2);
    // The default is never below Qt's ideal thread count, and never below two.
    EXPECT_GE(ProbeBatch::DefaultConcurrency(), QThread::idealThreadCount());
}

} // namespace

/*
 * Tests a batch prober that runs a probe engine over a list of files and reports one verdict per
 * file. BatchRecorder hooks the FileProbed and Finished signals, and most tests then pump the
 * event loop through WaitFinished and compare what was recorded. The checks cover reports arriving
 * in input order at any concurrency, a cancel that ends the batch synchronously, an empty batch
 * that finishes from the event loop, and hostile file names, tags and file kinds. The last tests
 * use a fake engine driven by small script files to make single probes crash or hang.
 */
#include "batch/ProbeBatch.h"
#include "tasks/SupportedInputs.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Built from a compile-time program directory; the crash and hang tests use FAKE_ENGINE_PATH
// instead.
const QString kEngine = QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter");

// One FileProbed emission, flattened; duration is the verdict's durationText, which the
// fake-engine test expects to be empty for a rejected file.
struct Report {
    int index;
    QString path;
    bool accepted;
    QString duration;
};

// Records what a batch reports, in the order it reports it.
class BatchRecorder {
public:
    // The connections are made without a receiver object, so they last as long as the batch; each
    // test creates the recorder right after its batch, in the same scope.
    explicit BatchRecorder(ProbeBatch& batch) {
        QObject::connect(
            &batch, &ProbeBatch::FileProbed,
            [this](int index, const QString& path, const ProbeVerdict& verdict) {
                // Appended in emission order, so a test checks reporting order through the vector
                // index alone.
                reports.push_back({index, path, verdict.accepted, verdict.durationText});
            });
        QObject::connect(&batch, &ProbeBatch::Finished,
                         [this](const QStringList& rejectedPaths, bool wasCancelled) {
                             // A counter, not a flag, so a second Finished shows as 2; the tests
                             // expect exactly 1.
                             ++finished;
                             rejected = rejectedPaths;
                             cancelled = wasCancelled;
                         });
    }
    // Polls instead of running a nested loop: up to 10 ms of events, then a 2 ms sleep, until
    // Finished arrives or the timeout passes. Because it tests the counter, a test that reuses the
    // recorder resets finished first.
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
    // Writes a WAV tone of the given length into the test media folder and returns its path.
    QString Tone(const std::string& name, double seconds) {
        const std::string path = m_media.File(name);
        TestMediaFolder::WriteTone(path, seconds);
        return QString::fromStdString(path);
    }
    // Plain text under a media extension, which the engine is expected to reject.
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
        // i % 4 == 2 picks i = 2 and 6 as junk; every other file is a tone of 9 - i seconds, so
        // tone0 lasts 9 s and tone8 lasts 1 s.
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
    // A Start on a running batch returns false and leaves the first batch running.
    EXPECT_FALSE(batch.Start(paths)) << "a second batch waits for the first";
    ASSERT_TRUE(recorder.WaitFinished());

    ASSERT_EQ(recorder.reports.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const Report& report = recorder.reports[static_cast<size_t>(i)];
        EXPECT_EQ(report.index, i);
        EXPECT_EQ(report.path, paths[i]);
        EXPECT_EQ(report.accepted, expected[static_cast<size_t>(i)]) << i;
    }
    // 9.0 seconds is formatted as hours:minutes:seconds.
    EXPECT_EQ(recorder.reports[0].duration, "00:00:09");
    // The rejected list keeps input order, not completion order.
    EXPECT_EQ(recorder.rejected, QStringList({paths[2], paths[6]}));
    EXPECT_FALSE(recorder.cancelled);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(batch.IsRunning());
}

TEST_F(ProbeBatchTest, CancelEndsAtOnceAndReportsNothingMore) {
    const QString tone = Tone("tone.wav", 1.0);
    QStringList paths;
    // Two hundred copies of one file, so the batch cannot be done before Cancel runs.
    for (int i = 0; i < 200; ++i) {
        paths << tone;
    }
    ProbeBatch batch(kEngine);
    batch.SetConcurrency(2);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start(paths));
    batch.Cancel();
    // Checked without pumping events: Cancel emits Finished before it returns.
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.cancelled);
    EXPECT_FALSE(batch.IsRunning());
    const size_t reported = recorder.reports.size();
    // Probes that were already running still end; what they find is dropped.
    QElapsedTimer timer;
    timer.start();
    // Pumps events for 500 ms so that results queued by probes still running would arrive if they
    // were not dropped.
    while (timer.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(recorder.reports.size(), reported);
    EXPECT_EQ(recorder.finished, 1);

    // The batch can be used again at once.
    ASSERT_TRUE(batch.Start({tone}));
    // Reset after Start is enough, because Start never emits Finished from inside itself (see the
    // empty-batch test).
    recorder.finished = 0;
    ASSERT_TRUE(recorder.WaitFinished());
    ASSERT_FALSE(recorder.reports.empty());
    // reports still holds entries from the cancelled run, so back() is the new file.
    EXPECT_TRUE(recorder.reports.back().accepted);
}

TEST_F(ProbeBatchTest, AnEmptyBatchFinishesFromTheEventLoop) {
    ProbeBatch batch(kEngine);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start({}));
    // Finished is deferred even when there is nothing to probe, so a caller can connect after
    // Start.
    EXPECT_EQ(recorder.finished, 0) << "not from inside Start";
    ASSERT_TRUE(recorder.WaitFinished());
    EXPECT_TRUE(recorder.rejected.isEmpty());
}

TEST(ProbeBatchConcurrency, OneEngineOnOneCoreTwoOtherwise) {
    // Two engines when the machine reports two or more threads, else one.
    EXPECT_EQ(ProbeBatch::DefaultConcurrency(), QThread::idealThreadCount() >= 2 ? 2 : 1);
}

struct HostileCase {
    const char* name;
    // Makes the file in the folder and gives the path as the window would hold it.
    std::function<QString(const std::string& folder)> make;
    bool accepted;
    // The duration when accepted, else the reason or a part of it.
    const char* expected;
    // Gives gtest the case name, so it does not dump the struct with its std::function member.
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

QString ToneNamed(const std::string& path, double seconds = 1.0) {
    TestMediaFolder::WriteTone(path, seconds);
    // Decodes the raw bytes the way Qt decodes file names, giving the path a file dialog would
    // hold.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A FLAC file of one second with the given tags.
QString Tagged(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& tags) {
    // A 440 Hz sine from lavfi lasting one second; ffmpeg picks the format from the output
    // extension.
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    for (const auto& [key, value] : tags) {
        // Each tag becomes its own -metadata key=value pair, placed before the output path.
        arguments.insert(arguments.end(), {"-metadata", key + "=" + value});
    }
    arguments.push_back(path);
    // EXPECT rather than ASSERT, because an ASSERT cannot be used inside a function that returns a
    // value.
    EXPECT_TRUE(TestMediaFolder::Ffmpeg(arguments));
    return QString::fromStdString(path);
}

// What a tag would have to hold to pass for a record, or for the probe's own lines.
const std::string kForgery = "x\nok 64\nInput #0, wav:\n  Duration: 12:34:56.00, start: "
                             "0.000000, bitrate: 1 kb/s\nerror 5\nempty\n";

class HostileInputTest : public ProbeBatchTest,
                         public ::testing::WithParamInterface<HostileCase> {};

// Each hostile file sits between two good ones of other lengths, so an answer shifted onto the
// wrong file, or a neighbour disturbed, shows.
TEST_P(HostileInputTest, IsListedOrRejectedWithItsReasonAndTheNeighboursAreUntouched) {
    const HostileCase& c = GetParam();
    // The good neighbours last 2 s and 3 s, so a duration attached to the wrong file shows.
    const QStringList paths = {Tone("before.wav", 2.0), c.make(m_media.Path()),
                               Tone("after.wav", 3.0)};
    ProbeBatch batch(kEngine);
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start(paths));
    ASSERT_TRUE(recorder.WaitFinished());

    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[0].duration, "00:00:02");
    EXPECT_EQ(recorder.reports[2].duration, "00:00:03");
    EXPECT_TRUE(recorder.reports[0].accepted && recorder.reports[2].accepted);
    const Report& hostile = recorder.reports[1];
    EXPECT_EQ(hostile.path, paths[1]);
    // ASSERT, because expected means a duration or a reason depending on this flag.
    ASSERT_EQ(hostile.accepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(hostile.duration, c.expected);
        EXPECT_TRUE(recorder.rejected.isEmpty());
        EXPECT_TRUE(batch.Rejections().isEmpty());
    } else {
        // Finished's list and Rejections() must agree on the one rejected path.
        EXPECT_EQ(recorder.rejected, QStringList{paths[1]});
        ASSERT_EQ(batch.Rejections().size(), 1);
        EXPECT_EQ(batch.Rejections()[0].path, paths[1]);
        EXPECT_TRUE(batch.Rejections()[0].detail.contains(QString::fromUtf8(c.expected)))
            << batch.Rejections()[0].detail.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInputTest,
    ::testing::Values(
        HostileCase{"NameWithNewline",
                    [](const std::string& f) { return ToneNamed(f + "/two\nlines.wav"); }, true,
                    "00:00:01"},
        HostileCase{"NameWithQuotes",
                    [](const std::string& f) { return ToneNamed(f + "/say \"hi\" -y.wav"); }, true,
                    "00:00:01"},
        HostileCase{"NameLikeARecord",
                    [](const std::string& f) {
                        // A file name holding newlines and record-like text, which must not change
                        // any verdict.
                        return ToneNamed(f + "/ok 3\nabc\nerror 4\nDuration: 09:09:09.00, .wav");
                    },
                    true, "00:00:01"},
        HostileCase{"NameLikeAnOption",
                    [](const std::string& f) { return ToneNamed(f + "/-probe-service"); }, true,
                    "00:00:01"},
        // The name arrives as the window holds it, which cannot spell the file's bytes again.
        HostileCase{"NameNotUtf8",
                    [](const std::string& f) { return ToneNamed(f + "/bad\xff\xfe.wav"); }, false,
                    "not valid text"},
        HostileCase{"NameWithNul",
                    [](const std::string& f) {
                        // An embedded NUL exists only in the QString; no real file name can hold
                        // it.
                        return QString::fromStdString(f) + QStringLiteral("/a") + QChar(0) +
                               QStringLiteral("b.wav");
                    },
                    false, "no file name can hold"},
        HostileCase{"PathLongerThanAPath",
                    [](const std::string& f) {
                        // Five thousand characters in one name component.
                        return QString::fromStdString(f) + QLatin1Char('/') +
                               QString(5000, QLatin1Char('a'));
                    },
                    false, "longer than a path"},
        HostileCase{"TagsForgingRecords",
                    [](const std::string& f) {
                        // The three-argument constructor keeps the NUL in the artist value, which
                        // a plain literal would cut; the third tag puts a newline into the key
                        // itself.
                        return Tagged(f + "/forged.flac", {{"title", kForgery},
                                                           {"artist", std::string("a\0b", 3)},
                                                           {"ok 12\nx", "error 3\nabc"}});
                    },
                    true, "00:00:01"},
        HostileCase{"TagsBeyondTheRecordLimit",
                    [](const std::string& f) {
                        std::vector<std::pair<std::string, std::string>> tags;
                        // 400 tags of 190 bytes each, 76,000 bytes of tag values in all.
                        for (int i = 0; i < 400; ++i) {
                            tags.emplace_back("tag" + std::to_string(i), std::string(190, 'v'));
                        }
                        return Tagged(f + "/many.flac", tags);
                    },
                    true, "00:00:01"},
        HostileCase{"Fifo",
                    [](const std::string& f) {
                        ::mkfifo((f + "/pipe.wav").c_str(), 0600);
                        return QString::fromStdString(f + "/pipe.wav");
                    },
                    false, "pipe"},
        HostileCase{"Device", [](const std::string&) { return QStringLiteral("/dev/zero"); }, false,
                    "device"},
        HostileCase{"Folder", [](const std::string& f) { return QString::fromStdString(f); }, false,
                    "folder"},
        HostileCase{"EmptyFile",
                    [](const std::string& f) {
                        // The temporary stream creates a zero-length file and closes it at the end
                        // of the statement.
                        std::ofstream(f + "/empty.mp3");
                        return QString::fromStdString(f + "/empty.mp3");
                    },
                    false, "the file is empty"},
        HostileCase{"TextFile",
                    [](const std::string& f) {
                        // Text that imitates an engine duration line must still be rejected.
                        std::ofstream(f + "/notes.mp3") << "Duration: 00:00:05.00, bitrate\n";
                        return QString::fromStdString(f + "/notes.mp3");
                    },
                    false, "not a media file"},
        HostileCase{"Missing",
                    [](const std::string& f) { return QString::fromStdString(f + "/gone.wav"); },
                    false, "does not exist"}),
    CaseName());

// Files the fake engine crashes or hangs on: each costs only itself, in its place.
TEST_F(ProbeBatchTest, AFileThatCrashesOrHangsTheEngineIsRejectedInItsPlace) {
    // Each file's text is the instruction for the fake engine, which is handed the file as its
    // input.
    const auto script = [this](const std::string& name, const std::string& text) {
        std::ofstream(m_media.File(name)) << text;
        return QString::fromStdString(m_media.File(name));
    };
    const auto good = [&](const std::string& name, const std::string& duration) {
        // The escaped \n stays a literal backslash-n inside the record line; only the final
        // newline ends the line. For "00:00:07" the line carries "Duration: 00:00:07.00".
        return script(name, "record ok Input #0, wav:\\n  Duration: " + duration +
                                ".00, start: 0.000000, bitrate: 1411 kb/s\\n\n");
    };
    const QStringList paths = {good("a", "00:00:07"), script("crash", "signal 11\n"),
                               good("b", "00:01:00"), script("hang", "sleep 60000\n"),
                               good("c", "01:00:00")};
    ProbeBatch batch(QStringLiteral(FAKE_ENGINE_PATH));
    // One probe at a time, with a 500 ms timeout, far shorter than the hang's 60000 sleep.
    batch.SetConcurrency(1);
    batch.SetTimeout(std::chrono::milliseconds(500));
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start(paths));
    ASSERT_TRUE(recorder.WaitFinished());

    ASSERT_EQ(recorder.reports.size(), 5u);
    // An empty duration marks a file that must be rejected.
    const std::vector<QString> durations = {"00:00:07", "", "00:01:00", "", "01:00:00"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(recorder.reports[i].index, int(i));
        EXPECT_EQ(recorder.reports[i].accepted, !durations[i].isEmpty()) << i;
        EXPECT_EQ(recorder.reports[i].duration, durations[i]) << i;
    }
    ASSERT_EQ(batch.Rejections().size(), 2);
    // Rejections follow input order: the crash first, then the hang, rejected by the timeout.
    EXPECT_TRUE(batch.Rejections()[0].detail.contains("crashed"));
    EXPECT_TRUE(batch.Rejections()[1].detail.contains("longer than"));
    EXPECT_EQ(recorder.rejected, QStringList({paths[1], paths[3]}));
}

TEST_F(ProbeBatchTest, CancelDuringAHungProbeEndsAtOnceAndLeavesNoEngine) {
    const std::string pidFile = m_media.File("hung.pid");
    // The fake engine writes its pid to a file, so the test can check that the process is gone.
    std::ofstream(m_media.File("hang")) << "pidfile " << pidFile << "\nsleep 60000\n";
    ProbeBatch batch(QStringLiteral(FAKE_ENGINE_PATH));
    BatchRecorder recorder(batch);
    ASSERT_TRUE(batch.Start({QString::fromStdString(m_media.File("hang")), Junk("junk.mp3")}));
    pid_t pid = 0;
    // Polls for up to 1000 × 10 ms, 10 s in all.
    for (int i = 0; i < 1000 && pid == 0; ++i) {
        QThread::msleep(10);
        std::ifstream(pidFile) >> pid;
    }
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    batch.Cancel();
    // Must end well inside 1 s, although the engine sleeps for 60 s.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.cancelled);
    // kill with signal 0 also succeeds on an unreaped zombie, so -1 means the process was both
    // ended and reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the engine outlived the cancel";
    // Lets any queued FileProbed arrive; neither the hung file nor the junk after it may be
    // reported.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.reports.empty());
}

} // namespace

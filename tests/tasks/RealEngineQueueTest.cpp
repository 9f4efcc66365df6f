/*
 * Runs the real engine end to end. ffmpeg makes a 150-second tone, ProbeMedia reads its duration,
 * a built-in AAC profile fills the options, and QueueHarness runs the task while recording every
 * status report. The test checks that converting percentages start at 0, never fall and stay at
 * most 100, and that the output has the right name and a plausible size. A second test checks that
 * ProbeMedia refuses text, a missing file and a folder. ffmpeg must be on the path.
 */
#include "profiles/ProfileStore.h"
#include "tasks/EngineOutputParsing.h"
#include "tasks/ProbeMedia.h"
#include "tests/tasks/QueueHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString kEngine = QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter");

// Two and a half minutes of tone, small enough to make quickly and long enough for the
// engine to report progress a few times on its way.
QString MakeTone(const QTemporaryDir& dir) {
    const QString path = dir.filePath("tone.wav");
    QProcess ffmpeg;
    // A sine from ffmpeg's lavfi source, mono at 8000 Hz, keeps the file small.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=150", "-ar", "8000", "-ac", "1", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0);
    return path;
}

TEST(RealEngine, ProbedFileConvertsThroughTheQueueWithRisingProgress) {
    QueueHarness h;
    const QString source = MakeTone(h.dir);

    QString durationText;
    // The probe reports the duration as text, and ParseDurationText turns it into whole seconds
    // for Duration and Length.
    ASSERT_TRUE(ProbeMedia(source, durationText, kEngine));
    EXPECT_EQ(durationText, "00:02:30");
    int seconds = 0;
    ASSERT_TRUE(ParseDurationText(durationText, seconds));

    ProfileStore profiles;
    profiles.LoadBuiltinProfiles();
    ConversionOptions options;
    ASSERT_TRUE(profiles.FillOptions("AAC Files( *.aac)", options));
    options.Name = "tone";
    options.Duration = options.Length = seconds;
    // The harness points at the fake engine by default, so the real one is set here.
    h.queue.SetEnginePath(kEngine);
    h.queue.AddTask(source, options);
    ASSERT_EQ(h.queue.Start(0), TaskQueue::StartResult::Launched);
    ASSERT_TRUE(h.PumpUntilFinal(h.IdOf(0), 120000));

    std::vector<int> percents;
    for (const auto& d : h.delivered) {
        if (StatusCode(d.packed) == TaskStatus::Converting) {
            percents.push_back(StatusPercent(d.packed));
        }
    }
    EXPECT_EQ(h.queue.GetStatus(0), TaskStatus::Completed);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.back(), 0) << "the engine's time= lines became percentages";
    EXPECT_LE(percents.back(), 100);
    const QFileInfo output(h.queue.TaskAt(0)->OutputPath);
    EXPECT_EQ(output.fileName(), "tone.aac");
    // 150 s at 128 kbit/s is about 2.4 MB, so 100 KiB is a loose floor that still catches an empty
    // or cut-short output.
    EXPECT_GT(output.size(), 100 * 1024) << "150 s of AAC at 128 kbit/s";
}

TEST(RealEngine, ProbeRejectsWhatIsNotMedia) {
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words, not audio\n");
    text.close();
    QString durationText;
    EXPECT_FALSE(ProbeMedia(text.fileName(), durationText, kEngine));
    EXPECT_FALSE(ProbeMedia(dir.filePath("missing.wav"), durationText, kEngine));
    EXPECT_FALSE(ProbeMedia(dir.path(), durationText, kEngine)) << "a folder";
}

} // namespace

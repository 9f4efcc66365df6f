/*
 * Drives whole conversions through the task queue with the real engine and forces one fault per
 * case. The faults are a file size limit, a read-only output folder, a folder or source removed or
 * cut short mid-run, a killed engine, refused settings and a source that is not audio. FaultRun
 * builds the scene: a two-minute tone, an earlier output with known content, MP3 options, and a
 * wrapper script that records the engine's process id. The wrapper lets a case stop the engine
 * with SIGSTOP once its temporary file exists, change the files, and resume it. Each case then
 * checks that the task failed, that the reason matches, that no temporary file remains and, where
 * the folder survives, that the earlier output is untouched.
 */
#include "profiles/ProfileStore.h"
#include "tasks/FailureReason.h"
#include "tempoutputs/TempOutputFiles.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"
#include "tests/common/Unprivileged.h"
#include "tests/tasks/QueueHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The engine binary is taken from the build's program folder, which KESTRUNE_PROGRAM_DIR supplies
// at compile time.
const QString kEngine = QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter");
// Written to the output path before each run; the checks compare against it byte for byte, so a
// failed run must not replace or truncate it.
const QByteArray kOldContent = "an earlier output that must survive";

// What a finished task reports, packed so that the unprivileged case can rebuild it from a child's
// exit code.
struct Outcome {
    TaskStatus status = TaskStatus::None;
    TaskFailure failure;
};

// One conversion through the queue with the real engine, started from a wrapper script that
// may limit it and that tells its process id, so a case can act on it while it runs.
class FaultRun {
public:
    FaultRun() {
        // The unprivileged case runs the engine as another user, who must reach every file.
        ::chmod(QFile::encodeName(h.dir.path()).constData(), 0755);
        // The output folder is a subfolder, so a case can remove it or change its mode without
        // touching the source or the wrapper.
        QDir(h.dir.path()).mkpath("out");
        source = h.dir.filePath("song.wav");
        TestMediaFolder::WriteTone(QFile::encodeName(source).toStdString(), 120.0);
        // An output already exists, so together with overwriting turned on, each failure runs
        // against a file it must leave alone.
        QFile old(Output());
        EXPECT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kOldContent);
        old.close();
        ProfileStore profiles;
        profiles.LoadBuiltinProfiles();
        EXPECT_TRUE(profiles.FillOptions("MP3 - MPEG Layer-3 (*.mp3)", options));
        options.Name = "song";
        // Duration and length match the 120 s tone written above.
        options.Duration = options.Length = 120;
        WriteWrapper(QString());
    }

    QString Folder() const { return h.dir.filePath("out"); }
    QString Output() const { return h.dir.filePath("out/song.mp3"); }
    QString PidFile() const { return h.dir.filePath("engine.pid"); }

    // Shell lines run before the engine replaces the wrapper.
    void WriteWrapper(const QString& prelude, const QString& engine = kEngine) {
        // The script records $$ and then execs the engine, and exec keeps the process id. The
        // number in the pid file is therefore the engine's own. Any prelude, such as a ulimit,
        // also applies to the engine, because the engine inherits it.
        const QString path = h.dir.filePath("engine.sh");
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\n%1\necho $$ > '%2'\nexec '%3' \"$@\"\n")
                         .arg(prelude, PidFile(), engine)
                         .toUtf8());
        script.close();
        // Others get read and execute so that the unprivileged case can run the wrapper too.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
        h.queue.SetEnginePath(path);
    }

    void Start() {
        h.queue.SetOutputFolder(Folder() + "/");
        // Overwriting is turned on so the earlier output is the file the run would replace.
        // Without it the queue could write to a numbered name, and the earlier output would never
        // be at risk.
        h.queue.SetOverwriteExisting(true);
        h.queue.AddTask(source, options);
        ASSERT_EQ(h.queue.Start(0), TaskQueue::StartResult::Launched);
    }

    // The engine has made its temporary file; it is stopped there until Resume.
    pid_t PauseWhenWriting() {
        // The wrapper writes the pid file only after the task has started, so this waits for it.
        const pid_t pid = WaitForPid(PidFile());
        EXPECT_GT(pid, 0);
        // The loop polls up to 20000 times at 500 µs, about 10 s, for the temporary output to
        // appear. Stopping the engine then means each fault lands after writing has begun.
        for (int i = 0; i < 20000 && TempFiles().isEmpty(); ++i) {
            QThread::usleep(500);
        }
        EXPECT_FALSE(TempFiles().isEmpty()) << "the engine made no temporary file";
        ::kill(pid, SIGSTOP);
        return pid;
    }

    Outcome Finish() {
        // The task is pumped until it reaches a final state; the status and failure are read from
        // the first and only task.
        EXPECT_TRUE(h.PumpUntilFinal(h.IdOf(0), 120000));
        return {h.queue.TaskAt(0)->Status, h.queue.TaskAt(0)->Failure};
    }

    QStringList TempFiles() const {
        QStringList names;
        // Hidden files are listed too, because a temporary output may start with a dot; only the
        // names IsTempOutputName accepts are counted.
        for (const QString& name : QDir(Folder()).entryList(QDir::Files | QDir::Hidden)) {
            if (IsTempOutputName(QFile::encodeName(name).toStdString())) {
                names << name;
            }
        }
        return names;
    }

    QueueHarness h;
    QString source;
    ConversionOptions options;
};

// One fault scenario: how to cause it, the reason it must yield, and whether the earlier output
// can still be checked.
struct FaultCase {
    const char* name;
    // Runs the conversion with the fault in place.
    std::function<Outcome(FaultRun&)> run;
    FailureReason expected;
    // Whether the output folder is still there for an existing output to survive in.
    bool folderKept;

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// Used by the faults that are set up before the run starts rather than while it is paused.
Outcome StartAndFinish(FaultRun& r) {
    r.Start();
    return r.Finish();
}

class FaultReasonTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultReasonTest, GivesTheReasonAndLeavesNothingBehind) {
    const FaultCase& c = GetParam();
    FaultRun r;
    const Outcome outcome = c.run(r);
    const TaskFailure& failure = outcome.failure;
    EXPECT_EQ(outcome.status, TaskStatus::Failed);
    EXPECT_EQ(failure.Reason, c.expected)
        << "got " << FailureShortKey(failure.Reason) << ": " << failure.Detail.toStdString();
    // An empty list is expected whether or not the folder still exists, because QDir gives no
    // entries for a missing folder.
    EXPECT_EQ(r.TempFiles(), QStringList()) << "a temporary file was left";
    if (c.folderKept) {
        QFile old(r.Output());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly)) << "the earlier output is gone";
        EXPECT_EQ(old.readAll(), kOldContent) << "the earlier output was changed";
        // Only the earlier output may remain, so a failed run must not leave a numbered sibling
        // such as song(0).mp3.
        EXPECT_EQ(QDir(r.Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultReasonTest,
    ::testing::Values(
        FaultCase{"DiskFull",
                  [](FaultRun& r) {
                      // 64 blocks of 512 bytes: far less than two minutes of MP3.
                      r.WriteWrapper("ulimit -f 64");
                      // Exceeding the ulimit makes writes fail with "File too large" or kills the
                      // engine with SIGXFSZ. The classifier table maps both to DiskFull.
                      return StartAndFinish(r);
                  },
                  FailureReason::DiskFull, true},
        FaultCase{"ReadOnlyFolder",
                  [](FaultRun& r) {
                      ::chmod(QFile::encodeName(r.Folder()).constData(), 0555);
                      // The other user may not be able to enter the build tree: the engine
                      // it runs is a copy in a folder everyone can enter.
                      SharedFolder shared;
                      // The copy returns an empty path on failure, and the later access check then
                      // fails and reports the problem.
                      const std::string engine = shared.Copy(kEngine.toStdString());
                      EXPECT_FALSE(engine.empty()) << "cannot copy the engine to /tmp";
                      r.WriteWrapper(QString(), QString::fromStdString(engine));
                      // The sanitizer settings are collected here and set again inside the child,
                      // so the copied engine runs under the same checks.
                      const auto sanitizerOptions = shared.ShareSanitizerOptions();
                      // The superuser writes anywhere: the queue runs as an ordinary user, in
                      // a child process that answers with the status and the reason.
                      constexpr int kUnreachable = 254;
                      // A negative answer means the child did not run.
                      const int answer = RunUnprivileged([&] {
                          for (const auto& [name, value] : sanitizerOptions) {
                              ::setenv(name.c_str(), value.c_str(), 1);
                          }
                          // A child that cannot run the engine or read the source reports
                          // kUnreachable instead of a misleading reason.
                          if (::access(engine.c_str(), X_OK) != 0 ||
                              ::access(QFile::encodeName(r.source).constData(), R_OK) != 0) {
                              return kUnreachable;
                          }
                          const Outcome outcome = StartAndFinish(r);
                          // The reason goes in the high bits and the status in the low four. For
                          // example, reason 3 and status 2 give 3 × 16 + 2 = 50. Unpacking then
                          // takes 50 & 0xF = 2 and 50 >> 4 = 3. This packing works only while
                          // every status is below 16.
                          return static_cast<int>(outcome.failure.Reason) << 4 |
                                 static_cast<int>(outcome.status);
                      });
                      ::chmod(QFile::encodeName(r.Folder()).constData(), 0755);
                      EXPECT_GE(answer, 0) << "the unprivileged run did not happen";
                      EXPECT_NE(answer, kUnreachable)
                          << "the other user cannot reach the engine's copy or the source";
                      // Only the reason and status cross the process boundary; the detail text
                      // stays empty.
                      return Outcome{static_cast<TaskStatus>(answer & 0xF),
                                     {static_cast<FailureReason>(answer >> 4), QString()}};
                  },
                  FailureReason::PermissionDenied, true},
        FaultCase{"FolderDeletedMidRun",
                  [](FaultRun& r) {
                      r.Start();
                      const pid_t pid = r.PauseWhenWriting();
                      // The whole folder goes, including the earlier output, which is why this
                      // case does not check that output.
                      EXPECT_TRUE(QDir(r.Folder()).removeRecursively());
                      ::kill(pid, SIGCONT);
                      return r.Finish();
                  },
                  FailureReason::OutputFolderMissing, false},
        FaultCase{"SourceTruncatedMidRun",
                  [](FaultRun& r) {
                      r.Start();
                      const pid_t pid = r.PauseWhenWriting();
                      // The source is cut to 4096 bytes while the engine is stopped. When it
                      // resumes, it finds far less audio than the header promised.
                      EXPECT_EQ(::truncate(QFile::encodeName(r.source).constData(), 4096), 0);
                      ::kill(pid, SIGCONT);
                      return r.Finish();
                  },
                  FailureReason::SourceCutShort, true},
        FaultCase{"SourceDeletedBeforeItsTurn",
                  [](FaultRun& r) {
                      QFile::remove(r.source);
                      return StartAndFinish(r);
                  },
                  FailureReason::SourceUnreadable, true},
        FaultCase{"EngineKilled",
                  [](FaultRun& r) {
                      r.Start();
                      // SIGKILL ends a stopped process too, so the engine dies before it can tidy
                      // up, and the queue must remove the temporary file itself.
                      const pid_t pid = r.PauseWhenWriting();
                      ::kill(pid, SIGKILL);
                      return r.Finish();
                  },
                  FailureReason::EngineCrashed, true},
        FaultCase{"SampleRateRefused",
                  [](FaultRun& r) {
                      // 96000 Hz is above anything the MP3 encoder accepts, so the engine refuses
                      // the settings rather than the input.
                      r.options.AudioSampleRate = "96000";
                      const Outcome outcome = StartAndFinish(r);
                      EXPECT_TRUE(outcome.failure.Detail.contains("accepts"))
                          << "the reason says what the encoder takes";
                      return outcome;
                  },
                  FailureReason::SettingsRefused, true},
        FaultCase{"TextNamedMp3",
                  [](FaultRun& r) {
                      // The name ends in .mp3, but the content is text, so the engine must reject
                      // it by its content, not by its extension.
                      r.source = r.h.dir.filePath("notes.mp3");
                      QFile text(r.source);
                      EXPECT_TRUE(text.open(QIODevice::WriteOnly));
                      text.write("these are words, not sound\n");
                      text.close();
                      return StartAndFinish(r);
                  },
                  FailureReason::NotAudio, true}),
    CaseName());

// An unlinked source is still read whole through the engine's open file: the run completes.
TEST(FaultOutcome, SourceDeletedWhileConvertingStillCompletes) {
    // The engine already holds the source open, so removing the name leaves the data readable
    // until the engine closes it.
    FaultRun r;
    r.Start();
    const pid_t pid = r.PauseWhenWriting();
    ASSERT_TRUE(QFile::remove(r.source));
    ::kill(pid, SIGCONT);
    EXPECT_EQ(r.Finish().status, TaskStatus::Completed);
    EXPECT_EQ(r.TempFiles(), QStringList());
    // The output is larger than the earlier content, which shows that the conversion replaced it.
    EXPECT_GT(QFileInfo(r.Output()).size(), kOldContent.size());
}

} // namespace

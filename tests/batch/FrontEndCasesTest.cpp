// One table of cases driven through both front ends, the window (offscreen) and
// kestrune-convert (in this process), each over the batch session: for every input both must
// give the same verdict, status, reason and output name.
#include "cli/ConvertCommand.h"
#include "controls/TransCheck.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/UserDialogs.h"
#include "settings/LanguageManager.h"
#include "tasks/FailureReason.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "res/ControlIds.h"

#include <functional>
#include <map>
#include <ostream>

// Failure messages show the inputs' paths as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What became of one input.
struct InputOutcome {
    // False when the front end refused the input before it became a task: a rejection in the
    // window's InputsJudged signal, or a "skipped" event on the command line.
    bool accepted = false;
    // "Completed" or "Failed"; empty when nothing ran.
    QString status;
    // For a refused input, the reason it was refused; for a failed run, the task's failure reason;
    // None otherwise.
    FailureReason reason = FailureReason::None;
    // The output's name below the output folder, for a completed run.
    QString output;

    // The defaulted comparison covers all four fields, so EXPECT_EQ on the maps flags any
    // difference in verdict, status, reason or name.
    bool operator==(const InputOutcome&) const = default;
    friend void PrintTo(const InputOutcome& o, std::ostream* os) {
        *os << "{accepted=" << o.accepted << " status=" << o.status.toStdString()
            << " reason=" << FailureReasonName(o.reason) << " output=" << o.output.toStdString()
            << "}";
    }
};

// What one front end made of a whole case. Both ThroughWindow and ThroughCommandLine fill it the
// same way, so one table of expectations serves both.
struct Outcome {
    // The output folder was refused before anything started.
    bool folderRefused = false;
    // By the input's path below the folder of the inputs.
    std::map<QString, InputOutcome> inputs;
};

// The media of one case and what is done to it: folder is where its inputs lie.
struct CaseMedia {
    // The base that Below makes keys from. Keys then read as "a/song.wav" whichever front end's
    // root the files lie under.
    QString folder;
    QStringList inputs;
    // The output folder, absolute.
    QString out;
    // A start time in seconds for every task; 0 for none.
    int startSeconds = 0;
    // Called once the inputs are tasks and before the batch starts.
    std::function<void()> beforeStart;
    // With at most one conversion at a time, a file whose turn comes after the first's.
    bool oneAtATime = false;
    // "Overwrite existing file" ticked in the window, "-e overwrite" on the command line.
    bool overwrite = false;
    // Called once the batch has ended.
    std::function<void()> afterRun;
};

// make builds fresh media below the root it is given. The test calls it once per front end with a
// different root, so neither front end sees the other's outputs.
struct FrontEndCase {
    const char* name;
    std::function<CaseMedia(const QString& root)> make;
    bool folderRefused;
    std::map<QString, InputOutcome> expected;
    friend void PrintTo(const FrontEndCase& c, std::ostream* os) { *os << c.name; }
};

// The limit for each wait, on adding the inputs and on the batch's end. qWaitFor returns false on
// a timeout, which fails the EXPECT_TRUE around it.
constexpr int kWaitMs = 60000;

// Leaves the other fields at their defaults: no start time, no hooks, no limit on running
// conversions, overwrite off.
CaseMedia Media(const QString& folder, const QStringList& inputs, const QString& out) {
    CaseMedia media;
    media.folder = folder;
    media.inputs = inputs;
    media.out = out;
    return media;
}

// Makes the parent folders first, because cases put their inputs in subfolders such as in/a.
// Returns the path so the call can sit inside an input list.
QString Tone(const QString& path, double seconds) {
    QDir().mkpath(QFileInfo(path).path());
    TestMediaFolder::WriteTone(path.toStdString(), seconds);
    return path;
}

// Answers every question yes and records what the window told.
class YesDialogs : public UserDialogs {
public:
    // Returning true lets any question or confirmation the window raises go ahead. The choosers
    // return empty, as if cancelled.
    bool Ask(QWidget*, const QString&, bool) override { return true; }
    bool Confirm(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    // ThroughWindow clears told just before Convert All and takes any message after it as the
    // output folder being refused.
    void Tell(QWidget*, const QString& text) override { told << text; }
    QStringList ChooseFiles(QWidget*, const QStringList&, const QString&) override { return {}; }
    QUrl ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void OpenFolder(const QUrl&) override {}
    QStringList told;
};

// Example: folder "/r/in" and path "/r/in/a/song.wav" give "a/song.wav". An empty path stays
// empty, so a missing output keeps an empty name.
QString Below(const QString& folder, const QString& path) {
    return path.isEmpty() ? QString() : QDir(folder).relativeFilePath(path);
}

// Each test gets the folder held by m_media. Each front end then works in its own subfolder of it.
class FrontEndCases : public ::testing::TestWithParam<FrontEndCase> {
protected:
    // Each front end appends its own subfolder to this root.
    QString Root() const { return QString::fromStdString(m_media.Path()); }

    // The window: add the inputs, give every row the start time, Convert All.
    Outcome ThroughWindow(const CaseMedia& setup) {
        // The window needs its own user environment. The language file and the engine link are put
        // in place under it before the dialog exists.
        Outcome outcome;
        IsolatedUserEnv env;
        EXPECT_TRUE(env.Enter());
        EXPECT_TRUE(QDir(env.Root()).mkpath("program/data"));
        // The copy and the link use relative paths, so they land wherever the working folder is
        // once Enter returns.
        EXPECT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"),
                                "Language/en.ini"));
        EXPECT_TRUE(
            QFile::link(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"), "data/Converter"));
        // Cleared so the window loads its strings from the copied en.ini. After Leave, the state
        // is cleared again and the defaults reloaded, so later tests keep their usual strings.
        ResetLanguageState();
        {
            // The inner scope destroys the dialog and its dialogs object before env.Leave runs.
            YesDialogs dialogs;
            CConverterDlg dialog;
            dialog.OnInitDialog();
            dialog.SetUserDialogs(&dialogs);
            // With a single running slot, the second input waits. SourceDeletedBeforeItsTurn
            // relies on that wait to remove its file in time.
            if (setup.oneAtATime) {
                dialog.Queue().SetMaxRunning(1);
            }
            if (setup.overwrite) {
                // Sets the check as a click would, then runs the handler the click would run.
                dialog.ControlAs<CTransCheck>(Ids::kOverwriteCheck)->m_nCheck = 1;
                dialog.OnOverwriteCheck();
            }
            dialog.ControlAs<QLineEdit>(Ids::kOutputFolder)->setText(setup.out);
            // Connected before the files are added so that no rejection is missed. Each refused
            // path is keyed relative to the inputs' folder and recorded as not accepted.
            QObject::connect(&dialog.Session(), &BatchSession::InputsJudged,
                             [&](const QList<ProbeBatch::Rejection>& refused, bool) {
                                 for (const ProbeBatch::Rejection& entry : refused) {
                                     outcome.inputs[Below(setup.folder, entry.path)] = {
                                         false, {}, entry.reason, {}};
                                 }
                             });
            dialog.AddFilesToList(setup.inputs, false);
            // Adding runs in the background. The extra processEvents delivers anything still
            // queued once adding reports done.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.IsAddingFiles(); }, kWaitMs));
            QCoreApplication::processEvents();
            TaskQueue& queue = dialog.Queue();
            // Copies only the start-time field into each row, leaving the rest of each task's
            // options as they were.
            for (int row = 0; row < queue.TaskCount(); ++row) {
                ConversionOptions record;
                record.StartTime = setup.startSeconds;
                queue.CopyToTask(row, record, TaskQueue::CopyMode::OneField, OptionStartTime);
            }
            // Runs here, with every input already a task and nothing started yet.
            if (setup.beforeStart) {
                setup.beforeStart();
            }
            // Cleared so that only messages from Convert All count toward folderRefused.
            dialogs.told.clear();
            dialog.OnConvertAll();
            outcome.folderRefused = !dialogs.told.isEmpty();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Session().BatchRunning(); }, kWaitMs));
            // Every row is an accepted input. Status is set only for Completed or Failed, so a
            // task that never ran, as in UnwritableFolder, keeps an empty status.
            for (int row = 0; row < queue.TaskCount(); ++row) {
                const std::shared_ptr<const ConversionTask> task = queue.TaskAt(row);
                InputOutcome& input = outcome.inputs[Below(setup.folder, task->SourcePath)];
                input.accepted = true;
                if (task->Status == TaskStatus::Completed) {
                    input.status = QStringLiteral("Completed");
                    input.output = Below(setup.out, task->OutputPath);
                } else if (task->Status == TaskStatus::Failed) {
                    input.status = QStringLiteral("Failed");
                    input.reason = task->Failure.Reason;
                }
            }
        }
        // Leaves the environment only after the scope above has destroyed the dialog.
        env.Leave();
        ResetLanguageState();
        LoadDefaultStrings();
        return outcome;
    }

    // kestrune-convert in this process, reporting JSON.
    Outcome ThroughCommandLine(const CaseMedia& setup) {
        // "--json" makes the command report each event as one JSON object per line on out.
        QList<QByteArray> arguments{"--json", "-o", QFile::encodeName(setup.out)};
        // Passed only when above zero, since 0 means no start time.
        if (setup.startSeconds > 0) {
            arguments << "--start" << QByteArray::number(setup.startSeconds);
        }
        if (setup.oneAtATime) {
            arguments << "-j"
                      << "1";
        }
        if (setup.overwrite) {
            arguments << "-e"
                      << "overwrite";
        }
        // "--" keeps an input path that starts with a dash from being read as an option.
        arguments << "--";
        for (const QString& input : setup.inputs) {
            arguments << QFile::encodeName(input);
        }
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::ReadWrite);
        err.open(QIODevice::ReadWrite);
        // Uses the same engine the window's link points at. The working folder is the inputs'
        // folder, and cores is fixed at 2.
        CommandEnvironment environment;
        environment.enginePath = QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter");
        environment.workingFolder = setup.folder;
        environment.cores = 2;
        environment.out = &out;
        environment.err = &err;
        // The batch is planned once its start is reported: the inputs are tasks by then and
        // none has had its turn but the first.
        QTimer watch;
        // Keeps beforeStart to a single call, however often the timer fires afterwards.
        bool started = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!started && out.data().contains("\"event\":\"start\"")) {
                started = true;
                if (setup.beforeStart) {
                    setup.beforeStart();
                }
            }
        });
        watch.start(0);
        // A status of 2 means the output folder was refused. A status of -1 adds the error output
        // to the test's failure below.
        const int status = RunConvertCommand(arguments, environment);
        Outcome outcome;
        outcome.folderRefused = status == 2;
        // A line that is not JSON, such as the empty piece after the last newline, parses to an
        // empty object. Its event is then empty and no branch takes it.
        for (const QByteArray& line : out.data().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            const QString kind = event["event"].toString();
            const QString input = Below(setup.folder, event["input"].toString());
            // Maps the event's "class" text back to a FailureReason by trying every value from 0
            // to Other through FailureReasonName. Values above Other are never tried, and no match
            // gives None.
            const auto reason = [&event] {
                for (int r = 0; r <= static_cast<int>(FailureReason::Other); ++r) {
                    if (event["class"].toString() ==
                        FailureReasonName(static_cast<FailureReason>(r))) {
                        return static_cast<FailureReason>(r);
                    }
                }
                return FailureReason::None;
            };
            if (kind == "skipped") {
                outcome.inputs[input] = {false, {}, reason(), {}};
            } else if (kind == "done") {
                outcome.inputs[input] = {true, QStringLiteral("Completed"), FailureReason::None,
                                         Below(setup.out, event["output"].toString())};
            } else if (kind == "failed") {
                outcome.inputs[input] = {true, QStringLiteral("Failed"), reason(), {}};
            }
        }
        // A refused folder means no task ran, so each input is added as accepted with no status.
        // try_emplace keeps any entry already there, such as a skipped input.
        if (outcome.folderRefused) {
            // Nothing ran, so nothing was reported of the accepted inputs.
            for (const QString& path : setup.inputs) {
                outcome.inputs.try_emplace(Below(setup.folder, path),
                                           InputOutcome{true, {}, {}, {}});
            }
        }
        // Attaches the command's error output whenever this test has already failed or the command
        // returned -1.
        if (::testing::Test::HasFailure() || status == -1) {
            ADD_FAILURE() << err.data().toStdString();
        }
        return outcome;
    }

    TestMediaFolder m_media;
};

// Runs each front end in turn against the same expectations. SCOPED_TRACE names the front end in
// any failure.
TEST_P(FrontEndCases, BothFrontEndsGiveTheSameVerdictStatusReasonAndName) {
    const FrontEndCase& c = GetParam();
    for (const char* frontEnd : {"window", "command line"}) {
        SCOPED_TRACE(frontEnd);
        // Gives, for example, "<root>/window" and "<root>/command line", each holding its own copy
        // of the media.
        const QString root = Root() + "/" + frontEnd;
        const CaseMedia setup = c.make(root);
        const Outcome outcome =
            std::string(frontEnd) == "window" ? ThroughWindow(setup) : ThroughCommandLine(setup);
        EXPECT_EQ(outcome.folderRefused, c.folderRefused);
        EXPECT_EQ(outcome.inputs, c.expected);
        // Runs after the comparison, so checks on the files on disk come on top of the outcome
        // checks.
        if (setup.afterRun) {
            setup.afterRun();
        }
        if (c.folderRefused) {
            EXPECT_FALSE(QFileInfo::exists(setup.out)) << "a refused folder is not made";
        }
    }
}

// An input refused as not audio: never accepted, no status, no output.
const InputOutcome kRefusedNotAudio{false, {}, FailureReason::NotAudio, {}};

INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndCases,
    ::testing::Values(
        FrontEndCase{
            "FileWithNoAudio",
            [](const QString& root) {
                // ffmpeg makes a one-second black video with no audio stream ("-an"). That file is
                // refused as not audio, while the tone beside it converts to tone.mp3.
                QDir().mkpath(root + "/in");
                const QString video = root + "/in/picture.mkv";
                EXPECT_TRUE(
                    TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x32:d=1",
                                             "-an", video.toStdString()}));
                return Media(root + "/in", {video, Tone(root + "/in/tone.wav", 1)}, root + "/out");
            },
            false,
            {{"picture.mkv", kRefusedNotAudio},
             {"tone.wav", {true, "Completed", FailureReason::None, "tone.mp3"}}}},
        FrontEndCase{"StartTimePastTheEnd",
                     [](const QString& root) {
                         // A 2-second tone with a start time of 5 seconds must fail with
                         // StartPastEnd in both front ends.
                         CaseMedia setup =
                             Media(root + "/in", {Tone(root + "/in/short.wav", 2)}, root + "/out");
                         setup.startSeconds = 5;
                         return setup;
                     },
                     false,
                     {{"short.wav", {true, "Failed", FailureReason::StartPastEnd, {}}}}},
        FrontEndCase{"DuplicateName",
                     [](const QString& root) {
                         // Both inputs are named song.wav in different subfolders, so both want
                         // out/song.mp3. The first in input order keeps the name and the second
                         // gets song(0).mp3.
                         return Media(
                             root + "/in",
                             {Tone(root + "/in/a/song.wav", 1), Tone(root + "/in/b/song.wav", 1)},
                             root + "/out");
                     },
                     false,
                     // Names follow the inputs' order, whatever order the runs end in.
                     {{"a/song.wav", {true, "Completed", FailureReason::None, "song.mp3"}},
                      {"b/song.wav", {true, "Completed", FailureReason::None, "song(0).mp3"}}}},
        // Overwriting never replaces another input's output, nor an input.
        FrontEndCase{"DuplicateNameWithOverwrite",
                     [](const QString& root) {
                         // b's tone lasts 2 seconds and a's lasts 1. afterRun can then tell the
                         // outputs apart by size: song.mp3, from a, must be the smaller.
                         CaseMedia setup = Media(
                             root + "/in",
                             {Tone(root + "/in/a/song.wav", 1), Tone(root + "/in/b/song.wav", 2)},
                             root + "/out");
                         setup.overwrite = true;
                         const QString out = setup.out;
                         setup.afterRun = [out] {
                             EXPECT_LT(QFileInfo(out + "/song.mp3").size(),
                                       QFileInfo(out + "/song(0).mp3").size())
                                 << "each output holds its own input";
                         };
                         return setup;
                     },
                     false,
                     {{"a/song.wav", {true, "Completed", FailureReason::None, "song.mp3"}},
                      {"b/song.wav", {true, "Completed", FailureReason::None, "song(0).mp3"}}}},
        FrontEndCase{"InputInTheOutputFolderWithOverwrite",
                     [](const QString& root) {
                         // The output folder is the input folder, so song.mp3's own name is taken
                         // by the input itself. Even with overwrite on, it must go to song(0).mp3.
                         QDir().mkpath(root + "/in");
                         const QString mp3 = root + "/in/song.mp3";
                         EXPECT_TRUE(
                             TestMediaFolder::Ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=1", "-ac",
                                                      "2", mp3.toStdString()}));
                         CaseMedia setup = Media(
                             root + "/in", {mp3, Tone(root + "/in/other.wav", 1)}, root + "/in");
                         setup.overwrite = true;
                         // The input's bytes are read before the run. afterRun compares them
                         // afterwards to prove the input was left untouched.
                         QFile source(mp3);
                         EXPECT_TRUE(source.open(QIODevice::ReadOnly));
                         const QByteArray before = source.readAll();
                         setup.afterRun = [mp3, before] {
                             QFile after(mp3);
                             EXPECT_TRUE(after.open(QIODevice::ReadOnly));
                             EXPECT_EQ(after.readAll(), before) << "an input was replaced";
                         };
                         return setup;
                     },
                     false,
                     {{"song.mp3", {true, "Completed", FailureReason::None, "song(0).mp3"}},
                      {"other.wav", {true, "Completed", FailureReason::None, "other.mp3"}}}},
        FrontEndCase{"UnwritableFolder",
                     [](const QString& root) {
                         // "taken" is made as a file, so taken/out can never be created. Both
                         // front ends must refuse the folder, keep the input as accepted with no
                         // status, and create nothing.
                         QDir().mkpath(root);
                         QFile file(root + "/taken");
                         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                         return Media(root + "/in", {Tone(root + "/in/tone.wav", 1)},
                                      root + "/taken/out");
                     },
                     true,
                     {{"tone.wav", {true, {}, FailureReason::None, {}}}}},
        FrontEndCase{"SourceDeletedBeforeItsTurn",
                     [](const QString& root) {
                         // One running slot and a 30-second first input leave time for beforeStart
                         // to remove victim.wav before its turn. Its run must then fail with
                         // SourceUnreadable.
                         CaseMedia setup = Media(
                             root + "/in",
                             {Tone(root + "/in/long.wav", 30), Tone(root + "/in/victim.wav", 1)},
                             root + "/out");
                         setup.oneAtATime = true;
                         const QString victim = setup.inputs[1];
                         setup.beforeStart = [victim] { EXPECT_TRUE(QFile::remove(victim)); };
                         return setup;
                     },
                     false,
                     {{"long.wav", {true, "Completed", FailureReason::None, "long.mp3"}},
                      {"victim.wav", {true, "Failed", FailureReason::SourceUnreadable, {}}}}}),
    CaseName());

} // namespace

/*
 * Tests TaskListModel, a Qt item model whose rows mirror the task queue of a BatchSession,
 * together with the RowStatus value that gives each row its status text and tooltip. ModelLog
 * records the model's insert, remove, change and reset signals, so tests can check what a view
 * would be told. The fixture session points at an engine that does not exist, so started rows fail
 * once a worker reports, except in the profile test, which uses the real converter. The checks
 * cover row order and columns, grouped removal, retrying failed rows, applying profiles to rows in
 * each state, and status words across a language switch.
 */
#include "batch/TaskListModel.h"
#include "batch/BatchSession.h"
#include "batch/RowStatus.h"
#include "settings/LanguageManager.h"
#include "tasks/ConversionTask.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every signal a view would act on, as "name first-last" lines, in the order sent.
class ModelLog : public QObject {
public:
    // Logs the about-to-be signals, so each range is the one given before the change; a reset is
    // logged as 0-0.
    explicit ModelLog(QAbstractItemModel& model) {
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) { Add("insert", first, last); });
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { Add("remove", first, last); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    // Only rows are logged, so a change in any column of row 1 reads "changed
                    // 1-1".
                    Add("changed", from.row(), to.row());
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { Add("reset", 0, 0); });
    }
    QStringList lines;

private:
    void Add(const char* what, int first, int last) {
        lines << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
    }
};

// A session whose engine does not exist: a started row fails once its worker reports, and
// no conversion ever runs.
class TaskListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Default strings make the status words English; the engine path names a file inside the
        // temporary folder that is never created.
        LoadDefaultStrings();
        ASSERT_TRUE(out.isValid());
        session.SetEnginePath(out.filePath(QStringLiteral("no-engine")));
        ASSERT_TRUE(session.UseOutputFolder(out.path()));
    }

    // A task for /music/<name>.<type>, ten seconds long.
    int Add(const QString& file, int startTime = 0) {
        ConversionOptions options;
        options.Name = file.section(QLatin1Char('.'), 0, 0);
        options.Type = QStringLiteral(".mp3");
        options.Duration = 10;
        options.Length = 10;
        options.StartTime = startTime;
        return session.AddTask(QStringLiteral("/music/") + file, options,
                               QStringLiteral("00:00:10"));
    }
    // Display-role text of a cell.
    QString Cell(int row, int column) const { return model.index(row, column).data().toString(); }
    QStringList Column(int column) const {
        QStringList cells;
        for (int row = 0; row < model.rowCount(); ++row) {
            cells << Cell(row, column);
        }
        return cells;
    }
    // Waits for events up to 50 ms per round, until the condition holds or 30 s pass.
    static bool WaitFor(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(30000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    QTemporaryDir out;
    BatchSession session;
    // Declared after the session, so it is built from a ready session and destroyed before it.
    TaskListModel model{session};
};

TEST_F(TaskListModelTest, RowsFollowTheTasksInTheOrderAdded) {
    ModelLog log(model);
    Add(QStringLiteral("b.wav"));
    Add(QStringLiteral("Rock & Roll.flac"));
    Add(QStringLiteral("a:b.ogg"));
    // Each AddTask inserts exactly one row, at the end.
    EXPECT_EQ(log.lines, QStringList({"insert 0-0", "insert 1-1", "insert 2-2"}));
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), TaskListModel::ColumnCount);
    EXPECT_EQ(Column(TaskListModel::ColumnName), QStringList({"b", "Rock & Roll", "a:b"}))
        << "a row names the file as it is";
    // The type column is the source extension in capitals; the target column comes from the
    // options' Type (".mp3" gives "MP3").
    EXPECT_EQ(Column(TaskListModel::ColumnType), QStringList({"WAV", "FLAC", "OGG"}));
    EXPECT_EQ(Cell(1, TaskListModel::ColumnDuration), "00:00:10");
    EXPECT_EQ(Cell(1, TaskListModel::ColumnTarget), "MP3");
    EXPECT_EQ(Cell(1, TaskListModel::ColumnStatus), "-");
    EXPECT_EQ(model.index(1, 0).data(TaskListModel::SourcePathRole).toString(),
              "/music/Rock & Roll.flac");
    EXPECT_EQ(model.headerData(TaskListModel::ColumnStatus, Qt::Horizontal).toString(), "Status");

    // A new profile reaches the row through its task.
    ConversionOptions ogg;
    ogg.Type = QStringLiteral(".ogg");
    log.lines.clear();
    // ProfileFields copies the profile fields to row 1 only, and only that row's change is
    // announced.
    session.CopyToTasks({1}, ogg, TaskQueue::CopyMode::ProfileFields);
    EXPECT_EQ(Cell(1, TaskListModel::ColumnTarget), "OGG");
    EXPECT_EQ(log.lines, QStringList{"changed 1-1"});
}

TEST_F(TaskListModelTest, RemovingRowsTakesTheirTasksAndKeepsTheRestInStep) {
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5"}) {
        Add(QString::fromLatin1(name) + ".wav");
    }
    ModelLog log(model);
    // {4, 1, 3, 1}: the duplicate 1 is removed once, and 3 and 4 are grouped and removed first,
    // then 1.
    model.RemoveRows({4, 1, 3, 1});
    // Adjacent rows go in one step, from the end, so the rows before them never move twice.
    EXPECT_EQ(log.lines, QStringList({"remove 3-4", "remove 1-1"}));
    EXPECT_EQ(Column(TaskListModel::ColumnName), QStringList({"r0", "r2", "r5"}));
    ASSERT_EQ(session.Queue().TaskCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // Model rows and queue tasks stay aligned: the task at each row carries that row's name,
        // and RowOf maps its id back to the row.
        const std::shared_ptr<const ConversionTask> task = session.Queue().TaskAt(row);
        EXPECT_EQ(task->Name, Cell(row, TaskListModel::ColumnName));
        EXPECT_EQ(session.Queue().RowOf(task->Id), row);
    }

    // Rows 2-3 of a three-row list run past the end, so the call fails and removes nothing.
    EXPECT_FALSE(model.removeRows(2, 2)) << "past the end";
    EXPECT_FALSE(model.removeRows(-1, 1));
    EXPECT_EQ(model.rowCount(), 3);
    model.RemoveRows({7});
    EXPECT_EQ(model.rowCount(), 3) << "a row outside the list removes nothing";
    log.lines.clear();
    EXPECT_TRUE(model.removeRows(1, 1));
    EXPECT_EQ(Column(TaskListModel::ColumnName), QStringList({"r0", "r5"}));
    model.RemoveAll();
    // RemoveAll takes the last two rows as one range.
    EXPECT_EQ(log.lines, QStringList({"remove 1-1", "remove 0-1"}));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(session.Queue().TaskCount(), 0);
}

// A row that fails shows why; Retry failed starts exactly the failed rows again, and each
// changed row is announced, so a view shows its new status without being told by hand.
TEST_F(TaskListModelTest, RetryingRunsOnlyTheFailedRowsAgain) {
    // A start at 20 s in a 10 s task.
    Add(QStringLiteral("late.wav"), 20); // starts past its end
    Add(QStringLiteral("fine.wav"));
    Add(QStringLiteral("alsolate.wav"), 30);
    Add(QStringLiteral("untouched.wav"));
    ModelLog log(model);
    // The late rows fail inside Start itself, which is why they are checked before any event runs;
    // row 1 begins converting at 0%.
    session.Start({0, 1, 2});
    EXPECT_TRUE(log.lines.contains("changed 0-0")) << log.lines.join(", ").toStdString();
    EXPECT_TRUE(log.lines.contains("changed 1-1")) << log.lines.join(", ").toStdString();
    // An en dash separates the state from the reason.
    EXPECT_EQ(Cell(0, TaskListModel::ColumnStatus), "Failed \u2013 start past the end");
    EXPECT_TRUE(model.index(0, TaskListModel::ColumnStatus)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith("\n" + BatchSession::StartPastEndText()));
    EXPECT_EQ(Cell(1, TaskListModel::ColumnStatus), "Converting - 0%");
    EXPECT_EQ(model.StatusAt(1).state, TaskStatus::Converting);
    // The engine cannot be started: its worker says so.
    ASSERT_TRUE(WaitFor([this] { return !session.BatchRunning(); }));
    EXPECT_EQ(model.StatusAt(1).state, TaskStatus::Failed);
    EXPECT_EQ(model.StatusAt(1).failure.Reason, FailureReason::EngineMissing);

    // The two late rows now start at the beginning.
    ConversionOptions fromStart;
    fromStart.StartTime = 0;
    // OneField copies only StartTime, moving rows 0 and 2 back to the beginning.
    session.CopyToTasks({0, 2}, fromStart, TaskQueue::CopyMode::OneField, OptionStartTime);
    log.lines.clear();
    const std::vector<int> retried = model.RetryFailed();
    // Every failed row comes back, whatever its reason; row 3 never started, so it is left out.
    EXPECT_EQ(retried, (std::vector<int>{0, 1, 2}));
    for (int row : retried) {
        EXPECT_EQ(model.StatusAt(row).state, TaskStatus::Converting) << row;
        EXPECT_EQ(Cell(row, TaskListModel::ColumnStatus), "Converting - 0%") << row;
        EXPECT_TRUE(model.index(row, TaskListModel::ColumnStatus).data(Qt::ToolTipRole).isNull())
            << "a new run clears the reason of row " << row;
        EXPECT_TRUE(log.lines.contains(QStringLiteral("changed %1-%1").arg(row)))
            << row << ": " << log.lines.join(", ").toStdString();
    }
    EXPECT_EQ(Cell(3, TaskListModel::ColumnStatus), "-") << "a row never started stays as it was";
    // While the batch runs, RetryFailed starts nothing and returns an empty list.
    EXPECT_TRUE(model.RetryFailed().empty()) << "nothing is retried while the batch runs";
    ASSERT_TRUE(WaitFor([this] { return !session.BatchRunning(); }));
    // With their start fixed, rows 0 and 2 now fail like row 1, on the missing engine.
    EXPECT_EQ(Column(TaskListModel::ColumnStatus).mid(0, 3),
              QStringList(3, "Failed \u2013 engine missing"));
}

// A profile picked with no row selected goes to every row still to be made, and never to a
// row that runs, waits or is done; a done row whose options then change is to be made again.
// Real conversions, so that "Completed" is what a worker reported.
TEST_F(TaskListModelTest, AProfileWithNothingSelectedGoesToTheRowsStillToBeMade) {
    // A real 0.5 s tone and the real converter, with one conversion at a time, so "running"
    // converts while "waiting" waits.
    TestMediaFolder media;
    const QString tone = QString::fromStdString(media.File("tone.wav"));
    TestMediaFolder::WriteTone(tone.toStdString(), 0.5);
    session.SetEnginePath(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"));
    session.Queue().SetMaxRunning(1);
    ConversionOptions mp3;
    mp3.Type = QStringLiteral(".mp3");
    mp3.AudioBitRate = QStringLiteral("128");
    const auto add = [&](const char* name, int startTime) {
        ConversionOptions options = mp3;
        options.Name = QString::fromLatin1(name);
        // One second long; "late" starts at 5 s and so fails inside Start.
        options.Duration = options.Length = 1;
        options.StartTime = startTime;
        return session.AddTask(tone, options, QStringLiteral("00:00:01"));
    };
    const int done = add("done", 0);
    const int late = add("late", 5);
    const int fresh = add("fresh", 0);
    const int running = add("running", 0);
    const int waiting = add("waiting", 0);
    session.Start({done});
    ASSERT_TRUE(WaitFor([this] { return !session.BatchRunning(); }));
    ASSERT_EQ(model.StatusAt(done).state, TaskStatus::Completed);
    session.Start({late});
    ASSERT_EQ(model.StatusAt(late).state, TaskStatus::Failed);
    session.Start({running, waiting});
    ASSERT_EQ(model.StatusAt(running).state, TaskStatus::Converting);
    ASSERT_EQ(model.StatusAt(waiting).state, TaskStatus::Waiting);

    ConversionOptions ogg;
    ogg.Type = QStringLiteral(".ogg");
    ogg.ProfileName = QStringLiteral("OGG");
    // An empty selection changes only the rows not yet made and not busy: late and fresh, not
    // done, running or waiting.
    EXPECT_EQ(session.ApplyProfile({}, ogg), (std::vector<int>{late, fresh}));
    EXPECT_EQ(Column(TaskListModel::ColumnTarget),
              QStringList({"MP3", "OGG", "OGG", "MP3", "MP3"}));
    EXPECT_EQ(model.StatusAt(done).state, TaskStatus::Completed);
    // Applying a profile does not reset a failed row's status.
    EXPECT_EQ(model.StatusAt(late).state, TaskStatus::Failed) << "a failure stays until a run";
    ASSERT_TRUE(WaitFor([this] { return !session.BatchRunning(); }));

    // Options that leave the done row as it was keep its result; any other change drops it.
    session.ApplyProfile({done}, mp3);
    session.CopyToTasks({done}, mp3, TaskQueue::CopyMode::OneField, OptionAudioBitRate);
    EXPECT_EQ(Cell(done, TaskListModel::ColumnStatus), "Completed");
    ConversionOptions louder = mp3;
    louder.AudioBitRate = QStringLiteral("320");
    // Bit rate 128 becomes 320, so the done row returns to "-" and loses its tooltip.
    session.CopyToTasks({done}, louder, TaskQueue::CopyMode::OneField, OptionAudioBitRate);
    EXPECT_EQ(Cell(done, TaskListModel::ColumnStatus), "-");
    EXPECT_TRUE(model.index(done, TaskListModel::ColumnStatus).data(Qt::ToolTipRole).isNull());
    ASSERT_EQ(model.StatusAt(running).state, TaskStatus::Completed);
    // An explicit selection reaches a completed row and resets it.
    EXPECT_EQ(session.ApplyProfile({running}, ogg), std::vector<int>{running});
    EXPECT_EQ(Cell(running, TaskListModel::ColumnTarget), "OGG");
    EXPECT_EQ(Cell(running, TaskListModel::ColumnStatus), "-")
        << "a done row given another target is to be made again";
    EXPECT_EQ(model.StatusAt(late).state, TaskStatus::Failed)
        << "only a completed row loses its status";
}

struct StatusCase {
    const char* name;
    RowStatus status;
    const char* english;
    const char* german;
    // Compared with startsWith, so only the leading English sentence is fixed.
    const char* tip; // the start of the tooltip in English; null for none
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

// The status words come from the string table of the moment: a language switch reaches a
// row at once, and a word the language leaves out keeps its English text.
class RowStatusWords : public ::testing::TestWithParam<StatusCase> {
protected:
    void SetUp() override {
        // The language file is written through a relative path after entering the isolated
        // environment.
        ASSERT_TRUE(m_env.Enter());
        QFile file(QStringLiteral("Language/de.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only five strings are given; strStopped is left out, so "Stopped" keeps its English
        // text.
        file.write("[INFO]\nLanguage=Deutsch\n[STRING]\nstrWaiting=Wartend\n"
                   "strConverting=Konvertiere\nstrCompleted=Fertig\nstrFailed=Fehler\n"
                   "strReasonDiskFull=Platte voll\n");
        file.close();
        // The language state is reset and the defaults loaded before EnumLanguages, so the new
        // file is listed and "Deutsch" can be chosen.
        ResetLanguageState();
        LoadDefaultStrings();
        EnumLanguages();
    }
    void TearDown() override {
        // Restores English for the tests that run afterwards.
        ResetLanguageState();
        LoadDefaultStrings();
        m_env.Leave();
    }

private:
    IsolatedUserEnv m_env;
};

TEST_P(RowStatusWords, AreTheCurrentLanguages) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(c.status.Text(), QString::fromUtf8(c.english));
    const QString tip = c.status.ToolTip();
    if (c.tip) {
        EXPECT_TRUE(tip.startsWith(QString::fromUtf8(c.tip))) << tip.toStdString();
    } else {
        EXPECT_EQ(tip, QString());
    }
    SetLanguage(QStringLiteral("Deutsch"));
    // Checks that the switch took effect before judging the row, so a failed switch is not taken
    // for a wrong row text.
    ASSERT_EQ(GetLangString(QStringLiteral("strFailed")), "Fehler");
    EXPECT_EQ(c.status.Text(), QString::fromUtf8(c.german));
}

INSTANTIATE_TEST_SUITE_P(
    States, RowStatusWords,
    ::testing::Values(
        StatusCase{"None", RowStatus(), "-", "-", nullptr},
        StatusCase{"Waiting", RowStatus(TaskStatus::Waiting), "Waiting", "Wartend", nullptr},
        StatusCase{"Converting", RowStatus(TaskStatus::Converting, 45), "Converting - 45%",
                   "Konvertiere - 45%", nullptr},
        StatusCase{"StoppedKeepsEnglish", RowStatus(TaskStatus::Stopped), "Stopped", "Stopped",
                   nullptr},
        StatusCase{"Completed", RowStatus(TaskStatus::Completed), "Completed", "Fertig", nullptr},
        StatusCase{"CompletedBelowTheTarget",
                   RowStatus(TaskStatus::Completed, 0, TaskFailure(FailureReason::None, {}, 2.34)),
                   "Completed", "Fertig", "The output stays 2.3 LU below the loudness target"},
        StatusCase{"FailedWithAReason",
                   RowStatus(TaskStatus::Failed, 0,
                             TaskFailure(FailureReason::DiskFull, "No space left on device")),
                   "Failed \u2013 disk full", "Fehler \u2013 Platte voll",
                   "The disk of the output folder is full"},
        StatusCase{"FailedWithoutAReason", RowStatus(TaskStatus::Failed), "Failed", "Fehler",
                   nullptr}),
    CaseName());

struct ShownCase {
    const char* name;
    TaskStatus task;
    quint16 percent;
    FailureReason reason;
    const char* text;
    bool tip;
    friend void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }
};

// What a row shows for each state its task can be in: a stop or restart the user asked for
// shows at once, progress only while converting, a reason only with a failure.
class RowStatusOfTask : public ::testing::TestWithParam<ShownCase> {};

TEST_P(RowStatusOfTask, ShowsWhatTheUserSees) {
    // Every case sets the same engine text as its failure detail, so tip records which states show
    // it.
    LoadDefaultStrings();
    ConversionTask task;
    task.Status = GetParam().task;
    task.Percent = GetParam().percent;
    task.Failure = TaskFailure(GetParam().reason, QStringLiteral("the engine's words"));
    const RowStatus status = RowStatus::Of(task);
    EXPECT_EQ(status.Text(), QString::fromUtf8(GetParam().text));
    // Only the Failed case must end its tooltip with the engine's words.
    EXPECT_EQ(status.ToolTip().endsWith(QStringLiteral("\nthe engine's words")), GetParam().tip)
        << status.ToolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    States, RowStatusOfTask,
    ::testing::Values(ShownCase{"None", TaskStatus::None, 0, FailureReason::None, "-", false},
                      ShownCase{"Converting", TaskStatus::Converting, 37, FailureReason::None,
                                "Converting - 37%", false},
                      ShownCase{"WaitingHasNoPercent", TaskStatus::Waiting, 37, FailureReason::None,
                                "Waiting", false},
                      ShownCase{"StoppingShowsStopped", TaskStatus::Stopping, 37,
                                FailureReason::None, "Stopped", false},
                      ShownCase{"RestartShowsWaiting", TaskStatus::RestartPending, 0,
                                FailureReason::None, "Waiting", false},
                      ShownCase{"Failed", TaskStatus::Failed, 0, FailureReason::SourceUnreadable,
                                "Failed \u2013 source unreadable", true},
                      ShownCase{"StoppedKeepsNoOldReason", TaskStatus::Stopped, 0,
                                FailureReason::SourceUnreadable, "Stopped", false},
                      ShownCase{"Removed", TaskStatus::Removed, 0, FailureReason::None, "-",
                                false}),
    CaseName());

} // namespace

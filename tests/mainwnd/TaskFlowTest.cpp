/*
 * Drives the converter's main window end to end, from adding files through converting, stopping,
 * removing and closing. Each case enters an isolated user environment and opens the window over a
 * program folder that holds the English strings and a link to the real engine. Media are short WAV
 * tones written by the test. The tests call the window's command handlers directly, and
 * ScriptedDialogs stands in for every question, message and picker: it answers from a queue and
 * records what the window said. Work that runs in the background is awaited by spinning the event
 * loop in WaitFor, and then the list model's cells, the task queue, the output folder and the
 * saved settings are checked.
 */
#include "controls/ListCtrlEx.h"
#include "controls/TransCheck.h"
#include "mainwnd/BatchStrip.h"
#include "mainwnd/CConverterApp.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/DBusFileBrowser.h"
#include "mainwnd/OpenFileFilters.h"
#include "mainwnd/SingleInstance.h"
#include "mainwnd/UserDialogs.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "res/ControlIds.h"
#include "settings/LanguageManager.h"
#include "settings/SettingsFile.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/QueuePrinters.h"
#include "tests/common/TableCase.h"
#include "tests/common/TestMediaFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

// ChooseProfile looks these texts up with findText, so they must match the profile box's entries
// exactly, or its index assertion fails.
constexpr char kOggProfile[] = "OGG Files (*.ogg)";
constexpr char kWavProfile[] = "WAV Files (*.wav)";

// Short names for the list model's columns, so that Cell and Column calls read like the visible
// table.
constexpr int kName = TaskListModel::ColumnName;
constexpr int kDuration = TaskListModel::ColumnDuration;
constexpr int kType = TaskListModel::ColumnType;
constexpr int kTarget = TaskListModel::ColumnTarget;
constexpr int kStatus = TaskListModel::ColumnStatus;

// Runs the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    // The condition is tested before any wait, so a condition that already holds returns at once
    // without running the event loop. Otherwise QTest::qWait processes events in 10 ms steps, and
    // that is what lets queued results from probes and conversions arrive. It returns false
    // instead of failing, so each caller can wrap it in ASSERT_TRUE and add its own message.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The deadline is checked only after the condition has failed, so the last check may come
        // a little after timeoutMs.
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The processes this one has started and not yet reaped, whichever thread started them.
int ChildProcesses() {
    // Counts the entries under /proc whose parent pid equals this process's pid. The pid is kept
    // as text so that it can be compared byte for byte with the parent field read from each stat
    // file.
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Skips folders of /proc that are not process ids, and processes that ended between the
        // listing and the open.
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Example: for the line "1234 (a (b) c) S 42 ...", the last ')' closes the name, and
        // skipping ") " leaves "S 42 ...". Splitting on spaces then gives fields[0] = "S" and
        // fields[1] = "42", the parent pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The size check keeps a short or cut-off line from being indexed past its end.
        count += fields.size() > 1 && fields[1] == self ? 1 : 0;
    }
    return count;
}

// Closing while files are probed: the probe engines are gone when the close returns, so
// nothing can report afterwards but what they had already queued for the event loop, which is
// delivered here.
void ExpectNothingMoreAfterClose(int childrenBefore) {
    // childrenBefore is sampled before the batch began, so equal counts mean that every engine
    // process started for the batch was reaped by the time the close returned.
    EXPECT_EQ(ChildProcesses(), childrenBefore) << "a probe engine outlived the close";
    // Posted events are flushed, then processed, then flushed again, so events posted while the
    // first round was handled are delivered too before the caller compares row counts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Answers the window's questions from a script and records what it said and opened.
class ScriptedDialogs : public UserDialogs {
public:
    // Every question is recorded before it is answered, so asked also lists questions the script
    // did not expect. An empty answer queue fails the test but still answers false, so the window
    // goes on with the cautious choice. Answers are used first in, first out.
    bool Ask(QWidget*, const QString& text, bool) override {
        asked << text;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Records the two button labels, then hands over to Ask. A single answer queue therefore
    // serves both kinds of question, and asked also holds the Confirm texts.
    bool Confirm(QWidget* parent, const QString& text, const QString& accept,
                 const QString& cancel) override {
        buttons << accept + " / " + cancel;
        return Ask(parent, text, true);
    }
    void Tell(QWidget*, const QString& text) override { told << text; }
    // Keeps only the latest filter list but every start folder. It returns files unchanged on each
    // call, so an empty list acts as a cancelled picker.
    QStringList ChooseFiles(QWidget*, const QStringList& filters, const QString& start) override {
        offeredFilters = filters;
        startFolders << start;
        return files;
    }
    // Returns folder as it was set; tests set an empty QUrl to act as a cancelled choice.
    QUrl ChooseFolder(QWidget*, const QString&, const QString&) override { return folder; }
    void OpenFolder(const QUrl& url) override { opened << url; }

    // Tests fill this, for example with {true}, before a call that is expected to ask. It is left
    // empty where any question would be a failure.
    std::deque<bool> answers;
    QStringList asked;
    // The buttons of each Confirm, as "accept / cancel".
    QStringList buttons;
    // The messages are kept verbatim, so tests can check exact texts, including their "\r\n" line
    // breaks and en dashes.
    QStringList told;
    QStringList files;
    QStringList offeredFilters;
    QStringList startFolders;
    QUrl folder;
    QList<QUrl> opened;
};

// A user with empty home and configuration folders, a program folder holding the English
// texts and the real engine, media written by the test, and the window open over them.
class TaskFlowTest : public ::testing::Test {
protected:
    // The copy and the link below use paths relative to the current folder, so they depend on
    // where m_env.Enter() leaves it. Every step is an ASSERT, so a failed setup stops the test
    // before the window exists.
    void SetUp() override {
        ASSERT_TRUE(m_env.Enter());
        QDir root(m_env.Root());
        // The "data" folder has to exist before the link is made inside it, because a symbolic
        // link does not create its parent folders.
        ASSERT_TRUE(root.mkpath("program/data"));
        ASSERT_TRUE(root.mkpath("out"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"),
                                "Language/en.ini"));
        ASSERT_TRUE(
            QFile::link(QStringLiteral(KESTRUNE_PROGRAM_DIR "/data/Converter"), "data/Converter"));
        // Runs only once the English strings are in place, and before the window is built.
        ResetLanguageState();
        // The scripted dialogs are set after OnInitDialog and before show. The output box is then
        // pointed at the test's own out folder, so every conversion writes where OutputFiles
        // looks.
        m_dialog = std::make_unique<CConverterDlg>();
        m_dialog->OnInitDialog();
        m_dialog->SetUserDialogs(&m_dialogs);
        m_dialog->show();
        OutputBox()->setText(Out());
    }

    // The window is destroyed first, while the environment is still entered. Resetting the
    // language state and loading the default strings afterwards keeps the next test from
    // inheriting this one's texts.
    void TearDown() override {
        m_dialog.reset();
        m_env.Leave();
        ResetLanguageState();
        LoadDefaultStrings();
    }

    // The folder made in SetUp. Every test's conversions land here unless a test sets another
    // folder in the box.
    QString Out() const { return QDir(m_env.Root()).filePath("out"); }
    QLineEdit* OutputBox() const { return m_dialog->ControlAs<QLineEdit>(Ids::kOutputFolder); }
    CListCtrlEx* List() const { return m_dialog->TaskList(); }
    TaskListModel& Rows() const { return m_dialog->Rows(); }
    int RowCount() const { return Rows().rowCount(); }
    // The cell as the list shows it.
    QString Cell(int row, int column) const { return Rows().index(row, column).data().toString(); }
    // The status column's tooltip. It is an empty QString when the row carries neither a failure
    // reason nor a note.
    QString ToolTip(int row) const {
        return Rows().index(row, kStatus).data(Qt::ToolTipRole).toString();
    }
    // Reads the rows top to bottom, as the model shows them.
    QStringList Column(int column) const {
        QStringList cells;
        for (int row = 0; row < RowCount(); ++row) {
            cells << Cell(row, column);
        }
        return cells;
    }
    // Hidden files are listed too, so a hidden leftover from a stopped run would show up. Sorting
    // by name makes comparisons with literal lists independent of the file system's order.
    QStringList OutputFiles() const {
        return QDir(Out()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // A tone of the given length written as WAV into the media folder.
    QString Tone(const std::string& name, double seconds = 0.5) const {
        // Each call overwrites any file of the same name, so writing a tone again recreates a
        // source that a test removed.
        const std::string path = m_media.File(name);
        TestMediaFolder::WriteTone(path, seconds);
        return QString::fromStdString(path);
    }
    // Uses EXPECT rather than ASSERT because ASSERT only works in functions that return void.
    QString NotMedia(const std::string& name) const {
        const QString path = QString::fromStdString(m_media.File(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no sound at all\n");
        return path;
    }

    // Waits until the window has finished adding, then processes events once more, so results
    // queued at the very end are handled before the test reads rows. A failed ASSERT here only
    // leaves the helper; the test itself goes on.
    void Add(const QStringList& paths, bool selectFirst = false) {
        m_dialog->AddFilesToList(paths, selectFirst);
        ASSERT_TRUE(WaitFor([this] { return !m_dialog->IsAddingFiles(); }))
            << "the probes did not end";
        QCoreApplication::processEvents();
    }
    // setCurrentIndex alone does not emit activated, the signal of a user's choice. Emitting it by
    // hand is what makes the window apply the profile to the rows.
    void ChooseProfile(const char* name) {
        QComboBox* profiles = m_dialog->ProfileList();
        const int index = profiles->findText(QString::fromUtf8(name));
        ASSERT_GE(index, 0) << name;
        profiles->setCurrentIndex(index);
        emit profiles->activated(index);
    }
    // Clears the selection first, so Select({}) leaves nothing selected. Events are processed
    // afterwards so that the window's selection handlers run before the test goes on.
    void Select(std::initializer_list<int> rows) {
        List()->clearSelection();
        for (int row : rows) {
            List()->SelectRow(row);
        }
        QCoreApplication::processEvents();
    }
    // Allows 60 s, longer than WaitFor's default, because whole batches may run.
    bool WaitAllEnded() {
        return WaitFor([this] { return m_dialog->Queue().RunningCount() == 0; }, 60000);
    }
    bool Enabled(int id) const { return m_dialog->Control(id)->isEnabled(); }

    TestMediaFolder m_media;
    IsolatedUserEnv m_env;
    ScriptedDialogs m_dialogs;
    // Declared last, so it is destroyed before m_dialogs, whose address the window holds, even if
    // TearDown does not run.
    std::unique_ptr<CConverterDlg> m_dialog;

private:
};

// Files named on the command line, and files that a later start of the real program hands
// over, reach the list as a drop brings them: folders searched with their subfolders, rows in
// the order given, what is no media named in the message at the end.
TEST_F(TaskFlowTest, FilesFromOutsideAreListedAsADropListsThem) {
    // Nested folders, one with a space in its name, let the test check that folders are searched
    // with their subfolders.
    ASSERT_TRUE(QDir(QString::fromStdString(m_media.Path())).mkpath("album/disc 2"));
    Tone("album/01 Intro.wav");
    Tone("album/disc 2/02 Finale.wav");
    NotMedia("album/notes.txt");
    Tone("single.wav");
    NotMedia("readme.txt");

    // Relative to where the command ran, which is not the program folder made current later.
    const QString programFolder = QDir::currentPath();
    // The current folder is switched to the media folder only around this call and restored at
    // once, so later relative paths still resolve against the program folder.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_media.Path())));
    const QStringList files = CConverterApp::FilesFromArguments({"album", "missing.mp3"});
    ASSERT_TRUE(QDir::setCurrent(programFolder));
    EXPECT_EQ(files.size(), 2) << files.join(", ").toStdString();
    CConverterApp::HandFilesToWindow(*m_dialog, files);
    // Waiting on the row count as well as on the adder keeps the check from passing before
    // anything has been added.
    ASSERT_TRUE(WaitFor([&] { return !m_dialog->IsAddingFiles() && RowCount() == 2; }));
    EXPECT_EQ(Column(0), (QStringList{"01 Intro", "02 Finale"}));

    QTemporaryDir runtime;
    // The first instance claims the temporary runtime folder, and ReceiveFilesFromOutside lets it
    // take files that a later start hands over.
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.CheckSingleInstance());
    first.MarkInstanceWindow(m_dialog.get());
    CConverterApp::ReceiveFilesFromOutside(first, *m_dialog);
    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The later start runs offscreen and is given the same runtime folder, so it finds the first
    // instance there.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    later.setProcessEnvironment(environment);
    // The arguments are relative, so they resolve against the media folder.
    later.setWorkingDirectory(QString::fromStdString(m_media.Path()));
    later.start(QStringLiteral(KESTRUNE_PROGRAM_DIR "/kestrune-mp3-converter"),
                {"single.wav", "readme.txt"});
    // Polled with WaitFor rather than a blocking wait, so that this process's event loop keeps
    // running and can take the files the child hands over.
    ASSERT_TRUE(WaitFor([&] { return later.state() == QProcess::NotRunning; }))
        << "the later start did not end";
    // A later start that has handed its files over is expected to end normally.
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !m_dialog->IsAddingFiles() && RowCount() == 3; }));
    EXPECT_EQ(Column(0), (QStringList{"01 Intro", "02 Finale", "single"}));
    // The last message must name the file that is not media.
    ASSERT_FALSE(m_dialogs.told.isEmpty());
    EXPECT_TRUE(m_dialogs.told.back().contains("readme.txt"))
        << m_dialogs.told.back().toStdString();
}

TEST_F(TaskFlowTest, OneGoodOneBadFileGivesOneRowAndNamesOnlyTheBadOne) {
    const QString good = Tone("song.wav", 3.0);
    const QString bad = NotMedia("notes.txt");
    // The bad file comes first, so the single row shows that a rejection does not disturb the good
    // file that follows it.
    m_dialogs.files = {bad, good};
    m_dialog->OnAddFiles();
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->IsAddingFiles(); }));

    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Cell(0, kName), "song");
    // A 3.0 s tone is shown as 00:00:03.
    EXPECT_EQ(Cell(0, kDuration), "00:00:03");
    EXPECT_EQ(Cell(0, kType), "WAV");
    EXPECT_EQ(Cell(0, kTarget), "MP3");
    // "-" is the status cell of a row that has never run.
    EXPECT_EQ(Cell(0, kStatus), "-");
    ASSERT_EQ(m_dialogs.told.size(), 1);
    // The message has three parts: a heading line, then one line per rejected path with an en dash
    // and the reason, then the closing word.
    EXPECT_EQ(m_dialogs.told.front(),
              "Add file(s) \r\n" + bad + " \u2013 not an audio file,\r\nfailed.");
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{0}) << "row 0 is selected after the dialog";
    EXPECT_EQ(m_dialog->Queue().TaskAt(0)->SourcePath, good);
    EXPECT_EQ(m_dialog->Queue().TaskAt(0)->Name, "song");
    EXPECT_EQ(m_dialogs.offeredFilters, OpenFileFilters());
    // With no files taken yet, the picker opens in the home folder.
    EXPECT_EQ(m_dialogs.startFolders, QStringList{QDir::homePath()});
    // An empty file list makes the scripted picker act as cancelled.
    m_dialogs.files.clear();
    m_dialog->OnAddFiles();
    EXPECT_EQ(m_dialogs.startFolders.back(), QString::fromStdString(m_media.Path()))
        << "the dialog opens where files were last taken from";
    EXPECT_EQ(RowCount(), 1) << "a cancelled dialog adds nothing";
}

TEST_F(TaskFlowTest, AddFilesReloadsThePanelsOnlyWhenNothingWasSelected) {
    Add({Tone("a.wav"), Tone("b.wav")});
    Select({1});
    QLineEdit* name = m_dialog->GeneralPanel()->NameBox();
    ASSERT_EQ(name->text(), "b");
    // Typing into the name box changes the task's name at once, as the assertion that follows
    // shows. Moving the caret to 1 gives a reload something visible to undo.
    QTest::keyClicks(name, "x");
    QCoreApplication::processEvents();
    name->setCursorPosition(1);
    ASSERT_EQ(m_dialog->Queue().TaskAt(1)->Name, "bx");
    // A reload would put the same text back, but lose the caret and the typing's undo.
    Add({Tone("c.wav")}, true);
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(name->cursorPosition(), 1) << "the panels were reloaded";
    EXPECT_TRUE(name->isUndoAvailable()) << "the panels were reloaded";

    // Here nothing is selected, so the new batch selects row 0 and its panels are loaded, which
    // replaces the "stale" text.
    Select({});
    name->setText("stale");
    Add({Tone("d.wav")}, true);
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(name->text(), "a") << "row 0, selected by the batch, is shown";
}

TEST_F(TaskFlowTest, KeyboardSelectionReloadsThePanels) {
    Add({Tone("a.wav"), Tone("b.wav")});
    Select({0});
    List()->setFocus();
    // Sets the current row so that Down moves from row 0 to row 1.
    List()->setCurrentIndex(Rows().index(0, 0));
    QTest::keyClick(List(), Qt::Key_Down);
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(m_dialog->GeneralPanel()->NameBox()->text(), "b");
}

TEST_F(TaskFlowTest, AFileNamedWithAForbiddenCharacterConvertsUnderACleanName) {
    Add({Tone("a:b.wav")});
    // The ':' is dropped from the task's name only; the row keeps the file's own name, and since
    // the user typed nothing, no message is shown.
    EXPECT_EQ(Cell(0, kName), "a:b") << "the row names the file as it is";
    EXPECT_EQ(m_dialog->Queue().TaskAt(0)->Name, "ab");
    Select({0});
    EXPECT_EQ(m_dialog->GeneralPanel()->NameBox()->text(), "ab");
    EXPECT_TRUE(m_dialogs.told.isEmpty()) << "the user typed nothing wrong";
    m_dialog->OnConvertAll();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }))
        << Cell(0, kStatus).toStdString();
    EXPECT_EQ(OutputFiles(), QStringList{"ab.mp3"});
}

// A name typed with a character no file may have keeps the task's name and stops Start,
// which would otherwise convert under the old name without a word.
TEST_F(TaskFlowTest, StartWaitsForATypedNameToBeMended) {
    Add({Tone("a.wav")});
    Select({0});
    QLineEdit* name = m_dialog->GeneralPanel()->NameBox();
    name->setFocus();
    // Puts the caret at the end, so the typed "/b" turns "a" into "a/b".
    name->end(false);
    QTest::keyClicks(name, "/b");
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), "a/b");
    EXPECT_EQ(m_dialog->Queue().TaskAt(0)->Name, "a");
    m_dialog->OnStart();
    ASSERT_EQ(m_dialogs.told.size(), 1);
    EXPECT_TRUE(m_dialogs.told.front().startsWith("Output file name can not contain"));
    EXPECT_EQ(m_dialog->Queue().GetStatus(0), TaskStatus::None) << "nothing was started";
    // With the caret at 2, between '/' and 'b', Backspace removes the '/' and leaves "ab".
    name->setCursorPosition(2);
    QTest::keyClick(name, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    m_dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }));
    EXPECT_EQ(OutputFiles(), QStringList{"ab.mp3"});
}

TEST_F(TaskFlowTest, RowsFollowTheGivenOrderAndADroppedFolderIsRejected) {
    QStringList paths;
    // The tones last 3.0, 2.6, 2.2, and so on down to 0.6 s.
    for (int i = 0; i < 7; ++i) {
        // Longer files first, so that later probes tend to end sooner.
        paths << Tone("t" + std::to_string(i) + ".wav", 3.0 - 0.4 * i);
    }
    // The media folder sits at index 3 among the seven files. Given to AddFilesToList, it is not
    // searched; it is named as unreadable, while the files around it keep their order.
    paths.insert(3, QString::fromStdString(m_media.Path()));
    Add(paths);
    EXPECT_EQ(Column(kName), QStringList({"t0", "t1", "t2", "t3", "t4", "t5", "t6"}));
    ASSERT_EQ(m_dialogs.told.size(), 1);
    EXPECT_TRUE(m_dialogs.told.front().contains(QString::fromStdString(m_media.Path()) +
                                                " \u2013 source unreadable,\r\n"))
        << m_dialogs.told.front().toStdString();
    EXPECT_TRUE(List()->SelectedRows().empty()) << "a drop leaves the selection alone";
    // Each task's Id maps back to the row where it is shown.
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(m_dialog->Queue().RowOf(m_dialog->Queue().TaskAt(row)->Id), row);
    }
}

// A dropped folder is searched like one given on the command line; what cannot be taken is
// named with its reason in the one message at the end.
TEST_F(TaskFlowTest, ADroppedFolderGivesItsFilesAndNamesWhatItSkipped) {
    // Files one folder deep check that a drop is searched with its subfolders.
    ASSERT_TRUE(QDir(QString::fromStdString(m_media.Path())).mkpath("drop/inner"));
    Tone("drop/b.wav");
    Tone("drop/inner/c.wav");
    // The file has an audio extension but text content, so it is rejected for what it holds, not
    // for its name.
    const QString fake = NotMedia("drop/fake.mp3");
    const QString missing = QString::fromStdString(m_media.File("gone.wav"));

    m_dialog->AddDroppedPaths({QString::fromStdString(m_media.File("drop")), missing});
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->IsAddingFiles(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(Column(kName), QStringList({"b", "c"}));
    ASSERT_EQ(m_dialogs.told.size(), 1);
    const QString told = m_dialogs.told.front();
    EXPECT_TRUE(told.contains(missing + " \u2013 no such file or folder,\r\n"))
        << told.toStdString();
    EXPECT_TRUE(told.contains(fake + " \u2013 not an audio file,\r\n")) << told.toStdString();
}

// The status word comes first, then the short reason; the tooltip tells what to do and gives
// the engine's own words.
TEST_F(TaskFlowTest, AFailedRowShowsItsReasonAndAdvice) {
    const QString source = Tone("vanishing.wav", 1.0);
    Add({source});
    // The source is removed after probing, so the row is listed but the engine cannot read it when
    // it runs.
    ASSERT_TRUE(QFile::remove(source));
    Select({0});
    m_dialog->OnStart();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    const RowStatus failed = Rows().StatusAt(0);
    EXPECT_EQ(failed.state, TaskStatus::Failed) << "the status is a value, not a text";
    EXPECT_EQ(failed.failure.Reason, FailureReason::SourceUnreadable);
    EXPECT_EQ(Cell(0, kStatus), "Failed \u2013 source unreadable");
    const QString tip = ToolTip(0);
    // The tooltip opens with the advice text that the language file holds under strAdviceSource,
    // and ends with the engine's own message after a newline.
    EXPECT_TRUE(tip.startsWith(GetLangString("strAdviceSource"))) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("\nthe input file does not exist")) << tip.toStdString();
    EXPECT_EQ(m_dialog->Queue().TaskAt(0)->Failure.Reason, FailureReason::SourceUnreadable);

    // The source is recreated. A failed row is run again without the repeat question; the answer
    // queue is empty, so any question would fail the test.
    Tone("vanishing.wav", 1.0);
    m_dialog->OnStart();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kStatus), "Completed");
    EXPECT_EQ(ToolTip(0), QString()) << "a new run clears the reason";
}

// A normalised row whose true peaks kept it below the target completes, and its tooltip says
// how far below; a later run without normalisation says nothing.
TEST_F(TaskFlowTest, ACompletedRowSaysWhenTheCeilingKeptItBelowTheTarget) {
    // A quiet tone with a loud click every second.
    const std::string clicks = m_media.File("clicks.wav");
    // Uses ffmpeg's lavfi source: a sine at 0.05 amplitude and 330 Hz, plus a 0.9 impulse lasting
    // 0.5 ms at the start of each second, for 3 s in stereo 16-bit PCM. The commas inside mod()
    // and lt() are escaped for the filter syntax.
    ASSERT_TRUE(TestMediaFolder::Ffmpeg(
        {"-f", "lavfi", "-i", "aevalsrc=0.05*sin(2*PI*330*t)+0.9*lt(mod(t\\,1)\\,0.0005):s=44100",
         "-t", "3", "-ac", "2", "-c:a", "pcm_s16le", clicks}));
    Add({QString::fromStdString(clicks)});
    Select({0});
    CAdvanceOptionDialog* advanced = m_dialog->AdvancedPanel();
    // Only LoudnessTarget is set. OnOptionChanged(OptionLoudness) copies that field into the
    // selected task, and the assertion that follows confirms it.
    ConversionOptions options;
    options.LoudnessTarget = QStringLiteral("-14");
    advanced->SetOptions(options);
    m_dialog->OnOptionChanged(OptionLoudness);
    ASSERT_EQ(m_dialog->Queue().TaskAt(0)->LoudnessTarget, "-14");
    m_dialog->OnStart();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kStatus), "Completed") << "a note is no failure";
    const QString tip = ToolTip(0);
    const QRegularExpression note(QStringLiteral(
        "^The output stays ([0-9]+\\.[0-9]) LU below the loudness target: its true peaks"));
    const QRegularExpressionMatch match = note.match(tip);
    ASSERT_TRUE(match.hasMatch()) << tip.toStdString();
    // The gap has to exceed 1.0 LU, which shows that the clicks' peaks, not rounding, held the
    // level down.
    EXPECT_GT(match.captured(1).toDouble(), 1.0) << tip.toStdString();

    // Clearing the target turns normalisation off for the next run.
    options.LoudnessTarget.clear();
    advanced->SetOptions(options);
    m_dialog->OnOptionChanged(OptionLoudness);
    m_dialogs.answers = {true}; // convert the completed row again
    m_dialog->OnStart();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kStatus), "Completed");
    EXPECT_EQ(ToolTip(0), QString()) << "the level was left alone this time";
}

// The strip under the list follows the whole batch; at its end it offers to run exactly the
// failed rows again.
TEST_F(TaskFlowTest, TheBatchStripCountsFailuresAndRetriesThem) {
    BatchStrip* strip = m_dialog->BatchStripWidget();
    Add({Tone("good.wav", 1.0), Tone("gone.wav", 1.0)});
    ASSERT_TRUE(QFile::remove(QString::fromStdString(m_media.File("gone.wav"))));
    // The strip stays hidden until a batch starts.
    EXPECT_TRUE(strip->isHidden()) << "no batch yet";
    m_dialogs.answers = {true}; // nothing selected: convert all of them
    m_dialog->OnStart();
    EXPECT_FALSE(strip->isHidden());
    // Right after Start, the title shows 0% before the name.
    EXPECT_TRUE(m_dialog->windowTitle().startsWith("0% \u2013 "))
        << m_dialog->windowTitle().toStdString();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    // Example: two rows, one completed and one failed, give "1 of 2 done · 1 failed".
    EXPECT_EQ(strip->Line(), "1 of 2 done \u00b7 1 failed");
    EXPECT_TRUE(strip->RetryOffered());
    // Once the batch ends, the title goes back to the program's name without a percentage.
    EXPECT_EQ(m_dialog->windowTitle(), "Kestrune MP3 Converter");

    Tone("gone.wav", 1.0);
    // The retry leaves the completed row untouched and starts only the failed one, which is why
    // row 0 already reads Completed here.
    m_dialog->OnRetryFailed();
    EXPECT_EQ(Cell(0, kStatus), "Completed") << "only the failed row runs again";
    EXPECT_FALSE(strip->RetryOffered());
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(1, kStatus), "Completed");
    // The retry is its own batch, so it counts only its single row.
    EXPECT_EQ(strip->Line(), "1 of 1 done");
    EXPECT_FALSE(strip->RetryOffered());

    // BatchSummaryLine is checked directly with made-up numbers. 100 s shows as "about 2 min". 3 h
    // 59 s is 180 min 59 s, shown as "3 h 1 min", so a part minute counts as a whole one. 20 s
    // shows as "less than a minute", and with no failures the failed part is left out.
    BatchProgress::Summary running;
    running.total = 20;
    running.completed = 7;
    running.failed = 1;
    running.running = true;
    running.secondsLeft = 100;
    EXPECT_EQ(BatchSummaryLine(running), "7 of 20 done \u00b7 1 failed \u00b7 about 2 min left");
    running.secondsLeft = 3 * 3600 + 59;
    EXPECT_EQ(BatchSummaryLine(running),
              "7 of 20 done \u00b7 1 failed \u00b7 about 3 h 1 min left");
    running.secondsLeft = 20;
    running.failed = 0;
    EXPECT_EQ(BatchSummaryLine(running), "7 of 20 done \u00b7 less than a minute left");
}

TEST_F(TaskFlowTest, StartConvertsWithLiveStatusIntoTheRightFormat) {
    Add({Tone("song.wav", 2.0)});
    Select({0});
    ChooseProfile(kOggProfile);
    EXPECT_EQ(Cell(0, kTarget), "OGG");
    m_dialog->OnStart();
    // While a row converts, its status cell starts with "Converting - ".
    EXPECT_TRUE(WaitFor([this] { return Cell(0, kStatus).startsWith("Converting - "); }))
        << Cell(0, kStatus).toStdString();
    EXPECT_FALSE(Enabled(Ids::kStart)) << "a busy selection disables Start";
    EXPECT_FALSE(Enabled(Ids::kAddFiles));
    EXPECT_TRUE(Enabled(Ids::kRemove)) << "Remove keeps a busy row and says so";
    EXPECT_FALSE(Enabled(Ids::kConvertAll));
    EXPECT_FALSE(Enabled(Ids::kProfileCombo));
    EXPECT_TRUE(Enabled(Ids::kStop));
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }))
        << Cell(0, kStatus).toStdString();
    EXPECT_TRUE(Enabled(Ids::kStart)) << "a finished selection enables Start again";
    EXPECT_TRUE(Enabled(Ids::kProfileCombo));
    EXPECT_FALSE(Enabled(Ids::kStop)) << "nothing selected is left to stop";
    ASSERT_EQ(OutputFiles(), QStringList{"song.ogg"});
    QFile output(QDir(Out()).filePath("song.ogg"));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    // An Ogg file begins with "OggS".
    EXPECT_EQ(output.read(4), QByteArray("OggS"));
    // The saved folder carries a trailing slash.
    EXPECT_EQ(GetLastFolder(), Out() + "/") << "the folder is saved when Start passes";
}

// Each later format from the window with its profile's defaults: one file each, all four at
// once, every output starting with its container's own signature.
TEST_F(TaskFlowTest, LaterFormatsConvertFromTheWindow) {
    // Each container's signature is read at its offset within the first 16 bytes: "fLaC" and
    // "OggS" at 0, and "ftyp" at 4 in MP4 files, after the box's size field.
    const struct {
        const char* profile;
        const char* file;
        QByteArray signature;
        int at;
    } kFormats[] = {{"FLAC Files (*.flac)", "a.flac", "fLaC", 0},
                    {"M4A - AAC (*.m4a)", "b.m4a", "ftyp", 4},
                    {"M4A - Apple Lossless (*.m4a)", "c.m4a", "ftyp", 4},
                    {"Opus Files (*.opus)", "d.opus", "OggS", 0}};
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav"), Tone("d.wav")});
    // Selecting one row at a time gives each row its own profile.
    for (int row = 0; row < 4; ++row) {
        Select({row});
        ChooseProfile(kFormats[row].profile);
    }
    // With nothing selected, Start asks whether to convert every row; the answer is yes.
    m_dialogs.answers = {true};
    List()->clearSelection();
    m_dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return Column(kStatus).count("Completed") == 4; }))
        << Column(kStatus).join(", ").toStdString();
    EXPECT_EQ(OutputFiles(), QStringList({"a.flac", "b.m4a", "c.m4a", "d.opus"}));
    for (const auto& format : kFormats) {
        QFile output(QDir(Out()).filePath(format.file));
        ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << format.file;
        EXPECT_EQ(output.read(16).mid(format.at, 4), format.signature) << format.file;
    }
}

TEST_F(TaskFlowTest, TwelveFilesRunTenAtOnceAndAllComplete) {
    // The profile is chosen while the list is still empty.
    ChooseProfile(kWavProfile);
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << Tone("n" + std::to_string(i) + ".wav", 1.0);
    }
    Add(paths);
    m_dialogs.answers = {true}; // nothing selected: convert all of them
    m_dialog->OnStart();
    // Checked right after Start: ten rows run at once and the other two wait.
    EXPECT_EQ(m_dialog->Queue().RunningCount(), 10);
    EXPECT_EQ(Column(kStatus).mid(10), QStringList({"Waiting", "Waiting"}));
    // Starting with nothing selected and answering yes selects all twelve rows.
    EXPECT_EQ(List()->SelectedRows().size(), 12u);
    ASSERT_TRUE(WaitFor([this] { return Column(kStatus).count("Completed") == 12; }, 60000))
        << Column(kStatus).join(", ").toStdString();
    EXPECT_EQ(OutputFiles().size(), 12);
}

TEST_F(TaskFlowTest, StopShowsStoppedAtOnceAndLeavesNoFile) {
    // A 30 s tone is still converting when Stop is pressed.
    Add({Tone("long.wav", 30.0)});
    Select({0});
    m_dialog->OnStart();
    ASSERT_EQ(m_dialog->Queue().GetStatus(0), TaskStatus::Converting);
    m_dialog->OnStop();
    // Stop shows Stopped at once, before the worker has ended.
    EXPECT_EQ(Cell(0, kStatus), "Stopped");
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kStatus), "Stopped") << "the worker's last report leaves the cell alone";
    EXPECT_EQ(OutputFiles(), QStringList()) << "a stopped run leaves nothing behind";
}

TEST_F(TaskFlowTest, ReconvertQuestionAnsweredNoConvertsOnlyTheOthers) {
    Add({Tone("a.wav"), Tone("b.wav")});
    Select({0});
    m_dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }));
    Select({0, 1});
    // Answering no skips row 0, which is already done with these settings, and still converts row
    // 1.
    m_dialogs.answers = {false};
    m_dialog->OnStart();
    EXPECT_EQ(m_dialogs.asked, QStringList{"Some of the selected files have already been "
                                           "converted with these settings. Convert them again?"});
    ASSERT_TRUE(WaitFor([this] { return Cell(1, kStatus) == "Completed"; }));
    EXPECT_EQ(OutputFiles(), QStringList({"a.mp3", "b.mp3"})) << "a was not converted again";
}

// A done row whose output would go elsewhere is no repeat: it converts without the question.
TEST_F(TaskFlowTest, ADoneRowConvertsIntoANewFolderWithoutTheRepeatQuestion) {
    Add({Tone("a.wav")});
    Select({0});
    m_dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }));
    const QString other = QDir(m_env.Root()).filePath("other");
    // A new folder means the done row's output would go elsewhere, so Start converts it without
    // asking.
    OutputBox()->setText(other);
    m_dialog->OnStart();
    EXPECT_TRUE(m_dialogs.asked.isEmpty());
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(QDir(other).entryList(QDir::Files), QStringList{"a.mp3"});
    // Back in the same folder the row counts as a repeat; answering no converts nothing.
    m_dialogs.answers = {false};
    m_dialog->OnStart();
    EXPECT_EQ(m_dialogs.asked.size(), 1) << "the same folder again is a repeat";
}

TEST_F(TaskFlowTest, ConvertAllAsksNothingAndConvertsEveryRow) {
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav")});
    // Every row is fresh here, and Convert All asks nothing.
    m_dialog->OnConvertAll();
    EXPECT_TRUE(m_dialogs.asked.isEmpty());
    ASSERT_TRUE(WaitFor([this] { return Column(kStatus).count("Completed") == 3; }));
    EXPECT_EQ(OutputFiles(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
}

// A format picked with no row selected is what Convert All makes, for every row; a done row
// given another format later is made again in it, without the question of a repeat.
TEST_F(TaskFlowTest, AFormatPickedWithNothingSelectedIsWhatConvertAllMakes) {
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav")});
    // With nothing selected, the chosen profile is applied to every row.
    List()->clearSelection();
    QCoreApplication::processEvents();
    ChooseProfile("FLAC Files (*.flac)");
    EXPECT_EQ(Column(kTarget), QStringList({"FLAC", "FLAC", "FLAC"}));
    m_dialog->OnConvertAll();
    EXPECT_EQ(m_dialog->ProfileList()->currentText(), "FLAC Files (*.flac)")
        << "the box keeps showing what the rows are converted to";
    ASSERT_TRUE(WaitFor([this] { return Column(kStatus).count("Completed") == 3; }))
        << Column(kStatus).join(", ").toStdString();
    EXPECT_EQ(OutputFiles(), QStringList({"a.flac", "b.flac", "c.flac"}));

    Select({1});
    ChooseProfile(kOggProfile);
    // Choosing another format for b resets its status to "-".
    EXPECT_EQ(Column(kStatus), QStringList({"Completed", "-", "Completed"}));
    // Two rows are done, so Convert All asks once. Answering no skips them, and only b is made
    // again, as b.ogg.
    m_dialogs.answers = {false}; // the two done rows would come out as they are
    m_dialog->OnConvertAll();
    EXPECT_EQ(m_dialogs.asked.size(), 1);
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Column(kStatus), QStringList(3, "Completed"));
    EXPECT_EQ(OutputFiles(), QStringList({"a.flac", "b.flac", "b.ogg", "c.flac"}));

    // Nothing selected again: the done rows keep their format.
    List()->clearSelection();
    QCoreApplication::processEvents();
    // With nothing selected, the done rows keep their format and the WAV choice changes none of
    // them.
    ChooseProfile(kWavProfile);
    EXPECT_EQ(Column(kTarget), QStringList({"FLAC", "OGG", "FLAC"}));
}

// Closing while conversions run asks first, and Cancel keeps them running; a window with
// nothing running closes without a word.
TEST_F(TaskFlowTest, ClosingWhileConvertingAsksBeforeStoppingTheWork) {
    Add({Tone("a.wav", 30.0), Tone("b.wav", 30.0)});
    Select({0, 1});
    m_dialog->OnStart();
    ASSERT_EQ(m_dialog->Queue().RunningCount(), 2);
    // The close is refused when Confirm is answered no; both the question and its buttons are
    // checked.
    m_dialogs.answers = {false};
    EXPECT_FALSE(m_dialog->close());
    EXPECT_EQ(m_dialogs.asked, QStringList{"Stop 2 conversions and quit?"});
    EXPECT_EQ(m_dialogs.buttons, QStringList{"Stop and quit / Cancel"});
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->Queue().RunningCount(), 2) << "Cancel stops nothing";
    // Answered yes, the close stops both runs and returns true.
    m_dialogs.answers = {true};
    EXPECT_TRUE(m_dialog->close());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->Queue().RunningCount(), 0);
    EXPECT_EQ(OutputFiles(), QStringList()) << "no half-made file is left";

    // A fresh window with nothing running. The answer queue is empty and asked is cleared, so any
    // question would show up as a failure.
    m_dialog = std::make_unique<CConverterDlg>();
    m_dialog->OnInitDialog();
    m_dialog->SetUserDialogs(&m_dialogs);
    m_dialog->show();
    m_dialogs.asked.clear();
    EXPECT_TRUE(m_dialog->close());
    EXPECT_TRUE(m_dialogs.asked.isEmpty());
}

// Remove on a selection that holds a converting row takes the others and says why that one
// stays; Stop is greyed while the selection holds nothing it could stop.
TEST_F(TaskFlowTest, RemoveKeepsTheRowsBeingConvertedAndSaysWhy) {
    Add({Tone("a.wav"), Tone("long.wav", 30.0), Tone("c.wav")});
    Select({0});
    EXPECT_FALSE(Enabled(Ids::kStop)) << "nothing selected runs";
    // Start runs only the long row, the one selected.
    Select({1});
    m_dialog->OnStart();
    EXPECT_TRUE(Enabled(Ids::kStop));
    Select({0, 1, 2});
    // After the selection changes, the control states are refreshed explicitly before Remove and
    // Stop are checked.
    m_dialog->UpdateControlStates();
    EXPECT_TRUE(Enabled(Ids::kRemove));
    EXPECT_TRUE(Enabled(Ids::kStop));
    m_dialog->OnRemoveSelected();
    // Rows a and c go; the converting row stays and is now row 0.
    EXPECT_EQ(Column(kName), QStringList{"long"});
    ASSERT_EQ(m_dialogs.told.size(), 1);
    EXPECT_TRUE(m_dialogs.told.front().startsWith("1 of the selected tasks are being converted"))
        << m_dialogs.told.front().toStdString();
    EXPECT_EQ(m_dialog->Queue().GetStatus(0), TaskStatus::Converting) << "its run goes on";
    // The run is stopped and awaited, so that no conversion outlives the test.
    m_dialog->OnStop();
    ASSERT_TRUE(WaitAllEnded());
}

// The desktop's keys: Open adds files, Delete removes the selected rows, Ctrl+Return
// converts them all, Ctrl+Q closes the window.
TEST_F(TaskFlowTest, StandardKeysRunTheirCommands) {
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav")});
    m_dialog->activateWindow();
    List()->setFocus();
    // A window's shortcuts answer once the application sees it active and the list focused.
    ASSERT_TRUE(WaitFor(
        [this] { return QApplication::activeWindow() == m_dialog.get() && List()->hasFocus(); }));
    // Open calls the picker, whose empty file list adds nothing; only the start folder it was
    // given is recorded.
    QTest::keySequence(m_dialog.get(), QKeySequence::Open);
    EXPECT_EQ(m_dialogs.startFolders.size(), 1) << "Open asks for files";
    Select({1});
    QTest::keySequence(m_dialog.get(), QKeySequence::Delete);
    EXPECT_EQ(Column(kName), QStringList({"a", "c"}));
    // No question is queued, so Convert All must not ask.
    QTest::keySequence(m_dialog.get(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    ASSERT_TRUE(WaitFor([this] { return Column(kStatus).count("Completed") == 2; }));
    EXPECT_EQ(OutputFiles(), QStringList({"a.mp3", "c.mp3"}));
    QTest::keySequence(m_dialog.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(TaskFlowTest, OverwriteOffNumbersTheOutputAndOnReplacesIt) {
    Add({Tone("song.wav")});
    // A 7-byte file ("keep me") already holds the name the output would take.
    QFile taken(QDir(Out()).filePath("song.mp3"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep me");
    taken.close();
    m_dialog->OnConvertAll();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }));
    // With overwrite off, the new file is numbered song(0).mp3 and the old one is left as it was.
    EXPECT_EQ(OutputFiles(), QStringList({"song(0).mp3", "song.mp3"}));
    EXPECT_EQ(QFileInfo(taken).size(), 7) << "the existing file is kept";

    auto* overwrite = m_dialog->ControlAs<CTransCheck>(Ids::kOverwriteCheck);
    // Clicks near the left edge at half height to toggle the check box.
    QTest::mouseClick(overwrite, Qt::LeftButton, {}, QPoint(5, overwrite->height() / 2));
    EXPECT_TRUE(GetOverwriteExist());
    m_dialogs.answers = {true}; // convert the completed row again
    m_dialog->OnStart();
    ASSERT_TRUE(WaitAllEnded());
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(0, kStatus), "Completed");
    // With overwrite on, the rerun writes song.mp3 over the old file; song(0).mp3 from the first
    // run stays.
    EXPECT_EQ(OutputFiles(), QStringList({"song(0).mp3", "song.mp3"}));
    EXPECT_GT(QFileInfo(taken).size(), 7) << "the existing file is replaced";
}

TEST_F(TaskFlowTest, RemoveSelectedTakesRowsTwoAndFiveAndRenumbers) {
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        paths << Tone("r" + std::to_string(i) + ".wav", 0.2);
    }
    Add(paths);
    // Removing rows 2 and 5 from r0 to r6 leaves r0, r1, r3, r4, r6.
    Select({2, 5});
    m_dialog->OnRemoveSelected();
    EXPECT_EQ(Column(kName), QStringList({"r0", "r1", "r3", "r4", "r6"}));
    // The queue and the model must shrink together and agree row by row.
    ASSERT_EQ(m_dialog->Queue().TaskCount(), 5);
    ASSERT_EQ(RowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const std::shared_ptr<const ConversionTask> task = m_dialog->Queue().TaskAt(row);
        EXPECT_EQ(m_dialog->Queue().RowOf(task->Id), row);
        EXPECT_EQ(task->Name, Cell(row, kName));
        // The row's icon is its own file's.
        EXPECT_EQ(Rows().index(row, kName).data(TaskListModel::SourcePathRole).toString(),
                  task->SourcePath);
    }
}

TEST_F(TaskFlowTest, RemoveAllAsksAndClearsButAsksNothingOnAnEmptyList) {
    Add({Tone("a.wav"), Tone("b.wav")});
    // Answering no keeps both rows.
    m_dialogs.answers = {false};
    m_dialog->OnRemoveAll();
    EXPECT_EQ(RowCount(), 2) << "No keeps the rows";
    m_dialogs.answers = {true};
    m_dialog->OnRemoveAll();
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(m_dialog->Queue().TaskCount(), 0);
    EXPECT_EQ(m_dialogs.asked, QStringList({"Are you sure to remove all tasks?",
                                            "Are you sure to remove all tasks?"}));
    // The list is empty now, so no question is asked and asked stays at two.
    m_dialog->OnRemoveAll();
    EXPECT_EQ(m_dialogs.asked.size(), 2) << "an empty list asks nothing";
}

TEST_F(TaskFlowTest, ProfileChangeTouchesOnlyTheSelectedRowsTarget) {
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav"), Tone("d.wav")});
    Select({0, 1, 3});
    ChooseProfile(kOggProfile);
    // Row 2 was not selected and keeps the default MP3 target.
    EXPECT_EQ(Column(kTarget), QStringList({"OGG", "OGG", "MP3", "OGG"}));
    const TaskQueue& queue = m_dialog->Queue();
    EXPECT_EQ(queue.TaskAt(0)->Type, ".ogg");
    EXPECT_EQ(queue.TaskAt(2)->Type, ".mp3");
    EXPECT_EQ(queue.TaskAt(3)->Name, "d") << "the name stays";
}

TEST_F(TaskFlowTest, OptionChangeCopiesOnlyThatFieldIntoTheSelectedRows) {
    Add({Tone("a.wav"), Tone("b.wav"), Tone("c.wav")});
    Select({1});
    QComboBox* rates = m_dialog->GeneralPanel()->SampleRateList();
    // The sample rate is changed on row 1 alone.
    rates->setCurrentIndex(rates->findText("22050"));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_dialog->Queue().TaskAt(1)->AudioSampleRate, "22050");
    Select({0, 1});
    QCoreApplication::processEvents();
    QComboBox* bitRates = m_dialog->GeneralPanel()->BitRateList();
    // Rows 0 and 1 are selected, so the bit rate goes to both. Each keeps its own sample rate:
    // 48000 for row 0 and 22050 for row 1.
    bitRates->setCurrentIndex(bitRates->findText("64"));
    QCoreApplication::processEvents();
    const TaskQueue& queue = m_dialog->Queue();
    EXPECT_EQ(queue.TaskAt(0)->AudioBitRate, "64");
    EXPECT_EQ(queue.TaskAt(1)->AudioBitRate, "64");
    EXPECT_EQ(queue.TaskAt(2)->AudioBitRate, "128") << "an unselected row keeps its own";
    EXPECT_EQ(queue.TaskAt(0)->AudioSampleRate, "48000") << "only the changed field is copied";
    EXPECT_EQ(queue.TaskAt(1)->AudioSampleRate, "22050");
}

// name labels the case; text is what is typed into the output box.
struct FolderCase {
    const char* name;
    const char* text;

    // Makes gtest print the case's name instead of the struct's raw bytes.
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

// Runs TaskFlowTest's full setup once for each FolderCase.
class InvalidFolderTest : public TaskFlowTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InvalidFolderTest, StartRefusesTheFolderAndSavesNothing) {
    Add({Tone("a.wav")});
    const QString before = GetLastFolder();
    OutputBox()->setText(QString::fromUtf8(GetParam().text));
    Select({0});
    m_dialog->OnStart();
    // The message quotes the folder text exactly as it was typed.
    EXPECT_EQ(m_dialogs.told, QStringList{QString("Invalid output folder \"%1\", please select a "
                                                  "valid one!")
                                              .arg(GetParam().text)});
    EXPECT_EQ(m_dialog->Queue().GetStatus(0), TaskStatus::None);
    // A refused Start saves no folder.
    EXPECT_EQ(GetLastFolder(), before);
    m_dialog->OnOpenFolder();
    EXPECT_EQ(m_dialogs.told.size(), 2) << "Open gives the same message";
    EXPECT_TRUE(m_dialogs.opened.isEmpty());
}

// The three cases are the text Browse puts in the box for a folder that is not local (see
// BrowseAndOpenTheOutputFolder), a relative path, and an empty box.
INSTANTIATE_TEST_SUITE_P(Folders, InvalidFolderTest,
                         ::testing::Values(FolderCase{"BrowseMarker", "INVALID FOLDER"},
                                           FolderCase{"Relative", "music/out"},
                                           FolderCase{"Empty", ""}),
                         CaseName());

TEST_F(TaskFlowTest, StartOnAnEmptyListDoesNothing) {
    const QString before = GetLastFolder();
    // With no rows, Start shows no message, asks nothing and saves no folder.
    m_dialog->OnStart();
    EXPECT_TRUE(m_dialogs.told.isEmpty());
    EXPECT_TRUE(m_dialogs.asked.isEmpty());
    EXPECT_EQ(GetLastFolder(), before);
}

TEST_F(TaskFlowTest, StartWithNothingSelectedAndNoConvertsNothingButKeepsTheFolder) {
    Add({Tone("a.wav")});
    // Answering no to converting every row starts nothing and leaves the selection empty, yet the
    // folder was already saved.
    m_dialogs.answers = {false};
    m_dialog->OnStart();
    EXPECT_EQ(m_dialog->Queue().GetStatus(0), TaskStatus::None);
    EXPECT_TRUE(List()->SelectedRows().empty());
    EXPECT_EQ(GetLastFolder(), Out() + "/");
}

TEST_F(TaskFlowTest, BrowseAndOpenTheOutputFolder) {
    // An empty URL is a cancelled choice, and the box keeps its text.
    m_dialogs.folder = QUrl();
    OutputBox()->setText("/kept");
    m_dialog->OnBrowse();
    EXPECT_EQ(OutputBox()->text(), "/kept") << "a cancelled choice changes nothing";
    // A URL that is not local puts "INVALID FOLDER" in the box.
    m_dialogs.folder = QUrl("sftp://host/music");
    m_dialog->OnBrowse();
    EXPECT_EQ(OutputBox()->text(), "INVALID FOLDER");
    const QString missing = QDir(m_env.Root()).filePath("new/deeper");
    // A local folder that does not exist yet is shown as it is.
    m_dialogs.folder = QUrl::fromLocalFile(missing);
    m_dialog->OnBrowse();
    EXPECT_EQ(OutputBox()->text(), missing);
    EXPECT_FALSE(QFileInfo::exists(missing)) << "Browse neither checks nor creates";
    // Open creates the folder and hands it to OpenFolder.
    m_dialog->OnOpenFolder();
    EXPECT_TRUE(QFileInfo(missing).isDir()) << "Open creates the missing folder";
    EXPECT_EQ(m_dialogs.opened, QList<QUrl>{QUrl::fromLocalFile(missing)});
}

TEST_F(TaskFlowTest, CheckBoxesSaveTheirSettingAndShowTheFinishedFile) {
    auto* openFolder = m_dialog->ControlAs<CTransCheck>(Ids::kOpenFolderCheck);
    // Clicking the check box saves the setting at once.
    QTest::mouseClick(openFolder, Qt::LeftButton, {}, QPoint(5, openFolder->height() / 2));
    EXPECT_TRUE(GetOpenFolder());
    Add({Tone("shown.wav")});
    m_dialog->OnConvertAll();
    ASSERT_TRUE(WaitFor([this] { return Cell(0, kStatus) == "Completed"; }));
    // No file manager answers here, so the folder of the new file is opened instead.
    EXPECT_TRUE(WaitFor([this] { return !m_dialogs.opened.isEmpty(); }, 10000));
    EXPECT_EQ(m_dialogs.opened.value(0), QUrl::fromLocalFile(Out()));
    // A second click clears the setting again.
    QTest::mouseClick(openFolder, Qt::LeftButton, {}, QPoint(5, openFolder->height() / 2));
    EXPECT_FALSE(GetOpenFolder());
}

TEST_F(TaskFlowTest, ClosingWhileFilesAreProbedEndsTheBatchAndAddsNothingMore) {
    const QString tone = Tone("many.wav", 0.2);
    QStringList paths;
    // A hundred copies of one short tone keep probing busy long enough for the close to land in
    // the middle of it.
    for (int i = 0; i < 100; ++i) {
        paths << tone;
    }
    const int children = ChildProcesses();
    m_dialog->AddFilesToList(paths, true);
    ASSERT_TRUE(m_dialog->IsAddingFiles());
    // reject() closes the window while probes are still running.
    m_dialog->reject();
    EXPECT_FALSE(m_dialog->IsAddingFiles());
    const int rows = RowCount();
    ExpectNothingMoreAfterClose(children);
    EXPECT_EQ(RowCount(), rows);
    // The close cut the batch short, so fewer than a hundred rows were added.
    EXPECT_LT(rows, 100);
}

TEST_F(TaskFlowTest, FilesOfferedWhileABatchRunsFollowItInTurn) {
    // The first batch has 2 s tones. The two batches offered while it runs wait behind it and are
    // added in turn.
    const QStringList first = {Tone("a1.wav", 2.0), Tone("a2.wav", 2.0)};
    m_dialog->AddFilesToList(first, true);
    ASSERT_TRUE(m_dialog->IsAddingFiles());
    m_dialog->AddFilesToList({Tone("b1.wav", 0.2)}, false);
    // The text file is rejected in this batch, which gives the only message.
    m_dialog->AddFilesToList({Tone("c1.wav", 0.2), NotMedia("c2.txt")}, false);
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->IsAddingFiles(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Column(kName), QStringList({"a1", "a2", "b1", "c1"}));
    EXPECT_EQ(m_dialogs.told.size(), 1) << "only the batch with a rejected file names it";
    // Only the first batch asked to select row 0; the later batches leave the selection as it is.
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{0}) << "the first batch selected row 0";
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(m_dialog->Queue().TaskAt(row)->Name, Cell(row, kName));
    }
}

TEST_F(TaskFlowTest, ClosingDropsTheBatchesWaitingBehindTheRunningOne) {
    const QString tone = Tone("many.wav", 0.2);
    const QString later = Tone("later.wav", 0.2);
    const int children = ChildProcesses();
    // A long batch runs while a second one waits behind it.
    m_dialog->AddFilesToList(QStringList(100, tone), true);
    m_dialog->AddFilesToList({later}, false);
    ASSERT_TRUE(m_dialog->IsAddingFiles());
    // Closing must drop the waiting batch without starting it, so "later" never appears as a row.
    m_dialog->reject();
    EXPECT_FALSE(m_dialog->IsAddingFiles()) << "the waiting batch must not begin";
    const int rows = RowCount();
    ExpectNothingMoreAfterClose(children);
    EXPECT_EQ(RowCount(), rows);
    EXPECT_FALSE(Column(kName).contains("later"));
}

} // namespace

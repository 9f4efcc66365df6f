/*
 * Tests the main converter window, its about box, the painting of both backgrounds and
 * single-instance start-up, all through real Qt widgets inside a sandboxed user. The fixture
 * enters an isolated environment, writes an extra language file and clears language state; Open
 * then builds the dialog, runs its initialisation and shows it, and TearDown destroys it before
 * leaving the sandbox and restoring the English strings. Pop-up menus and message boxes run their
 * own event loops, so a polling timer (WhenMenuOpens) and MessageBoxCloser act on them from inside
 * those loops. The last test starts the built program twice as separate processes.
 */
#include "controls/LinkButton.h"
#include "controls/ListCtrlEx.h"
#include "controls/NextButton.h"
#include "controls/SkinButton.h"
#include "controls/TransStatic.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/CMyAboutDlg.h"
#include "mainwnd/MainBackground.h"
#include "mainwnd/SingleInstance.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "panels/CPanelCtrl.h"
#include "res/ControlIds.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "settings/MenuLocalizer.h"
#include "settings/SettingsFile.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/MessageBoxCloser.h"
#include <QHeaderView>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A user with empty home and configuration folders, and a program folder holding the shipped
// English file and a second language, made current as start-up does. Put back afterwards.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Everything after this writes by relative path, so it must come after Enter has set up
        // the sandbox.
        ASSERT_TRUE(m_env.Enter());
        QDir root(m_env.Root());
        // QFile::copy refuses to overwrite, so a leftover en.ini in the sandbox would fail this
        // assertion rather than be replaced.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language/en.ini"),
                                "Language/en.ini"));
        QFile test("Language/zz.ini");
        ASSERT_TRUE(test.open(QIODevice::WriteOnly));
        // Testish translates only some tooltips, headings and control ids of the main dialog and
        // both panels; strTipStop is left out on purpose, so the language test can see the
        // fallback to English.
        test.write("[INFO]\nLanguage=Testish\n"
                   "[STRING]\nstrTipAddFile=T-Add\nstrTipClose=T-Close\nstrColName=T-Name\n"
                   "strColStatus=T-Status\nstrTipAdvancedSetting=T-Advanced\n"
                   "strTipGeneralSetting=T-General\nstrVisitSite=T-Visit\n"
                   "[DIALOG_MAIN]\n1001=T-Add Files\n1026=T-Convert To\n"
                   "[PANEL_GENERAL_OPTION]\n1049=T-Name\n"
                   "[PANEL_ADVANCE_OPTION]\n1050=T-Start\n");
        test.close();
        // Cleared once both files exist, so no language picked by an earlier test carries into
        // this one.
        ResetLanguageState();
    }

    void TearDown() override {
        // The dialog is destroyed while the sandbox is still entered; only then is the environment
        // left and English put back for the next test.
        m_dialog.reset();
        m_env.Leave();
        ResetLanguageState();
        LoadDefaultStrings();
    }

    CConverterDlg& Open(SingleInstance* instance = nullptr) {
        // Constructing alone does not fill the dialog: OnInitDialog is called by hand, and show is
        // needed for every isVisible check. A second Open replaces, and so destroys, the earlier
        // dialog.
        m_dialog = std::make_unique<CConverterDlg>(instance);
        m_dialog->OnInitDialog();
        m_dialog->show();
        return *m_dialog;
    }

    IsolatedUserEnv m_env;
    std::unique_ptr<CConverterDlg> m_dialog;

private:
};

QStringList Items(const QComboBox* list) {
    QStringList items;
    // Texts in list order, so a comparison also checks the order of profiles.
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

// Receives the addresses the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every address in the order it was asked for, duplicates included.
    QList<QUrl> urls;
public slots:
    // setUrlHandler calls this by the name "Open", so it must stay a slot with this exact name.
    void Open(const QUrl& url) { urls << url; }
};

// Runs `action` on the pop-up menu as soon as one other than `besides` is open. A menu that
// never opens is given up after a few seconds, and any open one closed, so a failing test
// cannot hang in the menu's event loop.
void WhenMenuOpens(std::function<void(QMenu*)> action, QMenu* besides = nullptr) {
    // Both timers live on the heap because the lambda outlives this function; the tick that stops
    // polling frees them.
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, besides] {
        // besides lets a nested call wait for a submenu instead of matching the parent menu that
        // is still the active pop-up.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const bool found = menu && menu != besides;
        // With no new menu yet, polling goes on every 10 ms until 5000 ms have passed.
        if (!found && waited->elapsed() < 5000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete waited;
        if (found) {
            action(menu);
        } else {
            ADD_FAILURE() << "the expected menu did not open";
            // Closes the top pop-up until none is left, so the blocked exec returns and the test
            // can fail instead of hanging.
            while (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
        }
    });
    timer->start();
}

} // namespace

TEST_F(MainWindowTest, StartsWithTheSixProfilesFirstMp3SelectedAndTheGeneralPanel) {
    CConverterDlg& dialog = Open();
    EXPECT_EQ(Items(dialog.ProfileList()),
              QStringList({"AAC Files( *.aac)", "AC3 Files (*.ac3)", "MP3 - MPEG Layer-3 (*.mp3)",
                           "OGG Files (*.ogg)", "WAV Files (*.wav)", "Windows Media Audio (*.wma)",
                           "FLAC Files (*.flac)", "M4A - AAC (*.m4a)",
                           "M4A - Apple Lossless (*.m4a)", "Opus Files (*.opus)"}));
    // MP3 is the default even though it is third in the list.
    EXPECT_EQ(dialog.ProfileList()->currentText(), "MP3 - MPEG Layer-3 (*.mp3)");
    EXPECT_TRUE(dialog.GeneralPanel()->isVisible());
    EXPECT_FALSE(dialog.AdvancedPanel()->isVisible());
    EXPECT_EQ(dialog.GeneralPanel()->BitRateList()->count(), 14);
    EXPECT_EQ(dialog.GeneralPanel()->BitRateList()->currentText(), "128");
    EXPECT_EQ(dialog.GeneralPanel()->SampleRateList()->currentText(), "48000");
    EXPECT_EQ(dialog.GeneralPanel()->ChannelList()->currentText(), "2");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(kProductTitle));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.size(), QSize(750, 458));
    EXPECT_EQ(dialog.ControlAs<QLineEdit>(Ids::kOutputFolder)->text(), GetLastFolder());

    // The More button on each panel swaps to the other, so two clicks bring back the general
    // panel.
    QTest::mouseClick(dialog.GeneralPanel()->MoreButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.AdvancedPanel()->isVisible());
    QTest::mouseClick(dialog.AdvancedPanel()->MoreButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.GeneralPanel()->isVisible());
}

TEST_F(MainWindowTest, EveryControlSitsAtItsFormPlaceAndHiddenOnesStayHidden) {
    CConverterDlg& dialog = Open();
    // Each control listed in the form definition is checked against the built dialog, one by one.
    const DialogForm* form = FindDialogForm(Ids::kMainDialog);
    for (const DialogControl& control : form->controls) {
        QWidget* widget = dialog.Control(control.nId);
        ASSERT_NE(widget, nullptr) << control.nId;
        EXPECT_EQ(widget->property("controlId").toInt(), control.nId);
        // Language files are applied to the dialog's direct children only, so a control nested
        // deeper would keep its English text.
        EXPECT_EQ(widget->parentWidget(), &dialog) << "language files reach direct children only";
        EXPECT_EQ(widget->isVisible(), control.bVisible) << control.nId;
        const QRect expected = DluToPixels(control.rcDlu);
        EXPECT_EQ(widget->pos(), expected.topLeft()) << control.nId;
        // For drop-down lists and vertical etched lines only the position is compared, not the
        // size.
        if (control.kind != ControlKind::DropDownList &&
            control.kind != ControlKind::EtchedVertical) {
            EXPECT_EQ(widget->size(), expected.size()) << control.nId;
        }
    }
    EXPECT_EQ(dialog.PanelContainer()->PanelCount(), 2);
    // The general panel fills the whole container rectangle.
    EXPECT_EQ(dialog.GeneralPanel()->geometry(), dialog.PanelContainer()->rect());
    EXPECT_EQ(dialog.ControlAs<CTransStatic>(Ids::kNoticeStatic)->text(),
              QString::fromUtf8(kProductTitle) + " V2.1 " + ProductInfo::kNoticeLine);
    EXPECT_EQ(dialog.ControlAs<CSkinButton>(Ids::kHelpButton)->m_clrText, RGB(0, 0, 255));
    EXPECT_EQ(dialog.ControlAs<CSkinButton>(Ids::kConvertAll)->m_clrText, RGB(255, 255, 255));
}

TEST_F(MainWindowTest, TooltipsAndColumnsComeFromTheStringTable) {
    CConverterDlg& dialog = Open();
    // Without a chosen language these come from the English string table.
    const std::pair<int, const char*> tips[] = {{Ids::kAddFiles, "Add File(s)"},
                                                {Ids::kStart, "Convert Task(s)"},
                                                {Ids::kStop, "Stop Task(s)"},
                                                {Ids::kRemove, "Remove Task(s)"},
                                                {Ids::kClearAll, "Clear All Tasks"},
                                                {Ids::kConvertAll, "Convert All Tasks"},
                                                {Ids::kMinimizeButton, "Minimize"},
                                                {Ids::kCloseButton, "Close"},
                                                {Ids::kBrowse, "Browse"},
                                                {Ids::kOpenFolder, "Open"}};
    for (const auto& [id, text] : tips) {
        EXPECT_EQ(dialog.Control(id)->toolTip(), text) << id;
    }
    CListCtrlEx* list = dialog.TaskList();
    ASSERT_EQ(list->model()->columnCount(), 5);
    const char* headings[] = {"Name", "Duration", "Type", "Target", "Status"};
    // Column widths in pixels, in heading order; their sum is 520.
    const int widths[] = {188, 70, 70, 70, 122};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_EQ(list->columnWidth(c), widths[c]);
        // What the header itself reads to place the heading.
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  Qt::AlignCenter)
            << "heading " << c << " is not centred";
    }
}

TEST_F(MainWindowTest, ErrorsShowAnOkButtonAndNoIconAndQuestionsYesAndNo) {
    CConverterDlg& dialog = Open();
    ConversionOptions options;
    ASSERT_TRUE(dialog.Profiles().FillOptions("MP3 - MPEG Layer-3 (*.mp3)", options));
    // One selected task, so the Start and Open actions reach the check of the output folder text.
    dialog.Session().AddTask("/music/song.wav", options);
    dialog.TaskList()->SelectRow(0);
    dialog.ControlAs<QLineEdit>(Ids::kOutputFolder)->setText("INVALID FOLDER");
    const QString notMedia = QDir(m_env.Root()).filePath("notes.txt");
    {
        QFile file(notMedia);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no sound\n");
    }

    // Closes every box as it appears and records its text, icon, buttons and title.
    MessageBoxCloser closer;
    dialog.OnStart();
    dialog.OnOpenFolder();
    // No engine in this program folder: every file is rejected.
    dialog.AddFilesToList({notMedia}, false);
    // Adding runs in the background; it is polled for up to 500 times 10 ms, five seconds.
    for (int i = 0; i < 500 && dialog.IsAddingFiles(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_FALSE(dialog.IsAddingFiles());
    dialog.OnRemoveAll();

    const QString invalidFolder =
        "Invalid output folder \"INVALID FOLDER\", please select a valid one!";
    const QList<ShownMessageBox>& shown = closer.Shown();
    // Exactly four boxes: the folder error for Start and for Open, the failed add, then the remove
    // question.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].text, invalidFolder) << "Start";
    EXPECT_EQ(shown[1].text, invalidFolder) << "Open";
    EXPECT_EQ(shown[2].text.toStdString(),
              ("Add file(s) \n" + notMedia +
               QString::fromUtf8(" \u2013 the engine cannot be started,\nfailed."))
                  .toStdString());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].icon, QMessageBox::NoIcon) << shown[i].text.toStdString();
        EXPECT_EQ(shown[i].buttons, QMessageBox::Ok) << shown[i].text.toStdString();
    }
    EXPECT_EQ(shown[3].text, "Are you sure to remove all tasks?");
    EXPECT_EQ(shown[3].icon, QMessageBox::Question);
    EXPECT_EQ(shown[3].buttons, QMessageBox::Yes | QMessageBox::No);
    for (const ShownMessageBox& box : shown) {
        EXPECT_EQ(box.title, QString::fromUtf8(kProductTitle));
    }
    // The closer's close is not a Yes, so the one task remains.
    EXPECT_EQ(dialog.Rows().rowCount(), 1) << "closing the question is no Yes";
}

TEST_F(MainWindowTest, LanguageChosenInTheHelpMenuAppliesWithoutARestart) {
    CConverterDlg& dialog = Open();
    // Names come in this order, so the second submenu entry is Testish.
    ASSERT_EQ(LanguageNames(), QStringList({"English", "Testish"}));
    // Down to "Language", open it, down to the second language, choose it.
    WhenMenuOpens([](QMenu* menu) {
        // The first entry that has a submenu is taken to be Language; Right opens it.
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Right);
                break;
            }
        }
        // Waits for a pop-up other than the Help menu, which is still active while its submenu
        // opens.
        WhenMenuOpens(
            [](QMenu* sub) {
                sub->setActiveAction(sub->actions().at(1));
                QTest::keyClick(sub, Qt::Key_Return);
            },
            menu);
    });
    // The click blocks in the menu's own loop until the choice closes it; the checks below run
    // after that.
    QTest::mouseClick(dialog.Control(Ids::kHelpButton), Qt::LeftButton);

    EXPECT_EQ(GetLanguageSetting(), "Testish");
    EXPECT_EQ(dialog.Control(Ids::kAddFiles)->toolTip(), "T-Add");
    EXPECT_EQ(dialog.Control(Ids::kCloseButton)->toolTip(), "T-Close");
    // Testish has no strTipStop, so the English text stays.
    EXPECT_EQ(dialog.Control(Ids::kStop)->toolTip(), "Stop Task(s)") << "not translated: English";
    EXPECT_EQ(dialog.Rows().headerData(0, Qt::Horizontal).toString(), "T-Name");
    EXPECT_EQ(dialog.Rows().headerData(4, Qt::Horizontal).toString(), "T-Status");
    // The header must show the model's own headings, or the translated ones would not appear.
    EXPECT_EQ(dialog.TaskList()->header()->model(), &dialog.Rows())
        << "the header shows the headings of the list's model";
    EXPECT_EQ(dialog.Control(Ids::kAddFiles)->property("text").toString(), "T-Add Files");
    EXPECT_EQ(dialog.Control(Ids::kConvertToLabel)->property("text").toString(), "T-Convert To");
    EXPECT_EQ(dialog.GeneralPanel()->Control(Ids::kNameLabel)->property("text").toString(),
              "T-Name");
    EXPECT_EQ(dialog.GeneralPanel()->MoreButton()->toolTip(), "T-Advanced");
    EXPECT_EQ(dialog.AdvancedPanel()->Control(Ids::kStartTimeLabel)->property("text").toString(),
              "T-Start");
    EXPECT_EQ(dialog.AdvancedPanel()->MoreButton()->toolTip(), "T-General");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(kProductTitle));
}

TEST_F(MainWindowTest, HelpMenuOpensThePagesAndCancellingChangesNothing) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "Open");
    CConverterDlg& dialog = Open();
    // Escape closes the menu with no action: no address is opened and the language stays English.
    WhenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    QTest::mouseClick(dialog.Control(Ids::kHelpButton), Qt::LeftButton);
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_EQ(GetLanguageSetting(), "English");

    WhenMenuOpens([](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            // If no entry is called Home Page, Return triggers whatever entry is active.
            if (action->text() == "Home Page") {
                menu->setActiveAction(action);
            }
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(dialog.Control(Ids::kHelpButton), Qt::LeftButton);
    // The Help command is sent straight to the handler, so it adds the support page after the home
    // page.
    dialog.OnMenuCommand(Ids::kCmdHelp);
    // The handler is removed before the checks so a failed expectation cannot leave it in place.
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(recorder.urls,
              (QList<QUrl>{QUrl(ProductInfo::kHomePage), QUrl(ProductInfo::kSupportPage)}));
    EXPECT_TRUE(QUrl(ProductInfo::kSupportPage).path().endsWith("/support.html"));
}

TEST_F(MainWindowTest, ProfileChangeRetargetsOnlyTheSelectedRows) {
    CConverterDlg& dialog = Open();
    CListCtrlEx* list = dialog.TaskList();
    ConversionOptions options;
    ASSERT_TRUE(dialog.Profiles().FillOptions("MP3 - MPEG Layer-3 (*.mp3)", options));
    // Each row gets its own name and start time, so any reset of them by the retarget shows.
    for (int row = 0; row < 3; ++row) {
        options.Name = QStringLiteral("song%1").arg(row);
        options.StartTime = 10 + row;
        dialog.Session().AddTask(QStringLiteral("/music/song%1.wav").arg(row), options);
    }
    const TaskListModel& rows = dialog.Rows();
    auto target = [&rows](int row) {
        return rows.index(row, TaskListModel::ColumnTarget).data().toString();
    };
    ASSERT_EQ(target(1), "MP3");
    list->SelectRow(0);
    // Rows 0 and 2 are selected; row 1 is the control that must not change.
    list->SelectRow(2);

    QComboBox* profiles = dialog.ProfileList();
    profiles->setFocus();
    // Down moves one entry, from MP3 to the OGG profile after it.
    QTest::keyClick(profiles, Qt::Key_Down); // MP3 -> OGG
    ASSERT_EQ(profiles->currentText(), "OGG Files (*.ogg)");
    EXPECT_EQ(target(0), "OGG");
    EXPECT_EQ(target(1), "MP3");
    EXPECT_EQ(target(2), "OGG");
    for (int row : {0, 2}) {
        const std::shared_ptr<const ConversionTask> task = dialog.Queue().TaskAt(row);
        EXPECT_EQ(task->ProfileName, "OGG Files (*.ogg)");
        // Retargeted rows take the new profile's bit rate, 160, while their own name and times
        // stay.
        EXPECT_EQ(task->AudioBitRate, "160");
        EXPECT_EQ(task->Name, QStringLiteral("song%1").arg(row)) << "the name must stay";
        EXPECT_EQ(task->StartTime, 10 + row) << "the times must stay";
    }
    EXPECT_EQ(dialog.Queue().TaskAt(1)->ProfileName, "MP3 - MPEG Layer-3 (*.mp3)");
    // The general panel follows the new profile's bit rate.
    EXPECT_EQ(dialog.GeneralPanel()->BitRateList()->currentText(), "160");
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothing) {
    CConverterDlg& dialog = Open();
    QSignalSpy finished(&dialog, &QDialog::finished);
    // Each key goes both to the dialog and to the output folder edit, where the Return and Enter
    // keys could reach the default button.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
        QTest::keyClick(dialog.Control(Ids::kOutputFolder), static_cast<Qt::Key>(key));
    }
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MainWindowTest, ClosingHidesTheWindowAndLeavesNoEngineRunning) {
    // An engine that records its process id and then runs far longer than the test.
    const QString engine = QDir(m_env.Root()).filePath("engine.sh");
    const QString pids = QDir(m_env.Root()).filePath("pids");
    {
        QFile script(engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec keeps the process id, so the recorded id is the sleeping process the test later
        // checks.
        script.write(
            QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 60\n").arg(pids).toUtf8());
    }
    // Owner execute permission is needed for the queue to run the script directly.
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CConverterDlg& dialog = Open();
    dialog.Queue().SetEnginePath(engine);
    dialog.Queue().SetOutputFolder(m_env.Root() + "/");
    ConversionOptions options;
    dialog.Profiles().FillOptions("MP3 - MPEG Layer-3 (*.mp3)", options);
    for (int row = 0; row < 3; ++row) {
        options.Name = QStringLiteral("out%1").arg(row);
        dialog.Session().AddTask(QDir(m_env.Root()).filePath("in.wav"), options);
        dialog.Session().Start({row});
    }
    QStringList started;
    // Polls up to 200 times 20 ms, four seconds, until all three engines have written their ids.
    for (int i = 0; i < 200 && started.size() < 3; ++i) {
        QTest::qWait(20);
        QFile file(pids);
        if (file.open(QIODevice::ReadOnly)) {
            started = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        }
    }
    ASSERT_EQ(started.size(), 3) << "the engines did not start";

    QSignalSpy finished(&dialog, &QDialog::finished);
    // The question names the work and what each button does; "Stop and quit" goes on.
    QStringList asked;
    QTimer answer;
    // close blocks in the question's own loop, so this timer answers it from inside that loop by
    // clicking Stop and quit.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        asked << box->text();
        for (QAbstractButton* button : box->buttons()) {
            asked << button->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Stop and quit") {
                button->click();
            }
        }
    });
    answer.start(10);
    dialog.close();
    answer.stop();
    // The question counts the running conversions: three here.
    EXPECT_EQ(asked.value(0), "Stop 3 conversions and quit?");
    EXPECT_TRUE(asked.contains("Cancel"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.Queue().RunningCount(), 0);
    for (const QString& pid : started) {
        // Signal 0 only checks existence; an exited child that was not reaped would still succeed,
        // so this also needs each engine waited for.
        EXPECT_NE(::kill(pid.toInt(), 0), 0)
            << "engine " << pid.toStdString() << " outlived the window";
    }
}

TEST_F(MainWindowTest, ASecondCopyRaisesTheMarkedWindow) {
    // The runtime folder holds the instance socket, so the two instances here meet only each
    // other.
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.CheckSingleInstance());
    CConverterDlg& dialog = Open(&first);
    EXPECT_EQ(first.MarkedWindow(), &dialog);
    dialog.showMinimized();
    // The second start must fail its check and make the first raise its marked window, even when
    // minimized; it has three seconds.
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
    SingleInstance second(runtime.path());
    EXPECT_FALSE(second.CheckSingleInstance());
    ASSERT_TRUE(raised.wait(3000));
    EXPECT_FALSE(dialog.isMinimized());
    EXPECT_TRUE(dialog.isVisible());

    dialog.close();
    // Once closed, the window is unmarked so a later start cannot bring it back.
    EXPECT_EQ(first.MarkedWindow(), nullptr) << "a closing window must not be brought back";
}

TEST_F(MainWindowTest, AboutBoxShowsTheProductAndItsLink) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "Open");
    EnumLanguages();
    // Testish is chosen so the visit label shows a translated string; the dialog appends a space
    // to it.
    SetLanguage("Testish");
    CMyAboutDlg about;
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About ") + kProductTitle);
    EXPECT_EQ(about.Control(Ids::kAboutVersion)->property("text").toString(),
              QString::fromUtf8(kProductTitle) + " Version 2.1 Build 2911");
    EXPECT_EQ(about.Control(Ids::kVisitSiteLabel)->property("text").toString(), "T-Visit ");
    EXPECT_EQ(about.Link()->text(), ProductInfo::kHomePage);
    QSignalSpy finished(&about, &QDialog::finished);
    QTest::mouseClick(about.Link(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(recorder.urls, QList<QUrl>{QUrl(ProductInfo::kHomePage)});
    // Opening the link must neither close the box nor emit finished; only OK does.
    EXPECT_TRUE(about.isVisible()) << "the link must leave the box open";
    EXPECT_EQ(finished.count(), 0);
    QTest::mouseClick(about.Control(Ids::kOk), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

TEST(AboutBackgroundTest, GradientBandAndIcon) {
    QImage image(393, 171, QImage::Format_RGB32);
    // Red fill shows up any pixel the painter leaves untouched.
    image.fill(Qt::red);
    QPixmap icon(32, 32);
    icon.fill(Qt::green);
    {
        QPainter painter(&image);
        DrawAboutBackground(painter, image.rect(), icon);
    }
    // The black band covers x 0 to 24; x 25 is already white.
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(image.pixel(24, 0)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(image.pixel(25, 0)), QColor(255, 255, 255)) << "the band is 25 px wide";
    const QColor bandBottom(image.pixel(10, 170));
    EXPECT_NEAR(bandBottom.red(), 226, 2);
    EXPECT_NEAR(bandBottom.blue(), 220, 2);
    // The icon starts 50 px from the right edge, at x 343; x 342 is not icon.
    EXPECT_EQ(QColor(image.pixel(393 - 50, 15)), QColor(Qt::green));
    EXPECT_NE(QColor(image.pixel(393 - 51, 15)), QColor(Qt::green));
}

TEST(MainBackgroundTest, FrameStripLineAndDivider) {
    const QRect frame(6, 338, 740, 112);
    const QRect convertAll(585, 366, 125, 70);
    QImage image(750, 458, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        QPainter painter(&image);
        DrawMainBackground(painter, image.rect(), Qt::white, frame, convertAll);
    }
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white));
    // The outline is one pixel at the frame's corners, (6, 338) and (745, 449), which is 6 + 740 -
    // 1 and 338 + 112 - 1.
    EXPECT_EQ(QColor(image.pixel(6, 338)), QColor(127, 157, 185));
    EXPECT_EQ(QColor(image.pixel(745, 449)), QColor(127, 157, 185));
    EXPECT_EQ(QColor(image.pixel(746, 449)), QColor(Qt::white)) << "outline one pixel too wide";
    EXPECT_EQ(QColor(image.pixel(100, 340)), QColor(225, 225, 225)) << "strip's top row";
    // The 3-pixel line is centred on the strip's lower edge, 21 px below the frame's top.
    EXPECT_NE(QColor(image.pixel(100, 357)), QColor(229, 229, 231));
    // Rows 358 to 360 are the line, centred on row 359, which is 338 + 21.
    EXPECT_EQ(QColor(image.pixel(100, 358)), QColor(229, 229, 231)) << "line under the strip";
    EXPECT_EQ(QColor(image.pixel(100, 360)), QColor(229, 229, 231));
    EXPECT_EQ(QColor(image.pixel(100, 361)), QColor(Qt::white));
    const int x = DividerX(frame, convertAll);
    // The gap from Convert All's right edge (710) to the frame's right edge (746) is mirrored left
    // of Convert All, less 2: 585 - 36 - 2 = 547.
    EXPECT_EQ(x, 585 - (746 - 710) - 2);
    EXPECT_EQ(QColor(image.pixel(x, 345)), QColor(145, 165, 236));
    EXPECT_EQ(QColor(image.pixel(x + 1, 345)), QColor(209, 209, 209));
    // The divider is dotted: on at row 381, off at 382, and still on at 447 near the frame's
    // bottom.
    EXPECT_EQ(QColor(image.pixel(x, 381)), QColor(145, 165, 236)) << "dotted line, on";
    EXPECT_EQ(QColor(image.pixel(x, 382)), QColor(Qt::white)) << "dotted line, off";
    EXPECT_EQ(QColor(image.pixel(x, 447)), QColor(145, 165, 236)) << "dots reach the bottom";
    EXPECT_EQ(QColor(image.pixel(x, 449)), QColor(127, 157, 185)) << "the outline stays";
}

// The real program twice: the second start gives way at once and the first keeps running.
TEST(ApplicationTest, ASecondStartOfTheProgramGivesWayToTheFirst) {
    QTemporaryDir runtime;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen, with its own runtime, home and configuration folders, so neither copy touches the
    // real user's settings or socket.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    const QString program = QStringLiteral(KESTRUNE_PROGRAM_DIR "/kestrune-mp3-converter");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first copy's listening socket: the instance name and the user id, joined by a dash, in
    // the runtime folder.
    const QString socket =
        QDir(runtime.path())
            .filePath(QStringLiteral("%1-%2").arg(SingleInstance::kInstanceName).arg(::getuid()));
    // Waits up to 300 times 20 ms, six seconds, for the socket to appear.
    for (int i = 0; i < 300 && !QFileInfo::exists(socket); ++i) {
        QTest::qWait(20);
    }
    ASSERT_TRUE(QFileInfo::exists(socket)) << "the first copy never started listening";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    // The second copy must end on its own with exit code 0 within ten seconds.
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second copy did not give way";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy must keep running";
    // Terminate first, then kill if it is still running five seconds later, so no copy outlives
    // the test.
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

#include "ConverterDlgTest.moc"

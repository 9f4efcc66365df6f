/*
 * Tests the option panels, the container that flips between them and the frame painter, by driving
 * real Qt widgets with simulated keys and clicks. The fixture builds a dialog holding a CPanelCtrl
 * with the General and Advanced panels, fills both from the built-in MP3 profile, and points their
 * notifications at a ChangeRecorder. Panels post OptionChangedEvent objects; the recorder keeps
 * the field of each one, and Take delivers the pending ones before handing the list over, so a
 * check sees the changes made since the last Take. The tests cover which choices are offered, how
 * SetOptions and GetOptions move values between a ConversionOptions record and the controls, and
 * that only user edits post.
 */
#include "controls/NextButton.h"
#include "controls/TransCheck.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "panels/CPanelCtrl.h"
#include "panels/FormBuilder.h"
#include "panels/OptionChangedEvent.h"
#include "panels/PanelFrame.h"
#include "profiles/ProfileStore.h"
#include "res/ControlIds.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "tasks/ConversionOptions.h"
#include "tests/common/MessageBoxCloser.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Names of built-in profiles passed to ProfileStore::GetProfile; they must match the store's names
// character for character, since names differing in case are not found.
const QString kMp3 = QStringLiteral("MP3 - MPEG Layer-3 (*.mp3)");
const QString kWav = QStringLiteral("WAV Files (*.wav)");
const QString kWma = QStringLiteral("Windows Media Audio (*.wma)");

// Stands in for the main window: records the fields of the changes the panels post.
class ChangeRecorder : public QObject {
public:
    // Fields in the order the events were delivered, one entry per event, duplicates kept.
    std::vector<int> fields;
    // Only OptionChangedEvent is taken and marked handled by returning true; every other event
    // goes to QObject's own handling.
    bool event(QEvent* e) override {
        if (e->type() == OptionChangedEvent::kType) {
            fields.push_back(static_cast<OptionChangedEvent*>(e)->Field());
            return true;
        }
        return QObject::event(e);
    }
    // Posted events wait in the queue until an event loop runs; sendPostedEvents delivers the
    // pending change events for this object at once, so no loop is needed. std::exchange returns
    // what was recorded and leaves the vector empty, which is why a bare Take() is used to discard
    // changes.
    std::vector<int> Take() {
        QCoreApplication::sendPostedEvents(this, OptionChangedEvent::kType);
        return std::exchange(fields, {});
    }
};

// Item texts in display order, so a whole list can be compared with one QStringList.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

// Each call loads a fresh store. An unknown name records a failure that names the profile and
// returns a default OutputProfile instead of throwing from value().
OutputProfile Profile(const QString& name) {
    ProfileStore store;
    store.LoadBuiltinProfiles();
    const auto profile = store.GetProfile(name);
    EXPECT_TRUE(profile.has_value()) << name.toStdString();
    return profile.value_or(OutputProfile{});
}

// A window holding both panels in a container, as the main window does.
class PanelsFixture : public ::testing::Test {
protected:
    // Panels are added before ShowPanel picks the General one, and notify targets are set before
    // any filling. The closing Take discards whatever setup posted, so each test starts from an
    // empty record.
    void SetUp() override {
        LoadDefaultStrings();
        m_window.resize(400, 400);
        m_container = new CPanelCtrl(&m_window);
        m_container->setGeometry(10, 10, 190, 271);
        m_general = new CGeneralOptionDialog(m_container);
        m_advanced = new CAdvanceOptionDialog(m_container);
        m_container->AddPanel(m_general);
        m_container->AddPanel(m_advanced);
        m_container->ShowPanel(m_general);
        // Without these calls the panels would notify their top-level window, m_window, and the
        // recorder would see nothing.
        m_general->SetNotifyTarget(&m_recorder);
        m_advanced->SetNotifyTarget(&m_recorder);
        m_general->FillChoices(Profile(kMp3));
        m_advanced->OnProfileSelected(Profile(kMp3));
        m_window.show();
        m_recorder.Take();
    }

    // The window owns the container and both panels through Qt parenting, so the raw pointers
    // below are never deleted by hand.
    QDialog m_window;
    CPanelCtrl* m_container = nullptr;
    CGeneralOptionDialog* m_general = nullptr;
    CAdvanceOptionDialog* m_advanced = nullptr;
    ChangeRecorder m_recorder;
};

} // namespace

// AddPanel returns the new index, or -1 for null without using up an index. ShowPanel and
// ShowNextPanel return 1, or -1 for null. ShowNextPanel wraps from the last panel to the first,
// and ShowPanelAt reports an index out of range with false.
TEST(PanelCtrlTest, ShowsOnePanelAtATimeAndFlipsBothWays) {
    CPanelCtrl container;
    container.resize(120, 200);
    auto* first = new QWidget(&container);
    auto* second = new QWidget(&container);
    EXPECT_EQ(container.AddPanel(first), 0);
    EXPECT_EQ(container.AddPanel(second), 1);
    EXPECT_EQ(container.AddPanel(nullptr), -1);
    EXPECT_EQ(container.ShowPanel(first), 1);
    container.show();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    EXPECT_EQ(container.ShowNextPanel(first), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(container.ShowNextPanel(second), 1);
    EXPECT_TRUE(first->isVisible()) << "the next after the last must be the first";
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(container.ShowNextPanel(nullptr), -1);
    EXPECT_TRUE(first->isVisible()) << "a null panel must change nothing";

    // A widget never added is not found: the call still returns 1 yet both panels end hidden.
    QWidget stranger;
    EXPECT_EQ(container.ShowNextPanel(&stranger), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    EXPECT_TRUE(container.ShowPanelAt(1));
    EXPECT_TRUE(second->isVisible());
    // With two panels, index 5 is out of range: false is returned and the shown panel is hidden
    // anyway.
    EXPECT_FALSE(container.ShowPanelAt(5));
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
}

// The shown panel sits at the origin with the container's full size and follows resizes: 120x200,
// then 150x260.
TEST(PanelCtrlTest, VisiblePanelFillsTheContainerThroughResizes) {
    CPanelCtrl container;
    container.resize(120, 200);
    auto* panel = new QWidget(&container);
    container.AddPanel(panel);
    container.show();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 120, 200));
    container.resize(150, 260);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 150, 260));
}

// The first panel is deleted behind the container's back; showing its slot still returns true, and
// the other panel must stay hidden through the resize because it is not the current one.
TEST(PanelCtrlTest, APanelDeletedElsewhereIsSkipped) {
    CPanelCtrl container;
    auto* panel = new QWidget(&container);
    auto* other = new QWidget(&container);
    container.AddPanel(panel);
    container.AddPanel(other);
    delete panel;
    EXPECT_TRUE(container.ShowPanelAt(0));
    container.resize(50, 50);
    EXPECT_FALSE(other->isVisibleTo(&container));
}

// Painting over black makes any pixel left unpainted read black. The checks sample the border at
// both corners, the white ring inside it, the band starting at row 2 and ending at x=187 (x=188,
// two pixels inside the right edge at 189, stays white), the line at row 20 and the white body.
TEST(PanelFrameTest, PaintsBorderHeaderGradientAndLine) {
    QImage image(190, 271, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        DrawPanelFrame(painter, image.rect());
    }
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(127, 157, 185));
    EXPECT_EQ(QColor(image.pixel(189, 270)), QColor(127, 157, 185));
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(225, 225, 225)) << "gradient top row";
    EXPECT_EQ(QColor(image.pixel(187, 2)), QColor(225, 225, 225)) << "band right end";
    EXPECT_EQ(QColor(image.pixel(188, 2)), QColor(Qt::white)) << "band 2 px inside the right";
    EXPECT_EQ(QColor(image.pixel(50, 20)), QColor(229, 229, 231)) << "line under the band";
    EXPECT_EQ(QColor(image.pixel(50, 100)), QColor(Qt::white));
    // Row 18 is the band's last row; its red must lie strictly between the top row's 225 and 247,
    // so the gradient has moved without pinning its exact rounding.
    const QColor lastBandRow(image.pixel(50, 18));
    EXPECT_GT(lastBandRow.red(), 225);
    EXPECT_LT(lastBandRow.red(), 247);
}

// The fixture filled the panel from MP3: fourteen bit rates with 128 selected, the profile's
// "Auto" rate and channel choices shown as "Same as source", and 48000 and 2 as defaults.
TEST_F(PanelsFixture, Mp3ProfileOffersItsChoicesWithItsDefaults) {
    EXPECT_EQ(Items(m_general->BitRateList()),
              QStringList({"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192",
                           "224", "256", "320"}));
    EXPECT_EQ(m_general->BitRateList()->currentText(), "128");
    EXPECT_EQ(Items(m_general->SampleRateList()),
              QStringList({"Same as source", "48000", "44100", "32000", "22050", "16000", "8000"}));
    EXPECT_EQ(m_general->SampleRateList()->currentText(), "48000");
    EXPECT_EQ(Items(m_general->ChannelList()), QStringList({"Same as source", "1", "2"}));
    EXPECT_EQ(m_general->ChannelList()->currentText(), "2");
    EXPECT_EQ(m_general->CodecList()->currentText(), "Auto");
    EXPECT_FALSE(m_general->CodecList()->isVisible()) << "the codec list is hidden";
    // Filling the lists is set-up, not a user edit, so the recorder must stay empty.
    EXPECT_TRUE(m_recorder.Take().empty()) << "FillChoices must not post";
}

// WAV's bit-rate default is "Auto", so it is the first item and selected; WMA offers only rates up
// to 48000 and selects its codec default, wmav1.
TEST_F(PanelsFixture, OtherProfilesReplaceTheChoices) {
    m_general->FillChoices(Profile(kWav));
    EXPECT_EQ(m_general->BitRateList()->itemText(0), "Auto");
    EXPECT_EQ(m_general->BitRateList()->currentIndex(), 0);
    m_general->FillChoices(Profile(kWma));
    EXPECT_EQ(Items(m_general->SampleRateList()),
              QStringList({"Same as source", "48000", "44100", "32000", "22050"}));
    EXPECT_EQ(m_general->CodecList()->currentText(), "wmav1");
    EXPECT_TRUE(m_recorder.Take().empty());
}

// "Same as source" is shown in words and handed on as "Auto", which leaves the engine's
// option out; a task holding "Auto" shows it selected again.
TEST_F(PanelsFixture, SameAsSourceIsAutoUnderItsWords) {
    for (QComboBox* list : {m_general->SampleRateList(), m_general->ChannelList()}) {
        list->setCurrentIndex(list->findText("Same as source"));
    }
    ConversionOptions record;
    m_general->GetOptions(record);
    EXPECT_EQ(record.AudioSampleRate, "Auto");
    EXPECT_EQ(record.AudioChannel, "Auto");
    // SetOptions maps the other way: a literal rate selects its item, and "Auto" selects "Same as
    // source".
    record.AudioSampleRate = "44100";
    m_general->SetOptions(record);
    EXPECT_EQ(m_general->SampleRateList()->currentText(), "44100");
    record.AudioSampleRate = "Auto";
    m_general->SetOptions(record);
    EXPECT_EQ(m_general->SampleRateList()->currentText(), "Same as source");
    // Only the sample-rate and channel lists put words in place of "Auto"; the bit-rate list shows
    // "Auto" itself, as the WAV test saw.
    EXPECT_EQ(m_general->BitRateList()->findText("Same as source"), -1)
        << "a bit rate has no source's to keep";
}

// The first element is the default and the rest are the items. In the first call "b" is the
// default over a, b, c, b: four items, and the last equal one, index 3, is selected. A missing
// default ("z") or one differing only in case ("B") selects index 0; a lone default gives an empty
// list with nothing selected.
TEST(FillChoiceListTest, DefaultPicksTheLastEqualChoiceOrTheFirst) {
    QComboBox list;
    FillChoiceList(list, {"b", "a", "b", "c", "b"});
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.currentIndex(), 3);
    FillChoiceList(list, {"z", "a", "b"});
    EXPECT_EQ(list.currentIndex(), 0);
    FillChoiceList(list, {"B", "a", "b"});
    EXPECT_EQ(list.currentIndex(), 0) << "comparison is case-sensitive";
    FillChoiceList(list, {"only"});
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentIndex(), -1);
    FillChoiceList(list, {});
    EXPECT_EQ(list.count(), 0);
}

// SetOptions selects the items whose text matches the record; a value not offered leaves the
// earlier selection.
TEST_F(PanelsFixture, SetOptionsShowsTheRecordWithoutPosting) {
    ConversionOptions record;
    record.AudioBitRate = "32";
    record.AudioSampleRate = "44100";
    record.AudioChannel = "1";
    record.Name = "song";
    m_general->SetOptions(record);
    EXPECT_EQ(m_general->BitRateList()->currentText(), "32");
    EXPECT_EQ(m_general->ChannelList()->currentText(), "1");
    EXPECT_EQ(m_general->NameBox()->text(), "song");
    record.AudioBitRate = "320";
    record.AudioChannel = "7"; // not offered: the selection stays
    m_general->SetOptions(record);
    EXPECT_EQ(m_general->BitRateList()->currentText(), "320");
    EXPECT_EQ(m_general->ChannelList()->currentText(), "1");
    record.StartTime = 5;
    record.Length = 205;
    m_advanced->SetOptions(record);
    EXPECT_TRUE(m_recorder.Take().empty()) << "SetOptions must not post";
    // Both panels' m_bNotify must be true once SetOptions returns, although nothing was posted
    // while it ran.
    EXPECT_TRUE(m_general->m_bNotify);
    EXPECT_TRUE(m_advanced->m_bNotify);
}

// shown leaves AudioSampleRate at its default, which matches no item, so that list ends with
// nothing selected.
TEST_F(PanelsFixture, DifferingTasksLeaveAListUnselectedAndTheirFieldUntouched) {
    ConversionOptions shown;
    shown.AudioBitRate = "192";
    shown.AudioChannel = "2";
    shown.Name = "one";
    m_general->SetOptions(shown);
    EXPECT_EQ(m_general->SampleRateList()->currentIndex(), -1);

    // GetOptions skips the unselected list, keeping the record's 22050, copies the selected bit
    // rate and the name, writes "Auto" into all four video fields and leaves the times alone.
    ConversionOptions record;
    record.AudioSampleRate = "22050";
    record.Name = "kept";
    record.StartTime = 7;
    m_general->GetOptions(record);
    EXPECT_EQ(record.AudioSampleRate, "22050");
    EXPECT_EQ(record.AudioBitRate, "192");
    EXPECT_EQ(record.Name, "one");
    EXPECT_EQ(record.VideoSize, "Auto");
    EXPECT_EQ(record.VideoBitRate, "Auto");
    EXPECT_EQ(record.VideoFrameRate, "Auto");
    EXPECT_EQ(record.VideoCodec, "Auto");
    EXPECT_EQ(record.StartTime, 7) << "the General panel must leave the times alone";
}

// The times are checked against the source as they change, the note standing under the
// settings; times within the source say nothing and keep the panel's own look.
TEST_F(PanelsFixture, TimesPastTheSourcesEndAreNamedAsTheyAreTyped) {
    // The source is 10 s long and start 2 plus length 5 ends at 7, so the note stays hidden. Up on
    // the seconds section adds one second per press, and each check runs as the value changes.
    m_container->ShowPanel(m_advanced);
    QLabel* note = m_advanced->TimeNote();
    ConversionOptions record;
    record.StartTime = 2;
    record.Length = 5;
    m_advanced->SetOptions(record);
    m_advanced->SetSourceLength(10);
    EXPECT_FALSE(note->isVisible());
    QTimeEdit* start = m_advanced->StartTimePicker();
    start->setFocus();
    start->setCurrentSection(QDateTimeEdit::SecondSection);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(start, Qt::Key_Up); // 3 .. 6 s: 6 + 5 passes the end
    }
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "The file ends at 00:00:10: the output stops there.");
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(start, Qt::Key_Up); // 10 s: the end itself
    }
    EXPECT_EQ(note->text(),
              "The file ends at 00:00:10: a start there or later leaves nothing to convert.");
    EXPECT_GE(note->geometry().top(), m_advanced->ReplayGainCheck()->geometry().bottom())
        << "the note stands under the settings, covering none";
    // Length 0 means unknown: the check is skipped and the note hidden.
    m_advanced->SetSourceLength(0);
    EXPECT_FALSE(note->isVisible()) << "an unknown length checks nothing";
    // Drops the start-time changes the key presses posted.
    m_recorder.Take();
}

// A name of only spaces counts as blank: GetOptions keeps the record's name and writes it back
// into the box. Otherwise the text is trimmed, so "  padded  " becomes "padded".
TEST_F(PanelsFixture, BlankNameKeepsTheRecordsNameAndRestoresTheBox) {
    m_general->NameBox()->setText("   ");
    ConversionOptions record;
    record.Name = "original";
    m_general->GetOptions(record);
    EXPECT_EQ(record.Name, "original");
    EXPECT_EQ(m_general->NameBox()->text(), "original");
    m_general->NameBox()->setText("  padded  ");
    m_general->GetOptions(record);
    EXPECT_EQ(record.Name, "padded");
}

// Each user action must post exactly one event carrying its field. Up on a focused list moves the
// selection as a user would, which setCurrentIndex does not count as.
TEST_F(PanelsFixture, EachUserChangePostsItsField) {
    struct Case {
        QWidget* control;
        int field;
    };
    m_general->CodecList()->show(); // hidden in the form; shown here only to drive it
    const Case cases[] = {{m_general->BitRateList(), OptionAudioBitRate},
                          {m_general->SampleRateList(), OptionAudioSampleRate},
                          {m_general->ChannelList(), OptionAudioChannel}};
    for (const Case& c : cases) {
        c.control->setFocus();
        QTest::keyClick(c.control, Qt::Key_Up);
        EXPECT_EQ(m_recorder.Take(), std::vector<int>{c.field})
            << c.control->objectName().toStdString();
    }
    // WMA gives the codec list real choices. Clearing the selection to -1 lets Down select the
    // first item, a real change, and the Takes before it drop what filling and clearing posted.
    m_general->FillChoices(Profile(kWma));
    m_recorder.Take();
    m_general->CodecList()->setCurrentIndex(-1);
    m_recorder.Take();
    QTest::keyClick(m_general->CodecList(), Qt::Key_Down);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionAudioCodec});

    // Every typed character posts, so "ab" gives two OptionName events.
    QTest::keyClicks(m_general->NameBox(), "ab");
    EXPECT_EQ(m_recorder.Take(), (std::vector<int>{OptionName, OptionName}));

    // The Advanced panel must be shown for its pickers to take keys.
    m_container->ShowPanel(m_advanced);
    QTest::keyClick(m_advanced->StartTimePicker(), Qt::Key_Up);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionStartTime});
    QTest::keyClick(m_advanced->DurationPicker(), Qt::Key_Up);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionLength});
}

// The check box turns normalisation on at the chosen target, and the target list is only
// open while it is on; the record carries the target through to the task.
TEST_F(PanelsFixture, LoudnessCheckBoxAndTargetReachTheRecord) {
    // A default record leaves loudness off, with the target list disabled and holding four
    // targets. Clicking the box posts OptionLoudness, enables the list, and GetOptions then reads
    // the first target, "-16".
    m_container->ShowPanel(m_advanced);
    ConversionOptions record;
    m_advanced->SetOptions(record);
    EXPECT_FALSE(m_advanced->LoudnessTargetList()->isEnabled());
    EXPECT_EQ(m_advanced->LoudnessTargetList()->count(), 4);
    m_recorder.Take();

    QTest::mouseClick(m_advanced->LoudnessCheck(), Qt::LeftButton);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionLoudness});
    EXPECT_TRUE(m_advanced->LoudnessTargetList()->isEnabled());
    m_advanced->GetOptions(record);
    EXPECT_EQ(record.LoudnessTarget, "-16") << "the usual streaming target comes first";

    // Targets are item data looked up with findData(-23). activated is emitted by hand because
    // setCurrentIndex alone is not a user choice; the record gets "-23" although the signal
    // carries index 0, so the panel reads the selected item, not the index passed.
    m_advanced->LoudnessTargetList()->setCurrentIndex(
        m_advanced->LoudnessTargetList()->findData(-23));
    emit m_advanced->LoudnessTargetList()->activated(0);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionLoudness});
    m_advanced->GetOptions(record);
    EXPECT_EQ(record.LoudnessTarget, "-23");

    // Showing a record with "-14" selects that target, and GetOptions reads it back.
    ConversionOptions other;
    other.LoudnessTarget = "-14";
    m_advanced->SetOptions(other);
    EXPECT_TRUE(m_recorder.Take().empty()) << "showing a record posts nothing";
    m_advanced->GetOptions(record);
    EXPECT_EQ(record.LoudnessTarget, "-14");

    // A second click turns loudness off: GetOptions writes an empty target and the list is
    // disabled again.
    QTest::mouseClick(m_advanced->LoudnessCheck(), Qt::LeftButton);
    m_advanced->GetOptions(record);
    EXPECT_EQ(record.LoudnessTarget, "") << "off leaves the level alone";
    EXPECT_FALSE(m_advanced->LoudnessTargetList()->isEnabled());
    // With the enable flag false the check box is disabled even for one task.
    m_advanced->EnableControls(1, false);
    EXPECT_FALSE(m_advanced->LoudnessCheck()->isEnabled());
}

// The ReplayGain check box stands on its own: with or without normalisation it reaches the
// record, and showing a record sets it without posting.
TEST_F(PanelsFixture, ReplayGainCheckBoxReachesTheRecord) {
    // Ticking ReplayGain posts OptionReplayGain and sets only that flag; the loudness target read
    // back stays empty.
    m_container->ShowPanel(m_advanced);
    ConversionOptions record;
    m_advanced->SetOptions(record);
    m_recorder.Take();

    QTest::mouseClick(m_advanced->ReplayGainCheck(), Qt::LeftButton);
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionReplayGain});
    m_advanced->GetOptions(record);
    EXPECT_TRUE(record.ReplayGain);
    EXPECT_EQ(record.LoudnessTarget, "") << "tagging does not turn normalisation on";

    // SetOptions copies ReplayGain as the record holds it, so the default of other clears the tick
    // set above while its target "-18" comes through.
    ConversionOptions other;
    other.LoudnessTarget = "-18";
    m_advanced->SetOptions(other);
    EXPECT_TRUE(m_recorder.Take().empty()) << "showing a record posts nothing";
    m_advanced->GetOptions(record);
    EXPECT_FALSE(record.ReplayGain);
    EXPECT_EQ(record.LoudnessTarget, "-18");

    other.ReplayGain = true;
    m_advanced->SetOptions(other);
    m_advanced->GetOptions(record);
    EXPECT_TRUE(record.ReplayGain);
    // EnableControls(1, ...) switches the box off and on again by its second argument.
    m_advanced->EnableControls(1, false);
    EXPECT_FALSE(m_advanced->ReplayGainCheck()->isEnabled());
    m_advanced->EnableControls(1, true);
    EXPECT_TRUE(m_advanced->ReplayGainCheck()->isEnabled());
}

// With no target set, a panel notifies its top-level window, found through its parents; a panel
// with no parent reports nullptr.
TEST(OptionPanelTest, ChangesGoToTheTopLevelWindowByDefault) {
    CGeneralOptionDialog panel;
    EXPECT_EQ(panel.NotifyTarget(), nullptr) << "a panel on its own has no one to tell";
    QWidget top;
    auto* inner = new CGeneralOptionDialog(new QWidget(&top));
    EXPECT_EQ(inner->NotifyTarget(), &top);
}

// A character no file name may hold is neither dropped nor taken: the box keeps what was
// typed, the message stands under the settings at once, and only a mended name reaches the
// tasks.
TEST_F(PanelsFixture, AForbiddenCharacterStaysTypedAndIsNamedAtOnce) {
    // Typing "a/b" keeps every character, shows the note at once and marks the name invalid. Only
    // "a" posts OptionName: the keys typed while the name holds "/" post nothing. GetOptions keeps
    // the record's "kept" and, unlike the blank case, leaves the box as typed.
    QLineEdit* name = m_general->NameBox();
    QLabel* note = m_general->NameNote();
    name->setFocus();
    m_recorder.Take();
    QTest::keyClicks(name, "a/b");
    EXPECT_EQ(name->text(), "a/b") << "nothing typed is dropped";
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith("Output file name can not contain"))
        << note->text().toStdString();
    EXPECT_FALSE(note->text().contains('\r'));
    EXPECT_TRUE(m_general->HasInvalidName());
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionName}) << "only \"a\" was a name";
    ConversionOptions record;
    record.Name = "kept";
    m_general->GetOptions(record);
    EXPECT_EQ(record.Name, "kept");
    EXPECT_EQ(name->text(), "a/b");
    EXPECT_GE(note->geometry().top(), m_general->ChannelList()->geometry().bottom())
        << "the message covers no setting";

    // The cursor after "a/" puts Backspace on the "/": the name "ab" is valid again, the note
    // hides, one event posts and GetOptions copies the name.
    name->setCursorPosition(2);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), "ab");
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(m_recorder.Take(), std::vector<int>{OptionName});
    m_general->GetOptions(record);
    EXPECT_EQ(record.Name, "ab");
}

// The name box is enabled only for exactly one task with the flag on; the bit-rate list follows
// the flag alone, so two tasks keep it enabled. Advanced's time pickers also follow the flag
// alone, even for five tasks.
TEST_F(PanelsFixture, NameBoxNeedsASingleTask) {
    m_general->EnableControls(1, true);
    EXPECT_TRUE(m_general->NameBox()->isEnabled());
    m_general->EnableControls(2, true);
    EXPECT_FALSE(m_general->NameBox()->isEnabled());
    EXPECT_TRUE(m_general->BitRateList()->isEnabled());
    m_general->EnableControls(0, false);
    EXPECT_FALSE(m_general->BitRateList()->isEnabled());
    m_advanced->EnableControls(5, true);
    EXPECT_TRUE(m_advanced->StartTimePicker()->isEnabled());
    m_advanced->EnableControls(0, false);
    EXPECT_FALSE(m_advanced->DurationPicker()->isEnabled());
}

// Seconds are shown as a time of day: 205 s is 00:03:25. The text uses PickerFormat of the system
// locale.
TEST_F(PanelsFixture, TimesAreShownAsTimesOfDay) {
    ConversionOptions record;
    record.StartTime = 0;
    record.Length = 205;
    m_advanced->SetOptions(record);
    EXPECT_EQ(m_advanced->StartTimePicker()->time(), QTime(0, 0, 0));
    EXPECT_EQ(m_advanced->DurationPicker()->time(), QTime(0, 3, 25));
    const QString format = CAdvanceOptionDialog::PickerFormat(QLocale::system());
    EXPECT_EQ(m_advanced->DurationPicker()->text(), QTime(0, 3, 25).toString(format));

    // 25 hours, 90000 s, goes past a day and shows as 01:00:00, so GetOptions reads 3600. Advanced
    // GetOptions writes only the times, leaving the name and bit rate alone.
    record.Length = 25 * 3600;
    m_advanced->SetOptions(record);
    EXPECT_EQ(m_advanced->DurationPicker()->time(), QTime(1, 0, 0));
    ConversionOptions read;
    read.Name = "untouched";
    read.AudioBitRate = "64";
    m_advanced->GetOptions(read);
    EXPECT_EQ(read.Length, 3600);
    EXPECT_EQ(read.StartTime, 0);
    EXPECT_EQ(read.Name, "untouched");
    EXPECT_EQ(read.AudioBitRate, "64");
    EXPECT_TRUE(m_recorder.Take().empty());
}

// Both check boxes start work the user cannot see at once (a measuring pass, tags, a refusal
// for some formats), so each says what it does.
TEST_F(PanelsFixture, LoudnessAndReplayGainCheckBoxesExplainThemselves) {
    // Strings are reloaded and Localize applied so the tooltips come from the default table;
    // ResetLanguageState restores the language state this test changed.
    LoadDefaultStrings();
    m_advanced->Localize();
    EXPECT_FALSE(m_advanced->LoudnessCheck()->toolTip().isEmpty());
    EXPECT_FALSE(m_advanced->ReplayGainCheck()->toolTip().isEmpty());
    ResetLanguageState();
}

// For each locale the format must keep seconds ('s'), hold no time-zone letter ('t') and carry
// 13:04:05 through toString and fromString unchanged.
TEST(PickerFormatTest, KeepsSecondsAndDropsTheTimeZone) {
    for (const char* name : {"en_US", "de_DE", "C", "ja_JP"}) {
        const QString format = CAdvanceOptionDialog::PickerFormat(QLocale(name));
        EXPECT_TRUE(format.contains('s')) << name << ": " << format.toStdString();
        EXPECT_FALSE(format.contains('t')) << name << ": " << format.toStdString();
        EXPECT_EQ(QTime::fromString(QTime(13, 4, 5).toString(format), format), QTime(13, 4, 5))
            << name;
    }
}

// m_bForward marks the General panel's button as going forward and the Advanced one's as going
// back. After the round trip the General panel again fills the container.
TEST_F(PanelsFixture, MoreFlipsBetweenThePanelsBothWays) {
    ASSERT_NE(m_general->MoreButton(), nullptr);
    ASSERT_NE(m_advanced->MoreButton(), nullptr);
    EXPECT_TRUE(m_general->MoreButton()->m_bForward);
    EXPECT_FALSE(m_advanced->MoreButton()->m_bForward);
    QTest::mouseClick(m_general->MoreButton(), Qt::LeftButton);
    EXPECT_TRUE(m_advanced->isVisible());
    EXPECT_FALSE(m_general->isVisible());
    QTest::mouseClick(m_advanced->MoreButton(), Qt::LeftButton);
    EXPECT_TRUE(m_general->isVisible());
    EXPECT_FALSE(m_advanced->isVisible());
    EXPECT_EQ(m_general->geometry(), m_container->rect());
}

// A QDialog rejects on Escape and presses its default button on Enter; neither key, in either
// panel, may emit finished or hide the window.
TEST_F(PanelsFixture, EnterAndEscapeNeverEndTheWindow) {
    QSignalSpy finished(&m_window, &QDialog::finished);
    m_general->NameBox()->setFocus();
    QTest::keyClick(m_general->NameBox(), Qt::Key_Escape);
    QTest::keyClick(m_general->NameBox(), Qt::Key_Return);
    m_container->ShowPanel(m_advanced);
    QTest::keyClick(m_advanced->StartTimePicker(), Qt::Key_Escape);
    QTest::keyClick(m_advanced->StartTimePicker(), Qt::Key_Enter);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(m_window.isVisible());
}

// Control looks a widget up by its id, which is also stored as its "controlId" property; places
// are written in dialog units and turned to pixels by DluToPixels. An id no control carries, 4242,
// gives nullptr.
TEST_F(PanelsFixture, ControlsCarryTheirIdentifiersAndFormPlaces) {
    QWidget* edit = m_general->Control(Ids::kNameEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->property("controlId").toInt(), Ids::kNameEdit);
    EXPECT_EQ(edit->geometry(), DluToPixels(QRect(8, 28, 112, 13)));
    EXPECT_EQ(m_general->Control(Ids::kNameLabel)->property("text").toString(), "Name : ");
    EXPECT_EQ(m_advanced->Control(Ids::kStartTimeLabel)->property("text").toString(),
              "Start Time : ");
    EXPECT_EQ(m_general->Control(4242), nullptr);
}

// The dialog font must give a base unit of 6 or less so texts fit the controls. When it is under
// 13 pixels, one pixel more must already exceed 6, so the font is the largest size that fits.
TEST(DialogFontTest, TextsAreMeasuredLikeTheFormsFont) {
    const QFont font = DialogFont();
    EXPECT_LE(DialogBaseUnitX(font), 6) << "texts would overflow the controls of the forms";
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    if (font.pixelSize() < 13) {
        EXPECT_GT(DialogBaseUnitX(larger), 6) << "a larger font would still fit";
    }
}

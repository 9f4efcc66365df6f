/*
 * Backs the Advanced panel: it fills the panel's controls from a task's options, reads them back,
 * and reports each field the user changes. Start time and duration are stored as seconds and shown
 * on time pickers, converted by SecondsToTime and TimeToSeconds. UpdateTimeNote checks the times
 * against the source length given by SetSourceLength and shows a note when they run past it. The
 * loudness target list is usable only while the panel is enabled and the loudness box is checked;
 * UpdateTargetEnabled recomputes this after each change to either.
 */
#include "panels/CAdvanceOptionDialog.h"

#include "controls/NextButton.h"
#include "controls/TransCheck.h"
#include "panels/NotifyOff.h"
#include "res/ControlIds.h"
#include "settings/DialogLocalizer.h"
#include "settings/LanguageManager.h"
#include "tasks/ConversionOptions.h"
#include "tasks/EngineCommandLine.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeEdit>

CAdvanceOptionDialog::CAdvanceOptionDialog(QWidget* parent)
    : COptionPanel(Ids::kAdvancedPanel, parent),
      m_pStartTime(ControlAs<QTimeEdit>(Ids::kStartTimePicker)),
      m_pDuration(ControlAs<QTimeEdit>(Ids::kDurationPicker)),
      m_pLoudness(ControlAs<CTransCheck>(Ids::kLoudnessCheck)),
      m_pLoudnessTarget(ControlAs<QComboBox>(Ids::kLoudnessTarget)),
      m_pReplayGain(ControlAs<CTransCheck>(Ids::kReplayGainCheck)),
      // Below the last setting, in the panel's free lower part.
      m_pTimeNote(AddNote(QRect(8, 122, 112, 40))) {
    if (CNextButton* more = MoreButton()) {
        more->m_bForward = false;
    }
    // Example: a long format "HH:mm:ss t" gives "HH:mm:ss"; a format without seconds such as
    // "HH:mm" becomes "HH:mm:ss".
    const QString format = PickerFormat(QLocale::system());
    for (QTimeEdit* picker : {m_pStartTime, m_pDuration}) {
        picker->setDisplayFormat(format);
        // A duration of a whole day wraps to midnight, like the clock it is shown on.
        picker->setWrapping(true);
        NotifyOff quiet(m_bNotify);
        picker->setTime(SecondsToTime(0));
    }
    // The note is refreshed before the change is posted, so it already matches the new time.
    connect(m_pStartTime, &QTimeEdit::timeChanged, this, [this] {
        UpdateTimeNote();
        PostOptionChanged(OptionStartTime);
    });
    connect(m_pDuration, &QTimeEdit::timeChanged, this, [this] {
        UpdateTimeNote();
        PostOptionChanged(OptionLength);
    });
    {
        NotifyOff quiet(m_bNotify);
        for (const int target : kLoudnessTargets) {
            m_pLoudnessTarget->addItem(QStringLiteral("%1 LUFS").arg(target), target);
        }
        // The usual target for music on streaming services.
        m_pLoudnessTarget->setCurrentIndex(m_pLoudnessTarget->findData(-16));
    }
    // Both the check box and the target list post OptionLoudness, since together they make the one
    // LoudnessTarget value.
    connect(m_pLoudness, &QAbstractButton::clicked, this, [this] {
        UpdateTargetEnabled();
        PostOptionChanged(OptionLoudness);
    });
    // activated fires only on the user's choice, not on setCurrentIndex from SetOptions.
    connect(m_pLoudnessTarget, &QComboBox::activated, this,
            [this] { PostOptionChanged(OptionLoudness); });
    connect(m_pReplayGain, &QAbstractButton::clicked, this,
            [this] { PostOptionChanged(OptionReplayGain); });
    UpdateTargetEnabled();
    Localize();
}

CAdvanceOptionDialog::~CAdvanceOptionDialog() = default;

QTime CAdvanceOptionDialog::SecondsToTime(qint32 seconds) {
    // addSecs wraps past midnight: 90000 seconds gives 01:00:00.
    return QTime(0, 0).addSecs(seconds);
}

qint32 CAdvanceOptionDialog::TimeToSeconds(const QTime& time) {
    // Example: 01:02:03 gives (60 + 2) * 60 + 3 = 3723 seconds.
    return (time.hour() * 60 + time.minute()) * 60 + time.second();
}

QString CAdvanceOptionDialog::PickerFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // A time zone means nothing for a position in a file.
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    format.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
    if (!format.contains(QLatin1Char('s'))) {
        format = QStringLiteral("HH:mm:ss");
    }
    return format.trimmed();
}

void CAdvanceOptionDialog::SetOptions(const ConversionOptions& record) {
    NotifyOff quiet(m_bNotify);
    m_pStartTime->setTime(SecondsToTime(record.StartTime));
    m_pDuration->setTime(SecondsToTime(record.Length));
    // The check state is set directly rather than by a click, so no change is posted; update()
    // repaints the box.
    m_pLoudness->m_nCheck = record.LoudnessTarget.isEmpty() ? 0 : 1;
    m_pLoudness->update();
    m_pReplayGain->m_nCheck = record.ReplayGain ? 1 : 0;
    m_pReplayGain->update();
    // A target that is not in the list, or an empty one, leaves the list's current entry as it is.
    const int index = m_pLoudnessTarget->findData(record.LoudnessTarget.toInt());
    if (index >= 0) {
        m_pLoudnessTarget->setCurrentIndex(index);
    }
    // Needed here because setting m_nCheck directly does not run the click handler that would
    // otherwise do this.
    UpdateTargetEnabled();
    UpdateTimeNote();
}

void CAdvanceOptionDialog::SetSourceLength(qint32 seconds) {
    m_sourceLength = seconds;
    UpdateTimeNote();
}

void CAdvanceOptionDialog::UpdateTimeNote() {
    ConversionOptions times;
    times.Duration = m_sourceLength;
    times.StartTime = TimeToSeconds(m_pStartTime->time());
    times.Length = TimeToSeconds(m_pDuration->time());
    const QString end = SecondsToTime(m_sourceLength).toString(QStringLiteral("HH:mm:ss"));
    QString note;
    if (StartsPastEnd(times)) {
        note = GetLangString(QStringLiteral("strMsgStartPastEnd")).arg(end);
    } else if (m_sourceLength > 0 && qint64(times.StartTime) + times.Length > m_sourceLength) {
        note = GetLangString(QStringLiteral("strMsgEndPastEnd")).arg(end);
    }
    m_pTimeNote->setText(note);
    m_pTimeNote->setVisible(!note.isEmpty());
}

void CAdvanceOptionDialog::GetOptions(ConversionOptions& record) {
    NotifyOff quiet(m_bNotify);
    record.StartTime = TimeToSeconds(m_pStartTime->time());
    record.Length = TimeToSeconds(m_pDuration->time());
    // An unchecked box stores an empty target, which SetOptions reads back as unchecked.
    record.LoudnessTarget = m_pLoudness->m_nCheck
                                ? QString::number(m_pLoudnessTarget->currentData().toInt())
                                : QString();
    record.ReplayGain = m_pReplayGain->m_nCheck != 0;
}

void CAdvanceOptionDialog::EnableControls(int, bool enable) {
    m_pStartTime->setEnabled(enable);
    m_pDuration->setEnabled(enable);
    m_pLoudness->setEnabled(enable);
    m_pReplayGain->setEnabled(enable);
    // Kept so that a later click on the loudness box can recompute the target list's state.
    m_bEnabled = enable;
    UpdateTargetEnabled();
}

void CAdvanceOptionDialog::UpdateTargetEnabled() {
    m_pLoudnessTarget->setEnabled(m_bEnabled && m_pLoudness->m_nCheck);
}

void CAdvanceOptionDialog::OnProfileSelected(const OutputProfile&) {
    m_bNotify = true;
}

void CAdvanceOptionDialog::Localize() {
    if (CNextButton* more = MoreButton()) {
        more->setToolTip(GetLangString(QStringLiteral("strTipGeneralSetting")));
    }
    m_pLoudness->setToolTip(GetLangString(QStringLiteral("strTipLoudness")));
    m_pReplayGain->setToolTip(GetLangString(QStringLiteral("strTipReplayGain")));
    LocalizeDialog(this, QStringLiteral("PANEL_ADVANCE_OPTION"));
    // Rebuilt so that a note already shown appears in the new language.
    UpdateTimeNote();
}

#include "panels/CGeneralOptionDialog.h"

#include "controls/NextButton.h"
#include "panels/NotifyOff.h"
#include "profiles/OptionChoices.h"
#include "profiles/OutputProfile.h"
#include "res/ControlIds.h"
#include "settings/DialogLocalizer.h"
#include "settings/LanguageManager.h"
#include "tasks/ConversionOptions.h"
#include "tasks/OutputPaths.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString kAuto = QStringLiteral("Auto");

void SelectText(QComboBox& list, const QString& value) {
    if (value.isEmpty()) {
        list.setCurrentIndex(-1);
        return;
    }
    const int index = list.findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        list.setCurrentIndex(index);
    }
}

// "Auto" in the rate and channel lists keeps the source's, which is what a user is told.
void NameSourceChoice(QComboBox& list) {
    const int index = list.findData(kAuto, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        list.setItemText(index, GetLangString(QStringLiteral("strSameAsSource")));
    }
}

} // namespace

void FillChoiceList(QComboBox& list, const QStringList& options) {
    list.clear();
    const QStringList choices = OptionChoices(options);
    if (choices.isEmpty()) {
        return;
    }
    int selected = 0;
    for (const QString& choice : choices) {
        list.insertItem(list.count(), choice, choice);
        if (choice == options.front()) {
            selected = list.count() - 1;
        }
    }
    list.setCurrentIndex(selected);
}

CGeneralOptionDialog::CGeneralOptionDialog(QWidget* parent)
    : COptionPanel(Ids::kGeneralPanel, parent),
      m_pBitRate(ControlAs<QComboBox>(Ids::kAudioBitRateCombo)),
      m_pSampleRate(ControlAs<QComboBox>(Ids::kAudioSampleRateCombo)),
      m_pChannel(ControlAs<QComboBox>(Ids::kAudioChannelCombo)),
      m_pCodec(ControlAs<QComboBox>(Ids::kAudioCodecCombo)),
      m_pName(ControlAs<QLineEdit>(Ids::kNameEdit)),
      // The panel has no room beside the box: the message stands in its free lower part, where
      // the hidden codec list lies.
      m_pNameNote(AddNote(QRect(8, 128, 112, 36))) {
    const std::pair<QComboBox*, int> lists[] = {{m_pBitRate, OptionAudioBitRate},
                                                {m_pSampleRate, OptionAudioSampleRate},
                                                {m_pChannel, OptionAudioChannel},
                                                {m_pCodec, OptionAudioCodec}};
    for (const auto& [list, field] : lists) {
        connect(list, &QComboBox::currentIndexChanged, this,
                [this, field = field] { PostOptionChanged(field); });
    }
    // Only typing is checked and reported: a name the panel is given comes from a task, and
    // the queue keeps task names free of the forbidden characters.
    connect(m_pName, &QLineEdit::textEdited, this, &CGeneralOptionDialog::OnNameEdited);
    Localize();
}

CGeneralOptionDialog::~CGeneralOptionDialog() = default;

void CGeneralOptionDialog::FillChoices(const OutputProfile& profile) {
    NotifyOff quiet(m_bNotify);
    FillChoiceList(*m_pBitRate, profile.Options[OptionAudioBitRate]);
    FillChoiceList(*m_pChannel, profile.Options[OptionAudioChannel]);
    FillChoiceList(*m_pSampleRate, profile.Options[OptionAudioSampleRate]);
    FillChoiceList(*m_pCodec, profile.Options[OptionAudioCodec]);
    NameSourceChoice(*m_pSampleRate);
    NameSourceChoice(*m_pChannel);
}

void CGeneralOptionDialog::SetOptions(const ConversionOptions& record) {
    NotifyOff quiet(m_bNotify);
    SelectText(*m_pBitRate, record.AudioBitRate);
    SelectText(*m_pSampleRate, record.AudioSampleRate);
    SelectText(*m_pChannel, record.AudioChannel);
    SelectText(*m_pCodec, record.AudioCodec);
    m_pName->setText(record.Name);
    UpdateNameNote();
}

void CGeneralOptionDialog::GetOptions(ConversionOptions& record) {
    NotifyOff quiet(m_bNotify);
    const std::pair<QComboBox*, QString*> lists[] = {{m_pBitRate, &record.AudioBitRate},
                                                     {m_pSampleRate, &record.AudioSampleRate},
                                                     {m_pChannel, &record.AudioChannel},
                                                     {m_pCodec, &record.AudioCodec}};
    for (const auto& [list, field] : lists) {
        if (list->currentIndex() >= 0) {
            *field = list->currentData().toString();
        }
    }
    const QString name = m_pName->text().trimmed();
    if (HasInvalidName()) {
        // Kept as typed, for the user to mend; the task keeps the name it had.
    } else if (!name.isEmpty()) {
        record.Name = name;
    } else {
        m_pName->setText(record.Name);
    }
    record.VideoSize = record.VideoBitRate = record.VideoFrameRate = record.VideoCodec =
        QStringLiteral("Auto");
}

void CGeneralOptionDialog::EnableControls(int selectedCount, bool enable) {
    for (QComboBox* list : {m_pBitRate, m_pSampleRate, m_pChannel, m_pCodec}) {
        list->setEnabled(enable);
    }
    m_pName->setEnabled(enable && selectedCount < 2);
}

void CGeneralOptionDialog::Localize() {
    if (CNextButton* more = MoreButton()) {
        more->setToolTip(GetLangString(QStringLiteral("strTipAdvancedSetting")));
    }
    LocalizeDialog(this, QStringLiteral("PANEL_GENERAL_OPTION"));
    NameSourceChoice(*m_pSampleRate);
    NameSourceChoice(*m_pChannel);
    UpdateNameNote();
}

bool CGeneralOptionDialog::HasInvalidName() const {
    const QString text = m_pName->text();
    return RemoveInvalidNameCharacters(text) != text;
}

void CGeneralOptionDialog::UpdateNameNote() {
    // The message's line break suits a message box; here the label wraps it.
    QString note = GetLangString(QStringLiteral("strMsgInvalidFileName"));
    note.replace(QLatin1String("\r\n"), QLatin1String(" "));
    m_pNameNote->setText(note.simplified());
    m_pNameNote->setVisible(HasInvalidName());
}

void CGeneralOptionDialog::OnNameEdited() {
    // Nothing typed is taken away: a name no file may have stays in the box, named as such,
    // and reaches the tasks only once it is mended.
    UpdateNameNote();
    if (!HasInvalidName()) {
        PostOptionChanged(OptionName);
    }
}

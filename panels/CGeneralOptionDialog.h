#pragma once

#include "panels/COptionPanel.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
struct ConversionOptions;
struct OutputProfile;

// The General settings panel: output name, audio bit rate, sample rate, channels and (on a
// hidden list) codec of the selected tasks. It offers the choices of their profile, shows their
// current values and reports each change the user makes.
class CGeneralOptionDialog : public COptionPanel {
    Q_OBJECT
public:
    explicit CGeneralOptionDialog(QWidget* parent = nullptr);
    ~CGeneralOptionDialog() override;

    // Fills the four lists with the profile's choices and selects its defaults.
    void FillChoices(const OutputProfile& profile);
    // Shows a record; an empty option (the selected tasks differ) clears that list's selection.
    void SetOptions(const ConversionOptions& record);
    // Reads the controls into a record; a list without a selection, and an empty name or one
    // holding a character no file name may, leave the record's field as it was.
    void GetOptions(ConversionOptions& record);
    // Whether the name box holds what was typed but cannot be used as a name; the message
    // under the settings says why.
    bool HasInvalidName() const;
    // The lists follow `enable`; the name box only while fewer than two tasks are selected.
    void EnableControls(int selectedCount, bool enable);
    // The tooltip and the texts in the current language.
    void Localize();

    QComboBox* BitRateList() const { return m_pBitRate; }
    QComboBox* SampleRateList() const { return m_pSampleRate; }
    QComboBox* ChannelList() const { return m_pChannel; }
    QComboBox* CodecList() const { return m_pCodec; }
    QLineEdit* NameBox() const { return m_pName; }
    QLabel* NameNote() const { return m_pNameNote; }

private:
    void OnNameEdited();

    QComboBox* m_pBitRate;
    QComboBox* m_pSampleRate;
    QComboBox* m_pChannel;
    QComboBox* m_pCodec;
    QLineEdit* m_pName;
    QLabel* m_pNameNote;

    void UpdateNameNote();
};

// Fills a drop-down list from an option list whose first element is the default and whose
// other elements are the choices, in order, each item holding its value as its data (its text
// may be put in words); selects the last choice equal to the default, or the first choice when
// none is. Fewer than two elements leave the list empty.
void FillChoiceList(QComboBox& list, const QStringList& options);

#pragma once

#include "panels/COptionPanel.h"

#include <QTime>

class CTransCheck;
class QComboBox;
class QLabel;
class QTimeEdit;
struct ConversionOptions;
struct OutputProfile;

// The Advanced settings panel: where the conversion of the selected tasks starts and how long
// it runs, each a number of seconds shown as a time of day, whether its loudness is
// normalised, to which target, and whether the output is tagged with its ReplayGain.
class CAdvanceOptionDialog : public COptionPanel {
    Q_OBJECT
public:
    explicit CAdvanceOptionDialog(QWidget* parent = nullptr);
    ~CAdvanceOptionDialog() override;

    void SetOptions(const ConversionOptions& record);
    // The length in seconds of the shortest source among the selected tasks (0: unknown),
    // against which the times are checked as they are typed.
    void SetSourceLength(qint32 seconds);
    // Sets StartTime, Length, LoudnessTarget and ReplayGain and nothing else.
    void GetOptions(ConversionOptions& record);
    void EnableControls(int selectedCount, bool enable);
    // Called with the General panel's FillChoices: the panel reports changes again.
    void OnProfileSelected(const OutputProfile& profile);
    void Localize();

    QTimeEdit* StartTimePicker() const { return m_pStartTime; }
    QTimeEdit* DurationPicker() const { return m_pDuration; }
    CTransCheck* LoudnessCheck() const { return m_pLoudness; }
    QComboBox* LoudnessTargetList() const { return m_pLoudnessTarget; }
    CTransCheck* ReplayGainCheck() const { return m_pReplayGain; }
    // What the times mean for the source: empty and hidden while they lie within it.
    QLabel* TimeNote() const { return m_pTimeNote; }

    // Seconds as a time of day (a day or more wraps), and back.
    static QTime SecondsToTime(qint32 seconds);
    static qint32 TimeToSeconds(const QTime& time);
    // The locale's time format with seconds and without a time zone.
    static QString PickerFormat(const QLocale& locale);

private:
    QTimeEdit* m_pStartTime;
    QTimeEdit* m_pDuration;
    CTransCheck* m_pLoudness;
    QComboBox* m_pLoudnessTarget;
    CTransCheck* m_pReplayGain;
    QLabel* m_pTimeNote;
    qint32 m_sourceLength = 0;
    bool m_bEnabled = true;

    void UpdateTargetEnabled();
    void UpdateTimeNote();
};

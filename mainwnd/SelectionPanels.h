#pragma once

#include "profiles/OutputProfile.h"

#include <QObject>
#include <functional>

class BatchSession;
class CAdvanceOptionDialog;
class CGeneralOptionDialog;
class CListCtrlEx;
class ProfileStore;
class QComboBox;

// Keeps the option panels and the "Convert To" list in step with the selected rows: the
// panels show what the selected tasks have in common, and what the user changes there, or the
// profile picked, goes to each selected task.
class SelectionPanels : public QObject {
    Q_OBJECT
public:
    // Everything given belongs to the window, which outlives this.
    SelectionPanels(CListCtrlEx& list, QComboBox& profileList, const ProfileStore& profiles,
                    BatchSession& session, QObject* parent = nullptr);

    // The panels are made after the list; afterSync runs after each sync the selection's
    // changes scheduled.
    void SetPanels(CGeneralOptionDialog* general, CAdvanceOptionDialog* advanced,
                   std::function<void()> afterSync);

    // Fills "Convert To" with the profiles and shows the default one in the panels.
    void FillProfileList();
    // Loads the selection's options into the panels at once.
    void Sync();
    // Loads them once the event loop turns: a selection that changes row by row (select all,
    // remove many) is loaded once.
    void ScheduleSync();
    // The profile picked in "Convert To" goes to the selected tasks, or with none selected to
    // the rows BatchSession::ApplyProfile names.
    void OnProfileChanged();
    // A field the user changed in a panel goes to the selected tasks.
    void OnOptionChanged(int field);

private:
    void ShowProfile(const OutputProfile& profile);

    CListCtrlEx& m_list;
    QComboBox& m_profileList;
    const ProfileStore& m_profiles;
    BatchSession& m_session;
    CGeneralOptionDialog* m_general = nullptr;
    CAdvanceOptionDialog* m_advanced = nullptr;
    std::function<void()> m_afterSync;
    bool m_syncScheduled = false;
};

/*
 * Keeps the option panels and the profile combo box in step with the task list's selection, and
 * writes panel changes back to the session. SetPanels has to come before any showing or syncing,
 * which call into those panels. Sync shows the first selected task's options merged with the
 * others, and ScheduleSync collapses many requests into one queued Sync followed by the afterSync
 * callback. The two change handlers apply a profile or a single field to every selected row.
 */
#include "mainwnd/SelectionPanels.h"

#include "batch/BatchSession.h"
#include "controls/ListCtrlEx.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "profiles/ProfileStore.h"

#include <QComboBox>
#include <algorithm>

SelectionPanels::SelectionPanels(CListCtrlEx& list, QComboBox& profileList,
                                 const ProfileStore& profiles, BatchSession& session,
                                 QObject* parent)
    : QObject(parent), m_list(list), m_profileList(profileList), m_profiles(profiles),
      m_session(session) {}

void SelectionPanels::SetPanels(CGeneralOptionDialog* general, CAdvanceOptionDialog* advanced,
                                std::function<void()> afterSync) {
    m_general = general;
    m_advanced = advanced;
    m_afterSync = std::move(afterSync);
}

void SelectionPanels::ShowProfile(const OutputProfile& profile) {
    m_general->FillChoices(profile);
    m_advanced->OnProfileSelected(profile);
}

void SelectionPanels::FillProfileList() {
    m_profileList.clear();
    const QStringList names = m_profiles.ProfileNames();
    for (const QString& name : names) {
        m_profileList.insertItem(m_profileList.count(), name);
        // The default profile is shown as soon as its name is met while the list is filled.
        if (name == m_profiles.DefaultProfileName()) {
            if (const auto profile = m_profiles.GetProfile(name)) {
                ShowProfile(*profile);
            }
        }
    }
    const int index = m_profileList.findText(m_profiles.DefaultProfileName(),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the default name is not in the list, the first profile is selected and shown instead;
    // an empty store leaves the box empty.
    if (index >= 0) {
        m_profileList.setCurrentIndex(index);
    } else if (!names.isEmpty()) {
        m_profileList.setCurrentIndex(0);
        if (const auto profile = m_profiles.GetProfile(names.front())) {
            ShowProfile(*profile);
        }
    }
}

void SelectionPanels::ScheduleSync() {
    // Many requests in one turn of the event loop lead to one Sync, run later from the queue; the
    // flag is cleared before Sync, so a request made during it schedules another.
    if (m_syncScheduled) {
        return;
    }
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncScheduled = false;
            Sync();
            if (m_afterSync) {
                m_afterSync();
            }
        },
        Qt::QueuedConnection);
}

void SelectionPanels::Sync() {
    const std::vector<int> rows = m_list.SelectedRows();
    // With nothing selected, the panels keep what they show.
    if (rows.empty()) {
        return;
    }
    const TaskQueue& queue = m_session.Queue();
    // The first row's options start the record and each later row is merged into it; a row without
    // options starts from the defaults.
    ConversionOptions record = queue.GetTaskOptions(rows.front()).value_or(ConversionOptions());
    QStringList names;
    // The times are checked against the shortest source they would be given to.
    qint32 shortest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            queue.MergeInto(rows[i], record);
        }
        names.push_back(queue.GetProfileName(rows[i]).value_or(QString()));
        if (const auto task = queue.TaskAt(rows[i]); task && task->Duration > 0) {
            // shortest stays 0 when no task has a known duration; durations 0, 120 and 90 give 90.
            shortest = shortest > 0 ? std::min(shortest, task->Duration) : task->Duration;
        }
    }
    names.removeDuplicates();
    std::optional<OutputProfile> profile;
    // One row shows its own profile; several rows show what their profiles share, through
    // CommonOptions.
    if (rows.size() == 1) {
        profile = m_profiles.GetProfile(record.ProfileName);
    } else {
        profile = m_profiles.CommonOptions(names);
    }
    // The combo box moves only when every selected row names the same profile.
    if (names.size() == 1) {
        const int index = m_profileList.findText(names.front(), Qt::MatchExactly);
        if (index >= 0) {
            m_profileList.setCurrentIndex(index);
        }
    }
    if (profile) {
        ShowProfile(*profile);
    }
    m_general->SetOptions(record);
    m_advanced->SetOptions(record);
    m_advanced->SetSourceLength(shortest);
}

void SelectionPanels::OnProfileChanged() {
    const QString name = m_profileList.currentText();
    const auto profile = m_profiles.GetProfile(name);
    if (!profile) {
        return;
    }
    ShowProfile(*profile);
    ConversionOptions record;
    m_profiles.FillOptions(name, record);
    // The chosen profile's options are written to every selected row.
    m_session.ApplyProfile(m_list.SelectedRows(), record);
}

void SelectionPanels::OnOptionChanged(int field) {
    ConversionOptions record;
    m_general->GetOptions(record);
    m_advanced->GetOptions(record);
    // Both panels fill one record, and the session gets the changed field's number with OneField
    // mode, so that field can be copied alone.
    m_session.CopyToTasks(m_list.SelectedRows(), record, TaskQueue::CopyMode::OneField, field);
}

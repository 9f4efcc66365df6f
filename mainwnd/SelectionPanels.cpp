#include "mainwnd/SelectionPanels.h"

#include "controls/ListCtrlEx.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "profiles/ProfileStore.h"
#include "tasks/TaskQueue.h"

#include <QComboBox>

SelectionPanels::SelectionPanels(CListCtrlEx& list, QComboBox& profileList,
                                 const ProfileStore& profiles, TaskQueue& queue, QObject* parent)
    : QObject(parent), m_list(list), m_profileList(profileList), m_profiles(profiles),
      m_queue(queue) {}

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
        if (name == m_profiles.DefaultProfileName()) {
            if (const auto profile = m_profiles.GetProfile(name)) {
                ShowProfile(*profile);
            }
        }
    }
    const int index = m_profileList.findText(m_profiles.DefaultProfileName(),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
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
    if (rows.empty()) {
        return;
    }
    ConversionOptions record = m_queue.GetTaskOptions(rows.front()).value_or(ConversionOptions());
    QStringList names;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            m_queue.MergeInto(rows[i], record);
        }
        names.push_back(m_queue.GetProfileName(rows[i]).value_or(QString()));
    }
    names.removeDuplicates();
    std::optional<OutputProfile> profile;
    if (rows.size() == 1) {
        profile = m_profiles.GetProfile(record.ProfileName);
    } else {
        profile = m_profiles.CommonOptions(names);
    }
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
    const QString target = record.Type.toUpper().remove(QLatin1Char('.'));
    for (int row : m_list.SelectedRows()) {
        m_list.SetItemText(row, CListCtrlEx::ColumnTarget, target);
        m_queue.CopyToTask(row, record, TaskQueue::CopyMode::ProfileFields);
    }
}

void SelectionPanels::OnOptionChanged(int field) {
    ConversionOptions record;
    m_general->GetOptions(record);
    m_advanced->GetOptions(record);
    for (int row : m_list.SelectedRows()) {
        m_queue.CopyToTask(row, record, TaskQueue::CopyMode::OneField, field);
    }
}

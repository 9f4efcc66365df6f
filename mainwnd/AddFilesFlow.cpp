#include "AddFilesFlow.h"
#include "OutputPaths.h"

#include "ConversionOptions.h"
#include "EngineCommandLine.h"
#include "EngineOutputParsing.h"
#include "FailureReason.h"
#include "LanguageManager.h"
#include "ListCtrlEx.h"
#include "ProbeBatch.h"
#include "ProductInfo.h"
#include "ProfileStore.h"
#include "TaskQueue.h"
#include "UserDialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

// Shown only for a batch that takes a while.
constexpr int kProgressDelayMs = 400;

} // namespace

AddFilesFlow::AddFilesFlow(QWidget& window, CListCtrlEx& list, QComboBox& profileList,
                           const ProfileStore& profiles, TaskQueue& queue)
    : m_window(window), m_list(list), m_profileList(profileList), m_profiles(profiles),
      m_queue(queue), m_probes(new ProbeBatch(QLatin1String(kEngineRelativePath), this)) {
    connect(m_probes, &ProbeBatch::FileProbed, this, &AddFilesFlow::OnFileProbed);
    connect(m_probes, &ProbeBatch::Finished, this,
            [this](const QStringList&, bool) { OnFinished(); });
}

bool AddFilesFlow::IsRunning() const {
    return m_probes->IsRunning();
}

void AddFilesFlow::Add(const QStringList& paths, bool selectFirst,
                       const std::vector<InputScan::Skipped>& skipped) {
    if (paths.isEmpty()) {
        TellRejected(skipped);
        return;
    }
    if (m_probes->IsRunning()) {
        m_waiting.push_back({paths, selectFirst, skipped});
        return;
    }
    Begin({paths, selectFirst, skipped});
}

void AddFilesFlow::Cancel() {
    m_waiting.clear();
    m_probes->Cancel();
}

void AddFilesFlow::Begin(Batch batch) {
    const QStringList& paths = batch.paths;
    // Every row of a batch gets the profile chosen when the batch began.
    m_profile = m_profileList.currentIndex() >= 0 ? m_profileList.currentText() : QString();
    m_selectFirst = batch.selectFirst;
    m_skipped = std::move(batch.skipped);
    if (!m_progress) {
        m_progress = new QProgressDialog(&m_window);
        m_progress->setWindowTitle(QString::fromUtf8(kProductTitle));
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        connect(m_progress, &QProgressDialog::canceled, m_probes, &ProbeBatch::Cancel);
    }
    m_progress->setMinimumDuration(kProgressDelayMs);
    m_progress->setRange(0, static_cast<int>(paths.size()));
    m_progress->setLabelText(QFileInfo(paths.front()).fileName());
    m_progress->setValue(0);
    m_probes->Start(paths);
}

void AddFilesFlow::OnFileProbed(int index, const QString& path, bool accepted,
                                const QString& durationText) {
    m_progress->setValue(index + 1);
    m_progress->setLabelText(QFileInfo(path).fileName());
    if (!accepted) {
        return;
    }
    const QFileInfo file(path);
    const QString name = file.completeBaseName();
    ConversionOptions record;
    m_profiles.FillOptions(m_profile, record);

    const int row = m_list.GetItemCount();
    m_list.InsertItem(row, name);
    m_list.SetItemText(row, CListCtrlEx::ColumnType, file.suffix().toUpper());
    m_list.SetItemText(row, CListCtrlEx::ColumnDuration, durationText);
    m_list.SetItemText(row, CListCtrlEx::ColumnStatus, StatusText(TaskStatus::None));
    m_list.SetItemText(row, CListCtrlEx::ColumnTarget,
                       record.Type.toUpper().remove(QLatin1Char('.')));
    m_list.AddFileIcon(path);

    int seconds = 0;
    ParseDurationText(durationText, seconds);
    record.Name = TaskNameFromFileName(name);
    record.Duration = seconds;
    record.StartTime = 0;
    record.Length = seconds;
    m_queue.AddTask(path, record, row);
}

void AddFilesFlow::TellRejected(const std::vector<InputScan::Skipped>& rejected) {
    if (rejected.empty() || !m_dialogs) {
        return;
    }
    QString text = GetLangString(QStringLiteral("strMsgAddFileFailed1"));
    for (const InputScan::Skipped& entry : rejected) {
        text += entry.path + QStringLiteral(" \u2013 ") + entry.reason + QLatin1String(",\r\n");
    }
    text += GetLangString(QStringLiteral("strMsgAddFileFailedWhy"));
    m_dialogs->Tell(&m_window, text);
}

void AddFilesFlow::OnFinished() {
    if (m_progress) {
        m_progress->reset();
        m_progress->hide();
    }
    std::vector<InputScan::Skipped> rejected = std::move(m_skipped);
    m_skipped.clear();
    for (const ProbeBatch::Rejection& entry : m_probes->Rejections()) {
        // The probe's words are shown only where no class of reason fits them.
        const FailureReason reason = ClassifyReasonText(entry.reason);
        rejected.push_back(
            {entry.path, reason == FailureReason::Other
                             ? entry.reason
                             : GetLangString(QLatin1String(FailureShortKey(reason)))});
    }
    TellRejected(rejected);
    const bool selectedFirst =
        m_selectFirst && m_list.GetItemCount() > 0 && m_list.SelectedRows().empty();
    if (selectedFirst) {
        m_list.topLevelItem(0)->setSelected(true);
    }
    emit BatchEnded(selectedFirst);
    if (!m_waiting.empty()) {
        Batch next = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        Begin(std::move(next));
    }
}

/*
 * Turns lists of paths into task rows, one batch at a time. Add either starts a batch or queues it
 * behind the one being probed. Begin fixes the batch's profile, resets the progress dialog and
 * hands the paths to the session's probe, whose two signals drive the rest. Each file's verdict
 * (OnFileProbed) moves the dialog on and, when accepted, adds a task. The batch's end (OnFinished)
 * merges the probe's refusals into the scan's skipped entries, names them in one message, may
 * select row 0, and then begins the next waiting batch. Only one batch's state is held, so Begin
 * is reached only when no probe is running.
 */
#include "mainwnd/AddFilesFlow.h"

#include "batch/BatchInputs.h"
#include "batch/BatchSession.h"
#include "controls/ListCtrlEx.h"
#include "mainwnd/UserDialogs.h"
#include "profiles/ProfileStore.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "tasks/ConversionOptions.h"
#include "tasks/FailureReason.h"
#include "tasks/OutputPaths.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

// Shown only for a batch that takes a while.
constexpr int kProgressDelayMs = 400;

} // namespace

AddFilesFlow::AddFilesFlow(QWidget& window, CListCtrlEx& list, QComboBox& profileList,
                           const ProfileStore& profiles, BatchSession& session)
    : m_window(window), m_list(list), m_profileList(profileList), m_profiles(profiles),
      m_session(session) {
    connect(&m_session, &BatchSession::InputJudged, this, &AddFilesFlow::OnFileProbed);
    // The flag that InputsJudged carries is ignored; only the refusals reach OnFinished.
    connect(&m_session, &BatchSession::InputsJudged, this,
            [this](const QList<ProbeBatch::Rejection>& refused, bool) { OnFinished(refused); });
}

bool AddFilesFlow::IsRunning() const {
    return m_session.IsProbing();
}

void AddFilesFlow::Add(const QStringList& paths, bool selectFirst,
                       const std::vector<InputScan::Skipped>& skipped) {
    // An empty list starts no batch and no dialog, but still reports what the scan skipped.
    if (paths.isEmpty()) {
        TellRejected(skipped);
        return;
    }
    // Queued in the order offered; OnFinished begins each one after the running batch ends.
    if (m_session.IsProbing()) {
        m_waiting.push_back({paths, selectFirst, skipped});
        return;
    }
    Begin({paths, selectFirst, skipped});
}

void AddFilesFlow::Cancel() {
    // The queue is emptied first, so that if ending the probe reaches OnFinished, no waiting batch
    // is started from there.
    m_waiting.clear();
    m_session.CancelProbes();
}

void AddFilesFlow::Begin(Batch batch) {
    const QStringList& paths = batch.paths;
    // Every row of a batch gets the profile chosen when the batch began.
    m_profile = m_profileList.currentIndex() >= 0 ? m_profileList.currentText() : QString();
    m_selectFirst = batch.selectFirst;
    m_skipped = std::move(batch.skipped);
    // The dialog is made once and reused for every batch. Auto-close and auto-reset are off, so
    // reaching the maximum neither hides nor resets it; OnFinished does both. Its cancel button
    // ends the session's probe.
    if (!m_progress) {
        m_progress = new QProgressDialog(&m_window);
        m_progress->setWindowTitle(QString::fromUtf8(kProductTitle));
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        connect(m_progress, &QProgressDialog::canceled, &m_session, &BatchSession::CancelProbes);
    }
    // Set again for each batch, so the dialog appears only when the batch lasts past the delay.
    // The range is the file count: with 5 paths it runs 0 to 5.
    m_progress->setMinimumDuration(kProgressDelayMs);
    m_progress->setRange(0, static_cast<int>(paths.size()));
    m_progress->setLabelText(QFileInfo(paths.front()).fileName());
    m_progress->setValue(0);
    m_session.Probe(paths);
}

void AddFilesFlow::OnFileProbed(int index, const QString& path, const ProbeVerdict& verdict) {
    // index counts from 0, so the value is the number of files judged: the fifth of five sets 5.
    m_progress->setValue(index + 1);
    m_progress->setLabelText(QFileInfo(path).fileName());
    if (!verdict.accepted) {
        return;
    }
    const QFileInfo file(path);
    const QString name = file.completeBaseName();
    ConversionOptions record;
    // Options start from the batch's profile; the session then fits them to this input's verdict.
    // The task name comes from completeBaseName, which drops only the last suffix: "a.b.flac"
    // gives "a.b".
    m_profiles.FillOptions(m_profile, record);

    m_session.AddTask(path,
                      BatchSession::OptionsForInput(record, verdict, TaskNameFromFileName(name)),
                      verdict.durationText);
}

void AddFilesFlow::TellRejected(const std::vector<InputScan::Skipped>& rejected) {
    if (rejected.empty() || !m_dialogs) {
        return;
    }
    m_dialogs->Tell(&m_window, RejectedInputsMessage(
                                   GetLangString(QStringLiteral("strMsgAddFileFailed1")), rejected,
                                   GetLangString(QStringLiteral("strMsgAddFileFailed2"))));
}

void AddFilesFlow::OnFinished(const QList<ProbeBatch::Rejection>& refused) {
    if (m_progress) {
        m_progress->reset();
        m_progress->hide();
    }
    // Moved out, then cleared, so the next batch starts with an empty list whatever the move left
    // behind.
    std::vector<InputScan::Skipped> rejected = std::move(m_skipped);
    m_skipped.clear();
    for (const ProbeBatch::Rejection& entry : refused) {
        // The probe's words are shown only where no class of reason fits them.
        rejected.push_back(
            {entry.path, entry.reason == FailureReason::Other
                             ? entry.detail
                             : GetLangString(QLatin1String(FailureShortKey(entry.reason)))});
    }
    TellRejected(rejected);
    // Row 0 is selected only when asked, when the session holds a task, and when no row is
    // selected, so a selection made during the batch is kept.
    const bool selectedFirst =
        m_selectFirst && m_session.TaskCount() > 0 && m_list.SelectedRows().empty();
    if (selectedFirst) {
        m_list.SelectRow(0);
    }
    emit BatchEnded(selectedFirst);
    // Waiting batches begin oldest first, after BatchEnded has been sent.
    if (!m_waiting.empty()) {
        Batch next = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        Begin(std::move(next));
    }
}

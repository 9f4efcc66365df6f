#pragma once

#include "batch/ProbeBatch.h"
#include "tasks/SupportedInputs.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class BatchSession;
class CListCtrlEx;
class ProfileStore;
class QComboBox;
class QProgressDialog;
class QWidget;
class UserDialogs;

// Adding files to the task list. A batch of files is probed in the background with a progress
// dialog for a batch that takes a while; each accepted file becomes a row and a task, in the
// order given, with the profile chosen when the batch began; the rejected ones are named in
// one message when the batch ends, each with its reason, together with the entries a folder
// scan skipped. Batches offered while one runs follow it in turn.
class AddFilesFlow : public QObject {
    Q_OBJECT
public:
    // Everything given belongs to the window, which outlives the flow.
    AddFilesFlow(QWidget& window, CListCtrlEx& list, QComboBox& profileList,
                 const ProfileStore& profiles, BatchSession& session);

    // Where the rejected-files message goes.
    void SetUserDialogs(UserDialogs* dialogs) { m_dialogs = dialogs; }
    bool IsRunning() const;

    // With selectFirst, row 0 is selected at the end of the batch when no row is.
    // skipped: what the scan that gave the paths could not take, named in the same message.
    void Add(const QStringList& paths, bool selectFirst,
             const std::vector<InputScan::Skipped>& skipped = {});
    // Ends the running batch at once and drops the batches waiting for it: nothing is added
    // afterwards.
    void Cancel();

signals:
    // A batch's rows are in and its message was shown; selectedFirst when the batch selected
    // row 0 because no row was selected. Sent before a waiting batch begins.
    void BatchEnded(bool selectedFirst);

private:
    struct Batch {
        QStringList paths;
        bool selectFirst = false;
        std::vector<InputScan::Skipped> skipped;
    };
    void Begin(Batch batch);
    void TellRejected(const std::vector<InputScan::Skipped>& rejected);
    void OnFileProbed(int index, const QString& path, const ProbeVerdict& verdict);
    void OnFinished(const QList<ProbeBatch::Rejection>& refused);

    QWidget& m_window;
    CListCtrlEx& m_list;
    QComboBox& m_profileList;
    const ProfileStore& m_profiles;
    BatchSession& m_session;
    UserDialogs* m_dialogs = nullptr;
    QProgressDialog* m_progress = nullptr;
    // The running batch's profile and whether it selects row 0 at its end.
    QString m_profile;
    bool m_selectFirst = false;
    std::vector<InputScan::Skipped> m_skipped;
    std::vector<Batch> m_waiting;
};

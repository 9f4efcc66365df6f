#pragma once

#include "batch/BatchSession.h"
#include "batch/TaskListModel.h"
#include "controls/ListCtrlEx.h"
#include "mainwnd/AddFilesFlow.h"
#include "mainwnd/HelpMenu.h"
#include "mainwnd/SingleInstance.h"
#include "profiles/ProfileStore.h"

#include <QDialog>
#include <QPointer>
#include <array>
#include <map>
#include <memory>

class BatchDisplay;
class BatchStrip;
class CAdvanceOptionDialog;
class CGeneralOptionDialog;
class CPanelCtrl;
class DBusFileBrowser;
class MessageBoxDialogs;
class QComboBox;
class QLineEdit;
class SelectionPanels;
class UserDialogs;

// The main window: tool row, task list, option panels and the output area, painted over one
// off-screen picture; the Help menu with the Language submenu; the "Convert To" list that
// chooses the profile of new and selected tasks.
class CConverterDlg : public QDialog {
    Q_OBJECT
public:
    // `instance` (may be null) learns of the window once it is set up, so that a later copy
    // can raise it.
    explicit CConverterDlg(SingleInstance* instance = nullptr, QWidget* parent = nullptr);
    ~CConverterDlg() override;

    // Everything that happens before the user can act: icon, instance mark, settings folder,
    // language, display scale, controls and window shape.
    bool OnInitDialog();

    // The control with the numeric identifier of the main form; null for an unknown one.
    QWidget* Control(int id) const;
    template <typename T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

    CGeneralOptionDialog* GeneralPanel() const { return m_pGeneral; }
    CAdvanceOptionDialog* AdvancedPanel() const { return m_pAdvanced; }
    CPanelCtrl* PanelContainer() const { return m_pPanels; }
    CListCtrlEx* TaskList() const { return m_pList; }
    QComboBox* ProfileList() const { return m_pProfiles; }
    TaskQueue& Queue() { return m_session.Queue(); }
    BatchSession& Session() { return m_session; }
    // What the task list shows: one row a task of the session.
    TaskListModel& Rows() { return m_rows; }
    const ProfileStore& Profiles() const { return m_profiles; }

    // The ten tooltip keys with the identifiers of their controls.
    static const std::vector<std::pair<int, const char*>>& TooltipKeys();
    // The width of each TaskListModel::Column, in column order.
    static const std::array<int, TaskListModel::ColumnCount>& ColumnWidths();

    // The texts of the window in the current language again: dialog texts, tooltips, column
    // headings, title.
    void ReapplyLanguage();
    // Runs a command of the Help menu: language switch, Help, Home Page, About.
    void OnMenuCommand(int commandId);

    // Where the window's questions and choices go; null restores the message boxes.
    void SetUserDialogs(UserDialogs* dialogs);
    ProbeBatch& Probes() { return m_session.Probes(); }
    // Whether files handed to AddFilesToList are still being probed.
    bool IsAddingFiles() const { return m_addFiles->IsRunning(); }

    // The task list's commands.
    void OnAddFiles();
    // Probes the files in the background and appends a row for each accepted one, in the
    // given order (see AddFilesFlow). With selectFirst, row 0 is selected at the end when
    // nothing is, and the panels then show it; a selection made before stays in the panels
    // untouched.
    void AddFilesToList(const QStringList& paths, bool selectFirst);
    // What a drop brings: folders searched with their subfolders, then added as above; what
    // the search skipped is named in the batch's message.
    void AddDroppedPaths(const QStringList& paths);
    void SyncPanelsToSelection();
    void OnRemove();
    void OnRemoveSelected();
    void OnRemoveAll();

    // The conversion commands and what the window learns from the panels and the workers.
    void OnStart();
    void OnStop();
    void OnConvertAll();
    void OnOptionChanged(int field);
    void UpdateControlStates();
    // Starts the failed rows of the batch that ended again, each with its own options.
    void OnRetryFailed();
    BatchStrip* BatchStripWidget() const { return m_pBatchStrip; }

    // The output folder row.
    void OnBrowse();
    void OnOpenFolder();
    void OnOpenFolderCheck();
    void OnOverwriteCheck();

    static constexpr int kCmdRemoveAll = 32793;
    static constexpr int kCmdRemoveSelected = 32794;

public slots:
    // Closing: hidden at once, every conversion stopped, then the window ends.
    void reject() override;

protected:
    // A close by the user while conversions run asks first; reject() alone (a stop signal)
    // does not.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetupControls();
    void SetupShortcuts();
    void ShapeWindow();
    void SelectAllRows();
    void ShowInvalidFolder(const QString& folder);
    void OnFilesAdded(bool selectedFirst);

    // Guarded: the window may outlive the instance object that raised it.
    QPointer<SingleInstance> m_pInstance;
    HelpMenu m_helpMenu;
    SelectionPanels* m_selection = nullptr;
    std::map<int, QWidget*> m_mapControls;
    CPanelCtrl* m_pPanels = nullptr;
    CGeneralOptionDialog* m_pGeneral = nullptr;
    CAdvanceOptionDialog* m_pAdvanced = nullptr;
    CListCtrlEx* m_pList = nullptr;
    QComboBox* m_pProfiles = nullptr;
    QLineEdit* m_pOutputFolder = nullptr;
    QColor m_clrBackground = Qt::white;
    bool m_bClosing = false;
    ProfileStore m_profiles;
    BatchSession m_session;
    // Declared after the session it shows, so that it goes first.
    TaskListModel m_rows{m_session};
    std::unique_ptr<MessageBoxDialogs> m_pMessageBoxes;
    UserDialogs* m_pDialogs = nullptr;
    DBusFileBrowser* m_pFileBrowser = nullptr;
    // Declared after the session and the profiles it adds to, so that it goes first.
    std::unique_ptr<AddFilesFlow> m_addFiles;
    QString m_strAddFolder;
    BatchStrip* m_pBatchStrip = nullptr;
    BatchDisplay* m_batchDisplay = nullptr;
};

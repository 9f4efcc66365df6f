/*
 * The main window's behaviour, built from the numbered form of the main dialog and driven through
 * one BatchSession. The constructor makes the controls, the task list model, the add-files flow,
 * the selection panels and the batch strip. OnInitDialog must then run before the window is used,
 * because SetupControls creates the option panels that later handlers and the help menu's callback
 * reach. Buttons, shortcuts, drops and the selection model all lead to handlers that act on the
 * session, the rows and m_pDialogs, and then call UpdateControlStates. Closing goes through
 * closeEvent, which may ask first, and then reject(), which stops everything once. Painting draws
 * one off-screen picture, and the transparent controls copy their backgrounds from it.
 */
#include "mainwnd/CConverterDlg.h"

#include "controls/ListCtrlEx.h"
#include "controls/MemDC.h"
#include "controls/SkinButton.h"
#include "controls/TitleButton.h"
#include "controls/TransCheck.h"
#include "controls/TransStatic.h"
#include "mainwnd/BatchDisplay.h"
#include "mainwnd/BatchStrip.h"
#include "mainwnd/DBusFileBrowser.h"
#include "mainwnd/MainBackground.h"
#include "mainwnd/MessageBoxDialogs.h"
#include "mainwnd/OpenFileFilters.h"
#include "mainwnd/SelectionPanels.h"
#include "mainwnd/SingleInstance.h"
#include "mainwnd/WindowShortcuts.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "panels/CPanelCtrl.h"
#include "panels/DialogEndKeys.h"
#include "panels/FormBuilder.h"
#include "panels/OptionChangedEvent.h"
#include "res/ControlIds.h"
#include "res/IconResources.h"
#include "res/ProductInfo.h"
#include "settings/AppDataDirSetup.h"
#include "settings/DialogLocalizer.h"
#include "settings/DisplayScale.h"
#include "settings/LanguageManager.h"
#include "settings/LayoutFile.h"
#include "settings/MenuLocalizer.h"
#include "settings/PopupMenu.h"
#include "settings/SettingsFile.h"
#include "tasks/ConversionOptions.h"
#include "tasks/OutputPaths.h"
#include "tasks/SupportedInputs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace {

// How one skinned button is dressed. nPreset goes to SetSkinStyle, and nSize and nHoverSize are
// the pixel sizes of the normal and hovered icon. Because 0 means "the preset's colour", pure
// black can never be chosen as a text colour here.
struct SkinSetup {
    int nId;
    int nPreset;
    int nIcon; // 0: none
    int nSize;
    int nHoverSize;
    COLORREF clrText; // 0: the preset's
};

// Read by SetupControls in this order. For example, Convert All gets preset 2, a 37 px icon that
// grows to 40 px under the mouse, and white text. Clear All gets only preset 3.
constexpr SkinSetup kSkinButtons[] = {
    {Ids::kAddFiles, 0, Ids::kIconAddFiles, 32, 33, 0},
    {Ids::kStart, 0, Ids::kIconStart, 32, 33, 0},
    {Ids::kStop, 0, Ids::kIconStop, 32, 33, 0},
    {Ids::kRemove, 0, Ids::kIconRemove, 32, 33, 0},
    {Ids::kHelpButton, 1, 0, 0, 0, RGB(0, 0, 255)},
    {Ids::kConvertAll, 2, Ids::kIconConvertAll, 37, 40, RGB(255, 255, 255)},
    {Ids::kClearAll, 3, 0, 0, 0, 0},
    {Ids::kBrowse, 4, 0, 0, 0, 0},
    {Ids::kOpenFolder, 4, 0, 0, 0, 0},
};

// The transparent controls, in the order they take their background from the window.
constexpr int kCaptureOrder[] = {
    Ids::kMinimizeButton, Ids::kCloseButton,  Ids::kHelpButton,  Ids::kAddFiles,
    Ids::kStart,          Ids::kStop,         Ids::kRemove,      Ids::kConvertAll,
    Ids::kClearAll,       Ids::kBrowse,       Ids::kOpenFolder,  Ids::kConvertToLabel,
    Ids::kOutputToLabel,  Ids::kOptionsLabel, Ids::kTitleStatic, Ids::kNoticeStatic,
};

// The product title decoded from UTF-8, shared by the caption, the title label, the notice line
// and the batch display.
QString Title() {
    return QString::fromUtf8(kProductTitle);
}

} // namespace

// Built once on first call and shared by SetupControls and ReapplyLanguage, so that both always
// set the same ten tooltips.
const std::vector<std::pair<int, const char*>>& CConverterDlg::TooltipKeys() {
    static const std::vector<std::pair<int, const char*>> keys = {
        {Ids::kAddFiles, "strTipAddFile"},        {Ids::kStart, "strTipConvertTask"},
        {Ids::kStop, "strTipStopTask"},           {Ids::kRemove, "strTipRemoveTask"},
        {Ids::kClearAll, "strTipClearAll"},       {Ids::kConvertAll, "strTipConvertAll"},
        {Ids::kMinimizeButton, "strTipMinimize"}, {Ids::kCloseButton, "strTipClose"},
        {Ids::kBrowse, "strTipBrowse"},           {Ids::kOpenFolder, "strTipOpen"},
    };
    return keys;
}

// One width per column, in pixels: 188 for the first column, 70 for each of the next three, and
// 122 for the last.
const std::array<int, TaskListModel::ColumnCount>& CConverterDlg::ColumnWidths() {
    static const std::array<int, TaskListModel::ColumnCount> widths = {188, 70, 70, 70, 122};
    return widths;
}

// The help menu's callback re-texts the window and both option panels and then repaints. Those
// panels exist only once SetupControls has run.
CConverterDlg::CConverterDlg(SingleInstance* instance, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_pInstance(instance), m_helpMenu(*this, [this] {
          ReapplyLanguage();
          m_pGeneral->Localize();
          m_pAdvanced->Localize();
          update();
      }) {
    setFont(DialogFont());
    const DialogForm* form = FindDialogForm(Ids::kMainDialog);
    // The form's size is given in dialog units and converted to pixels with the dialog font set on
    // the line before; the window cannot be resized.
    setFixedSize(DluToPixels(form->sizeDlu));
    // Only the task list is made as a CListCtrlEx; for every other kind of control the callback
    // returns null.
    m_mapControls = BuildDialogForm(*form, this, [](const DialogControl& control, QWidget* p) {
        return control.kind == ControlKind::TaskList ? new CListCtrlEx(p) : nullptr;
    });
    // ControlAs uses qobject_cast, so each of these pointers is null if the form has no such
    // control or it has another type.
    m_pPanels = ControlAs<CPanelCtrl>(Ids::kPanelContainer);
    m_pList = ControlAs<CListCtrlEx>(Ids::kTaskList);
    m_pProfiles = ControlAs<QComboBox>(Ids::kProfileCombo);
    m_pOutputFolder = ControlAs<QLineEdit>(Ids::kOutputFolder);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setModel(&m_rows);
    // The window paints everything under its controls itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_profiles.LoadBuiltinProfiles();
    m_pMessageBoxes = std::make_unique<MessageBoxDialogs>();
    // m_pDialogs starts at the owned message boxes. SetUserDialogs may point it elsewhere, but
    // m_pMessageBoxes keeps ownership either way.
    m_pDialogs = m_pMessageBoxes.get();
    m_pFileBrowser =
        new DBusFileBrowser(this, [this](const QUrl& folder) { m_pDialogs->OpenFolder(folder); });
    // The queue reaches the file browser through this pointer; the browser opens folders through
    // m_pDialogs, whichever dialogs are current at the time.
    m_session.Queue().SetFileBrowser(m_pFileBrowser);
    m_addFiles =
        std::make_unique<AddFilesFlow>(*this, *m_pList, *m_pProfiles, m_profiles, m_session);
    m_addFiles->SetUserDialogs(m_pDialogs);
    m_selection = new SelectionPanels(*m_pList, *m_pProfiles, m_profiles, m_session, this);
    // Each batch of probed files that ends comes back through OnFilesAdded.
    connect(m_addFiles.get(), &AddFilesFlow::BatchEnded, this, &CConverterDlg::OnFilesAdded);
    setAcceptDrops(true);

    // The strip between the task list and "Convert To", inside the bottom frame.
    m_pBatchStrip = new BatchStrip(this);
    // The strip's rectangle is given in dialog units, like the form, so it scales with the form.
    m_pBatchStrip->setGeometry(DluToPixels(QRect(8, 211, 352, 13)));
    connect(m_pBatchStrip, &BatchStrip::RetryFailed, this, &CConverterDlg::OnRetryFailed);
    m_batchDisplay = new BatchDisplay(*this, *m_pBatchStrip, m_session, Title());
    // Every change of the batch redraws the strip and re-evaluates which buttons may act.
    connect(&m_session, &BatchSession::BatchChanged, this, [this] {
        m_batchDisplay->Show();
        UpdateControlStates();
    });
}

void CConverterDlg::SetUserDialogs(UserDialogs* dialogs) {
    // The add-files flow is told too, so that both always put their questions through the same
    // object.
    m_pDialogs = dialogs ? dialogs : m_pMessageBoxes.get();
    m_addFiles->SetUserDialogs(m_pDialogs);
}

// These steps also run in reject(); here they cover a window that is destroyed without having gone
// through it.
CConverterDlg::~CConverterDlg() {
    if (m_pInstance) {
        m_pInstance->UnmarkInstanceWindow();
    }
    // No engine may outlive the window, however it ends.
    m_addFiles->Cancel();
    m_session.Shutdown();
}

QWidget* CConverterDlg::Control(int id) const {
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

// Always returns true. The instance is marked first, so that a later copy can raise the window
// while its controls are still being set up.
bool CConverterDlg::OnInitDialog() {
    setWindowIcon(IconResources::Icon(Ids::kIconProgram));
    if (m_pInstance) {
        m_pInstance->MarkInstanceWindow(this);
    }
    InitAppDataDir();
    EnumLanguages();
    InitDisplayScale(this);
    SetupControls();
    ShapeWindow();
    return true;
}

void CConverterDlg::SetupControls() {
    LocalizeDialog(this, QStringLiteral("DIALOG_MAIN"));
    // Kept for paintEvent, which fills the window with it.
    m_clrBackground = palette().color(QPalette::Active, QPalette::Base);

    m_pGeneral = new CGeneralOptionDialog(m_pPanels);
    m_pAdvanced = new CAdvanceOptionDialog(m_pPanels);
    m_pPanels->AddPanel(m_pGeneral);
    m_pPanels->AddPanel(m_pAdvanced);
    m_pPanels->ShowPanel(m_pGeneral);

    ControlAs<CTitleButton>(Ids::kMinimizeButton)->m_nType = CTitleButton::kMinimize;
    ControlAs<CTitleButton>(Ids::kCloseButton)->m_nType = CTitleButton::kClose;
    connect(ControlAs<CTitleButton>(Ids::kMinimizeButton), &QAbstractButton::clicked, this,
            &QWidget::showMinimized);
    connect(ControlAs<CTitleButton>(Ids::kCloseButton), &QAbstractButton::clicked, this,
            &QWidget::close);
    // A zero nIcon leaves the button without icons, and a zero clrText keeps the preset's colour.
    // Icons are rendered at the window's device pixel ratio.
    for (const SkinSetup& setup : kSkinButtons) {
        auto* button = ControlAs<CSkinButton>(setup.nId);
        button->SetSkinStyle(setup.nPreset);
        if (setup.nIcon) {
            button->SetIcons(
                IconResources::Pixmap(setup.nIcon, setup.nSize, devicePixelRatio()), setup.nSize,
                IconResources::Pixmap(setup.nIcon, setup.nHoverSize, devicePixelRatio()),
                setup.nHoverSize);
        }
        if (setup.clrText) {
            button->m_clrText = setup.clrText;
        }
    }
    connect(ControlAs<CSkinButton>(Ids::kHelpButton), &QAbstractButton::clicked, this,
            [this] { m_helpMenu.ExecUnder(*Control(Ids::kHelpButton)); });
    // Each button's clicked signal goes straight to its handler.
    const std::pair<int, void (CConverterDlg::*)()> commands[] = {
        {Ids::kAddFiles, &CConverterDlg::OnAddFiles},
        {Ids::kRemove, &CConverterDlg::OnRemove},
        {Ids::kClearAll, &CConverterDlg::OnRemoveAll},
        {Ids::kStart, &CConverterDlg::OnStart},
        {Ids::kStop, &CConverterDlg::OnStop},
        {Ids::kConvertAll, &CConverterDlg::OnConvertAll},
        {Ids::kBrowse, &CConverterDlg::OnBrowse},
        {Ids::kOpenFolder, &CConverterDlg::OnOpenFolder},
        {Ids::kOpenFolderCheck, &CConverterDlg::OnOpenFolderCheck},
        {Ids::kOverwriteCheck, &CConverterDlg::OnOverwriteCheck},
    };
    for (const auto& [id, handler] : commands) {
        connect(qobject_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                handler);
    }
    m_selection->SetPanels(m_pGeneral, m_pAdvanced, [this] { UpdateControlStates(); });
    // Every selection change goes to SelectionPanels::ScheduleSync. The panels are synced through
    // m_selection, not from this handler.
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, m_selection,
            &SelectionPanels::ScheduleSync);

    for (const auto& [id, key] : TooltipKeys()) {
        Control(id)->setToolTip(GetLangString(QLatin1String(key)));
    }

    m_pList->InitList();
    // Applied after InitList, in TaskListModel column order.
    for (int column = 0; column < TaskListModel::ColumnCount; ++column) {
        m_pList->setColumnWidth(column, ColumnWidths()[static_cast<size_t>(column)]);
    }

    ControlAs<CTransStatic>(Ids::kTitleStatic)->setText(Title());
    setWindowTitle(Title());
    // The notice line is the title followed by the version line and the notice line.
    ControlAs<CTransStatic>(Ids::kNoticeStatic)
        ->setText(Title() + QLatin1String(ProductInfo::kVersionLine) +
                  QLatin1String(ProductInfo::kNoticeLine));

    // The saved folder and check states go both into the controls and into the queue, so the queue
    // agrees with what is shown before any start.
    m_pOutputFolder->setText(GetLastFolder());
    m_session.Queue().SetOutputFolder(m_pOutputFolder->text());
    const bool openFolder = GetOpenFolder();
    const bool overwrite = GetOverwriteExist();
    ControlAs<CTransCheck>(Ids::kOpenFolderCheck)->m_nCheck = openFolder ? 1 : 0;
    ControlAs<CTransCheck>(Ids::kOverwriteCheck)->m_nCheck = overwrite ? 1 : 0;
    m_session.Queue().SetOpenFolderWhenDone(openFolder);
    m_session.Queue().SetOverwriteExisting(overwrite);

    m_selection->FillProfileList();
    connect(m_pProfiles, &QComboBox::activated, m_selection, &SelectionPanels::OnProfileChanged);

    SetupShortcuts();

    // Layouts are restored last, each form under its own name, once every control exists.
    RestoreLayout(this, QStringLiteral("DIALOG_MAIN"));
    RestoreLayout(m_pGeneral, QStringLiteral("PANEL_GENERAL"));
    RestoreLayout(m_pAdvanced, QStringLiteral("PANEL_ADVANCE"));

    // The frame is centred on the screen's available area; without a screen the window stays where
    // it is.
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Ctrl+Return and Ctrl+Enter (the keypad key) both convert all, because they are distinct key
// codes.
void CConverterDlg::SetupShortcuts() {
    WindowShortcuts::Install(
        *this,
        {{QKeySequence::Open, Control(Ids::kAddFiles), [this] { OnAddFiles(); }},
         {QKeySequence::Delete, Control(Ids::kRemove), [this] { OnRemoveSelected(); }},
         {QKeySequence::SelectAll, nullptr, [this] { SelectAllRows(); }},
         // Desktops that leave Quit without a key (the Windows scheme) still get the Linux one.
         {QKeySequence::keyBindings(QKeySequence::Quit)
              .value(0, QKeySequence(Qt::CTRL | Qt::Key_Q)),
          nullptr, [this] { close(); }},
         {QKeySequence::HelpContents, nullptr, [this] { m_helpMenu.Run(Ids::kCmdHelp); }},
         {QKeySequence(Qt::CTRL | Qt::Key_Return), Control(Ids::kConvertAll),
          [this] { OnConvertAll(); }},
         {QKeySequence(Qt::CTRL | Qt::Key_Enter), Control(Ids::kConvertAll),
          [this] { OnConvertAll(); }}});
}

void CConverterDlg::ShapeWindow() {
    // The window manager draws the caption and its corners; the window adds its minimise
    // box to the close box and system menu of the form.
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowTitle(Title());
}

void CConverterDlg::SelectAllRows() {
    m_pList->selectAll();
}

void CConverterDlg::OnMenuCommand(int commandId) {
    m_helpMenu.Run(commandId);
}

void CConverterDlg::SyncPanelsToSelection() {
    m_selection->Sync();
}

// Repeats the texts SetupControls set. m_rows.LanguageChanged covers the column headings.
void CConverterDlg::ReapplyLanguage() {
    LocalizeDialog(this, QStringLiteral("DIALOG_MAIN"));
    for (const auto& [id, key] : TooltipKeys()) {
        Control(id)->setToolTip(GetLangString(QLatin1String(key)));
    }
    m_rows.LanguageChanged();
    ControlAs<CTransStatic>(Ids::kTitleStatic)->setText(Title());
    setWindowTitle(Title());
}

// m_bClosing makes a second call return at once and also stops closeEvent from asking. The window
// is hidden before anything slow runs, probing is cancelled before the session shuts down, and the
// layout fonts are freed before QDialog::reject ends the dialog.
void CConverterDlg::reject() {
    if (m_bClosing) {
        return;
    }
    m_bClosing = true;
    // A later copy must not bring back a window that is going away.
    if (m_pInstance) {
        m_pInstance->UnmarkInstanceWindow();
    }
    hide();
    // Files still being probed, or waiting to be, are not wanted any more.
    m_addFiles->Cancel();
    m_session.Shutdown();
    FreeLayoutFonts();
    QDialog::reject();
}

// The question comes only for a visible window, not yet closing, with at least one busy task. For
// example, with busy = 1 it uses strMsgStopOneAndQuit; with busy = 3 it uses strMsgStopAndQuit
// with 3 filled in. A refusal ignores the event and the window stays. Otherwise
// QDialog::closeEvent goes on to reject().
void CConverterDlg::closeEvent(QCloseEvent* event) {
    const int busy = m_session.BusyCount();
    if (!m_bClosing && busy > 0 && isVisible()) {
        const QString text = busy == 1
                                 ? GetLangString(QStringLiteral("strMsgStopOneAndQuit"))
                                 : GetLangString(QStringLiteral("strMsgStopAndQuit")).arg(busy);
        if (!m_pDialogs->Confirm(this, text, GetLangString(QStringLiteral("strStopAndQuit")),
                                 GetLangString(QStringLiteral("strCancel")))) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

// If the off-screen picture cannot be made, nothing is painted at all.
void CConverterDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memDC(painter, rect());
    if (memDC.IsNull()) {
        return;
    }
    DrawMainBackground(memDC.GetDC(), rect(), m_clrBackground,
                       Control(Ids::kBottomFrame)->geometry(),
                       Control(Ids::kConvertAll)->geometry());
    // Only controls that are a CBackgroundCapture take part; the others fall out at the
    // dynamic_cast. The two check boxes are captured after the list.
    for (int id : kCaptureOrder) {
        if (auto* capture = dynamic_cast<CBackgroundCapture*>(Control(id))) {
            capture->CaptureBackground(&memDC);
        }
    }
    ControlAs<CTransStatic>(Ids::kTitleStatic)->SetTextStyle(CTransStatic::kTextBold);
    for (int id : {Ids::kOpenFolderCheck, Ids::kOverwriteCheck}) {
        ControlAs<CTransCheck>(id)->CaptureBackground(&memDC);
    }
    // The whole picture reaches the window in one copy.
    memDC.BitBlt(painter);
}

// A key that SwallowDialogEndKey takes stops here and never reaches QDialog's own handling.
void CConverterDlg::keyPressEvent(QKeyEvent* event) {
    if (!SwallowDialogEndKey(event)) {
        QDialog::keyPressEvent(event);
    }
}

// A left press that no child control takes asks the window system to move the window. If
// startSystemMove is refused, the press goes to QDialog as usual.
void CConverterDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        update();
        return;
    }
    QDialog::mousePressEvent(event);
}

// The panels' option changes arrive as this custom event; it is consumed here and its field passed
// on.
bool CConverterDlg::event(QEvent* event) {
    if (event->type() == OptionChangedEvent::kType) {
        OnOptionChanged(static_cast<OptionChangedEvent*>(event)->Field());
        return true;
    }
    return QDialog::event(event);
}

// The drag is accepted if at least one URL is a local file; a drag of only remote URLs is refused.
void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->acceptProposedAction();
    }
}

// Non-local URLs are dropped silently. If none are left, the drop is not accepted.
void CConverterDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(url.toLocalFile());
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    AddDroppedPaths(paths);
}

// Unlike OnAddFiles, a drop never selects the first row. The paths the scan skipped travel with
// the files so that the batch message can name them.
void CConverterDlg::AddDroppedPaths(const QStringList& paths) {
    // A dropped folder gives its files as on the command line.
    const InputScan scan = ScanInputs(paths, true);
    m_addFiles->Add(scan.files, false, scan.skipped);
    UpdateControlStates();
}

// Cancelling the dialog gives an empty list and changes nothing.
void CConverterDlg::OnAddFiles() {
    // The program folder is current, which is no place to look for music: the dialog
    // opens where files were last taken from, or in the home folder.
    const QStringList paths = m_pDialogs->ChooseFiles(
        this, OpenFileFilters(), m_strAddFolder.isEmpty() ? QDir::homePath() : m_strAddFolder);
    if (paths.isEmpty()) {
        return;
    }
    // The next Add Files dialog opens in the folder of the first chosen file.
    m_strAddFolder = QFileInfo(paths.front()).absolutePath();
    AddFilesToList(paths, true);
    UpdateControlStates();
}

void CConverterDlg::AddFilesToList(const QStringList& paths, bool selectFirst) {
    m_addFiles->Add(paths, selectFirst);
}

void CConverterDlg::OnFilesAdded(bool selectedFirst) {
    // Rows that were already selected keep the panels as the user left them.
    if (selectedFirst) {
        SyncPanelsToSelection();
    }
    UpdateControlStates();
}

void CConverterDlg::OnRemove() {
    // Any other result, such as the menu dismissed, does nothing.
    const int command = ExecButtonMenu(LoadRemoveMenu(), *Control(Ids::kRemove));
    if (command == kCmdRemoveSelected) {
        OnRemoveSelected();
    } else if (command == kCmdRemoveAll) {
        OnRemoveAll();
    }
}

void CConverterDlg::OnRemoveSelected() {
    // RemoveIdleRows gives back how many selected rows stayed because they were busy; for example,
    // 2 kept rows put 2 into strMsgRemoveBusy.
    const int kept = m_rows.RemoveIdleRows(m_pList->SelectedRows());
    UpdateControlStates();
    if (kept > 0) {
        m_pDialogs->Tell(this, GetLangString(QStringLiteral("strMsgRemoveBusy")).arg(kept));
    }
}

void CConverterDlg::OnRemoveAll() {
    // An empty list gives no question.
    if (m_rows.rowCount() == 0) {
        return;
    }
    if (!m_pDialogs->Ask(this, GetLangString(QStringLiteral("strMsgRemoveAll")), true)) {
        return;
    }
    m_rows.RemoveAll();
}

void CConverterDlg::ShowInvalidFolder(const QString& folder) {
    // The folder is placed between the two halves of the message.
    m_pDialogs->Tell(this, GetLangString(QStringLiteral("strMsgInvalidFolder1")) + folder +
                               GetLangString(QStringLiteral("strMsgInvalidFolder2")));
}

// Nothing happens with an empty list. Otherwise the checks run in order: the name box, then the
// output folder, then the selection, then the reconvert question.
void CConverterDlg::OnStart() {
    if (m_rows.rowCount() == 0) {
        return;
    }
    // The selected task still holds its earlier name; starting would silently use it.
    if (m_pGeneral->HasInvalidName() && !m_pList->SelectedRows().empty()) {
        m_pDialogs->Tell(this, GetLangString(QStringLiteral("strMsgInvalidFileName")));
        m_pGeneral->NameBox()->setFocus();
        return;
    }
    QString folder = m_pOutputFolder->text();
    // The checked folder, as the queue holds it, is what SetLastFolder saves.
    if (!m_session.UseOutputFolder(folder)) {
        ShowInvalidFolder(folder);
        return;
    }
    SetLastFolder(m_session.Queue().OutputFolder());

    std::vector<int> rows = m_pList->SelectedRows();
    // With no selection, a yes to the question selects every row and syncs the panels to them; a
    // no starts nothing.
    if (rows.empty()) {
        if (!m_pDialogs->Ask(this, GetLangString(QStringLiteral("strMsgConvertAll")), true)) {
            return;
        }
        SelectAllRows();
        SyncPanelsToSelection();
        rows = m_pList->SelectedRows();
    }
    // The reconvert question is asked only when some row would repeat. A no still starts, just
    // with reconvert false.
    const bool reconvert =
        m_session.AnyWouldRepeat(rows) &&
        m_pDialogs->Ask(this, GetLangString(QStringLiteral("strMsgReconvert")), false);
    m_session.Start(rows, reconvert);
}

// Does nothing while a batch runs. It uses the queue's folder, not what the text box now holds.
void CConverterDlg::OnRetryFailed() {
    if (m_session.BatchRunning()) {
        return;
    }
    // The folder may have gone with the failure; it is made again as Start would.
    const QString folder = m_session.Queue().OutputFolder();
    if (!m_session.UseOutputFolder(folder)) {
        ShowInvalidFolder(folder);
        return;
    }
    m_rows.RetryFailed();
}

void CConverterDlg::OnStop() {
    // The selected rows are passed on as they are, even when none are selected.
    m_session.Stop(m_pList->SelectedRows());
}

// Because every row is selected first, OnStart finds a selection and skips its "convert all?"
// question; an empty list still returns there.
void CConverterDlg::OnConvertAll() {
    SelectAllRows();
    SyncPanelsToSelection();
    OnStart();
}

void CConverterDlg::OnOptionChanged(int field) {
    m_selection->OnOptionChanged(field);
}

// Enabled means no selected row is busy. For example, with a running row selected, the profile
// list, Add Files, Start and Convert All are greyed and Stop is enabled. With only idle rows
// selected, Stop is greyed.
void CConverterDlg::UpdateControlStates() {
    const std::vector<int> rows = m_pList->SelectedRows();
    const bool enable = !m_session.AnyBusy(rows);
    m_pAdvanced->EnableControls(static_cast<int>(rows.size()), enable);
    m_pGeneral->EnableControls(static_cast<int>(rows.size()), enable);
    for (int id : {Ids::kProfileCombo, Ids::kAddFiles, Ids::kStart, Ids::kConvertAll}) {
        Control(id)->setEnabled(enable);
    }
    // Remove takes the rows that are not busy and says why the others stay, so it can always
    // act. Stop can act only on a selected row that runs or waits; an empty list keeps the
    // window's first look, in which nothing is greyed.
    Control(Ids::kStop)->setEnabled(!enable || m_rows.rowCount() == 0);
}

// A cancelled dialog gives an empty URL and leaves the box as it was.
void CConverterDlg::OnBrowse() {
    const QUrl chosen = m_pDialogs->ChooseFolder(
        this, GetLangString(QStringLiteral("strSelectFolder")), m_pOutputFolder->text());
    if (chosen.isEmpty()) {
        return;
    }
    const QString path = chosen.isLocalFile() ? chosen.toLocalFile() : QString();
    // A choice that is no folder on disk is kept visibly wrong, for Start to refuse.
    m_pOutputFolder->setText(path.isEmpty() ? GetLangString(QStringLiteral("strInvalidFolderMark"))
                                            : path);
}

// The box's text is checked as it stands; a failure shows the same message as Start.
void CConverterDlg::OnOpenFolder() {
    const QString folder = m_pOutputFolder->text();
    if (!ValidateOutputFolder(folder)) {
        ShowInvalidFolder(folder);
        return;
    }
    m_pDialogs->OpenFolder(QUrl::fromLocalFile(folder));
}

// Reads the state the check control holds when it reports the click, then saves it and passes it
// to the queue.
void CConverterDlg::OnOpenFolderCheck() {
    const bool on = ControlAs<CTransCheck>(Ids::kOpenFolderCheck)->m_nCheck != 0;
    SetOpenFolder(on);
    m_session.Queue().SetOpenFolderWhenDone(on);
}

// As for the open-folder check: saved, then handed to the queue for later starts.
void CConverterDlg::OnOverwriteCheck() {
    const bool on = ControlAs<CTransCheck>(Ids::kOverwriteCheck)->m_nCheck != 0;
    SetOverwriteExist(on);
    m_session.Queue().SetOverwriteExisting(on);
}

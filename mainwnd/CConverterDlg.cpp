#include "CConverterDlg.h"

#include "AppDataDirSetup.h"
#include "CAdvanceOptionDialog.h"
#include "CGeneralOptionDialog.h"
#include "CMyAboutDlg.h"
#include "CPanelCtrl.h"
#include "ControlIds.h"
#include "ConversionOptions.h"
#include "DialogLocalizer.h"
#include "DisplayScale.h"
#include "FormBuilder.h"
#include "IconResources.h"
#include "LanguageManager.h"
#include "LayoutFile.h"
#include "ListCtrlEx.h"
#include "MainBackground.h"
#include "MemDC.h"
#include "MenuLocalizer.h"
#include "PopupMenu.h"
#include "ProductInfo.h"
#include "SettingsFile.h"
#include "SingleInstance.h"
#include "SkinButton.h"
#include "TitleButton.h"
#include "TransCheck.h"
#include "TransStatic.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

namespace {

struct SkinSetup {
    int nId;
    int nPreset;
    int nIcon; // 0: none
    int nSize;
    int nHoverSize;
    COLORREF clrText; // 0: the preset's
};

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

QString Title() {
    return QString::fromUtf8(kProductTitle);
}

} // namespace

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

const std::vector<std::pair<const char*, int>>& CConverterDlg::ColumnKeys() {
    static const std::vector<std::pair<const char*, int>> keys = {
        {"strColName", 188},  {"strColDuration", 70}, {"strColType", 70},
        {"strColTarget", 70}, {"strColStatus", 122},
    };
    return keys;
}

CConverterDlg::CConverterDlg(SingleInstance* instance, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_pInstance(instance) {
    setFont(DialogFont());
    const DialogForm* form = FindDialogForm(Ids::kMainDialog);
    setFixedSize(DluToPixels(form->sizeDlu));
    m_mapControls = BuildDialogForm(*form, this, [](const DialogControl& control, QWidget* p) {
        return control.kind == ControlKind::TaskList ? new CListCtrlEx(p) : nullptr;
    });
    m_pPanels = ControlAs<CPanelCtrl>(Ids::kPanelContainer);
    m_pList = ControlAs<CListCtrlEx>(Ids::kTaskList);
    m_pProfiles = ControlAs<QComboBox>(Ids::kProfileCombo);
    m_pOutputFolder = ControlAs<QLineEdit>(Ids::kOutputFolder);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The window paints everything under its controls itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_profiles.LoadBuiltinProfiles();
    m_queue.SetStatusSink(&m_statusPoster);
}

CConverterDlg::~CConverterDlg() {
    if (m_pInstance) {
        m_pInstance->UnmarkInstanceWindow();
    }
    // No engine may outlive the window, however it ends.
    m_queue.Shutdown();
}

QWidget* CConverterDlg::Control(int id) const {
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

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
            &CConverterDlg::OnHelpButton);

    for (const auto& [id, key] : TooltipKeys()) {
        Control(id)->setToolTip(GetLangString(QLatin1String(key)));
    }

    m_pList->InitList();
    int column = 0;
    for (const auto& [key, width] : ColumnKeys()) {
        m_pList->InsertColumn(column++, GetLangString(QLatin1String(key)), width);
    }

    ControlAs<CTransStatic>(Ids::kTitleStatic)->setText(Title());
    setWindowTitle(Title());
    ControlAs<CTransStatic>(Ids::kNoticeStatic)
        ->setText(Title() + QLatin1String(ProductInfo::kVersionLine) +
                  QLatin1String(ProductInfo::kNoticeLine));

    m_pOutputFolder->setText(GetLastFolder());
    m_queue.SetOutputFolder(m_pOutputFolder->text());
    const bool openFolder = GetOpenFolder();
    const bool overwrite = GetOverwriteExist();
    ControlAs<CTransCheck>(Ids::kOpenFolderCheck)->m_nCheck = openFolder ? 1 : 0;
    ControlAs<CTransCheck>(Ids::kOverwriteCheck)->m_nCheck = overwrite ? 1 : 0;
    m_queue.SetOpenFolderWhenDone(openFolder);
    m_queue.SetOverwriteExisting(overwrite);

    FillProfileList();
    connect(m_pProfiles, &QComboBox::activated, this, &CConverterDlg::OnProfileChanged);

    RestoreLayout(this, QStringLiteral("DIALOG_MAIN"));
    RestoreLayout(m_pGeneral, QStringLiteral("PANEL_GENERAL"));
    RestoreLayout(m_pAdvanced, QStringLiteral("PANEL_ADVANCE"));

    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void CConverterDlg::ShapeWindow() {
    // The window manager draws the caption and its corners; the window adds its minimise
    // box to the close box and system menu of the form.
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowTitle(Title());
}

void CConverterDlg::ShowProfileInPanels(const OutputProfile& profile) {
    m_pGeneral->FillChoices(profile);
    m_pAdvanced->OnProfileSelected(profile);
}

void CConverterDlg::FillProfileList() {
    m_pProfiles->clear();
    const QStringList names = m_profiles.ProfileNames();
    for (const QString& name : names) {
        m_pProfiles->insertItem(m_pProfiles->count(), name);
        if (name == m_profiles.DefaultProfileName()) {
            if (const auto profile = m_profiles.GetProfile(name)) {
                ShowProfileInPanels(*profile);
            }
        }
    }
    const int index = m_pProfiles->findText(m_profiles.DefaultProfileName(),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        m_pProfiles->setCurrentIndex(index);
    } else if (!names.isEmpty()) {
        m_pProfiles->setCurrentIndex(0);
        if (const auto profile = m_profiles.GetProfile(names.front())) {
            ShowProfileInPanels(*profile);
        }
    }
}

std::vector<int> CConverterDlg::SelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (m_pList->topLevelItem(row)->isSelected()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void CConverterDlg::OnProfileChanged() {
    const QString name = m_pProfiles->currentText();
    const auto profile = m_profiles.GetProfile(name);
    if (!profile) {
        return;
    }
    ShowProfileInPanels(*profile);
    ConversionOptions record;
    m_profiles.FillOptions(name, record);
    const QString target = record.Type.toUpper().remove(QLatin1Char('.'));
    for (int row : SelectedRows()) {
        m_pList->SetItemText(row, 3, target);
        m_queue.CopyToTask(row, record, 0, 0);
    }
}

void CConverterDlg::ReapplyLanguage() {
    LocalizeDialog(this, QStringLiteral("DIALOG_MAIN"));
    for (const auto& [id, key] : TooltipKeys()) {
        Control(id)->setToolTip(GetLangString(QLatin1String(key)));
    }
    int column = 0;
    for (const auto& [key, width] : ColumnKeys()) {
        m_pList->headerItem()->setText(column++, GetLangString(QLatin1String(key)));
    }
    ControlAs<CTransStatic>(Ids::kTitleStatic)->setText(Title());
    setWindowTitle(Title());
}

void CConverterDlg::OnHelpButton() {
    const std::optional<MenuItem> help = LoadHelpMenu();
    if (!help) {
        return;
    }
    const std::unique_ptr<QMenu> menu = CreatePopupMenu(*help, this);
    QWidget* button = Control(Ids::kHelpButton);
    const int command = ExecPopupMenu(*menu, button->mapToGlobal(QPoint(0, button->height())));
    if (command != 0) {
        OnMenuCommand(command);
    }
}

void CConverterDlg::OnMenuCommand(int commandId) {
    if (OnLanguageCommand(commandId)) {
        ReapplyLanguage();
        m_pGeneral->Localize();
        m_pAdvanced->Localize();
        update();
        return;
    }
    switch (commandId) {
    case Ids::kCmdHelp:
        OnHelp();
        break;
    case Ids::kCmdHomePage:
        OnHomePage();
        break;
    case Ids::kCmdAbout:
        OnAbout();
        break;
    default:
        break;
    }
}

void CConverterDlg::OnHelp() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductInfo::kSupportPage)));
}

void CConverterDlg::OnHomePage() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductInfo::kHomePage)));
}

void CConverterDlg::OnAbout() {
    CMyAboutDlg about(this);
    about.exec();
}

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
    m_queue.Shutdown();
    FreeLayoutFonts();
    QDialog::reject();
}

void CConverterDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memDC(painter, rect());
    if (memDC.IsNull()) {
        return;
    }
    DrawMainBackground(memDC.GetDC(), rect(), m_clrBackground,
                       Control(Ids::kBottomFrame)->geometry(),
                       Control(Ids::kConvertAll)->geometry());
    for (int id : kCaptureOrder) {
        if (auto* capture = dynamic_cast<CBackgroundCapture*>(Control(id))) {
            capture->CaptureBackground(&memDC);
        }
    }
    ControlAs<CTransStatic>(Ids::kTitleStatic)->SetTextStyle(CTransStatic::kTextBold);
    for (int id : {Ids::kOpenFolderCheck, Ids::kOverwriteCheck}) {
        ControlAs<CTransCheck>(id)->CaptureBackground(&memDC);
    }
    memDC.BitBlt(painter);
}

void CConverterDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // The window ends only through its close box, the system menu or Alt+F4.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CConverterDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        update();
        return;
    }
    QDialog::mousePressEvent(event);
}

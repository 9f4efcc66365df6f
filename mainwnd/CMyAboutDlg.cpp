/*
 * The About box, built from its numbered form and filled with the product title, version, home
 * page link and rights notice. The constructor sets texts, restores the saved layout, makes OK the
 * default button that accepts, and centres the box over its owner. Painting draws a gradient
 * background with the program icon into an off-screen picture, then lets the link and the "visit
 * site" label copy their backgrounds from it before one copy to the screen.
 */
#include "mainwnd/CMyAboutDlg.h"

#include "controls/ColorRef.h"
#include "controls/GradientFill.h"
#include "controls/LinkButton.h"
#include "controls/MemDC.h"
#include "controls/TransStatic.h"
#include "panels/FormBuilder.h"
#include "res/ControlIds.h"
#include "res/IconResources.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "settings/LayoutFile.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>

// Paints the whole area white to grey, then a 25 px strip at the left from black to the same grey.
// A non-null icon is drawn at 32 by 32, 50 px in from the right and 15 px down.
void DrawAboutBackground(QPainter& painter, const QRect& client, const QPixmap& icon) {
    FillGradientV(painter, client, RGB(255, 255, 255), RGB(226, 224, 220));
    FillGradientV(painter, QRect(client.left(), client.top(), 25, client.height()), RGB(0, 0, 0),
                  RGB(226, 224, 220));
    if (!icon.isNull()) {
        painter.drawPixmap(QRect(client.left() + client.width() - 50, client.top() + 15, 32, 32),
                           icon);
    }
}

// If owner is null, the box keeps its default place.
CMyAboutDlg::CMyAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setFont(DialogFont());
    const DialogForm* form = FindDialogForm(Ids::kAboutDialog);
    setFixedSize(DluToPixels(form->sizeDlu));
    m_mapControls = BuildDialogForm(*form, this);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_hIcon = IconResources::Pixmap(Ids::kIconProgram, 32, devicePixelRatio());
    const QString title = QString::fromUtf8(kProductTitle);
    auto* version = qobject_cast<CTransStatic*>(Control(Ids::kAboutVersion));
    version->SetStaticStyle(CTransStatic::SS_NOPREFIX);
    version->setText(title + QLatin1String(ProductInfo::kAboutVersion));
    const QString home = QString::fromLatin1(ProductInfo::kHomePage);
    // The link shows the home page and also opens that same address.
    Link()->setText(home);
    Link()->m_strURL = home;
    qobject_cast<CTransStatic*>(Control(Ids::kAboutNotice))
        ->setText(QString::fromUtf8(ProductInfo::kRightsNotice));
    qobject_cast<CTransStatic*>(Control(Ids::kVisitSiteLabel))
        ->setText(GetLangString(QStringLiteral("strVisitSite")) + QLatin1Char(' '));
    setWindowTitle(QStringLiteral("About ") + title);
    RestoreLayout(this, QStringLiteral("DIALOG_ABOUT"));

    auto* ok = qobject_cast<QPushButton*>(Control(Ids::kOk));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (owner) {
        // Moving by the difference of the two centres puts the box's centre on the owner's centre.
        move(owner->geometry().center() - rect().center());
    }
}

CMyAboutDlg::~CMyAboutDlg() = default;

QWidget* CMyAboutDlg::Control(int id) const {
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

// Null if the form has no link control or it is not a CLinkButton.
CLinkButton* CMyAboutDlg::Link() const {
    return qobject_cast<CLinkButton*>(Control(Ids::kHomePageLink));
}

void CMyAboutDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memDC(painter, rect());
    if (memDC.IsNull()) {
        return;
    }
    // The icon is rendered once, in the constructor, at the device pixel ratio of that moment.
    DrawAboutBackground(memDC.GetDC(), rect(), m_hIcon);
    Link()->CaptureBackground(&memDC);
    qobject_cast<CTransStatic*>(Control(Ids::kVisitSiteLabel))->CaptureBackground(&memDC);
    memDC.BitBlt(painter);
}

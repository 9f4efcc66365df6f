#include "controls/LinkButton.h"

#include "controls/MemDC.h"
#include "controls/TextFormat.h"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

CLinkButton::CLinkButton(QWidget* parent) : CButtonEx(parent) {
    m_bHandCursor = true;
    // Connected first, so the address is opened before any slot of the parent runs.
    connect(this, &QAbstractButton::clicked, this, &CLinkButton::OnClicked);
}

CLinkButton::~CLinkButton() = default;

void CLinkButton::OnClicked() {
    const QString address = m_strURL.isEmpty() ? text() : m_strURL;
    // Only web addresses are handed to the desktop: a label can never start a program or
    // open a local file.
    if (address.startsWith(QLatin1String("http://"))) {
        QDesktopServices::openUrl(QUrl(address));
    }
}

void CLinkButton::DrawItem(QPainter& dc, const QRect& rcItem, bool /*bPressed*/) {
    CMemDC mem(dc, rcItem);
    if (mem.IsNull()) {
        return;
    }
    QPainter& surface = mem.GetDC();
    const bool underline = m_bHover ? m_bUnderlineHover : m_bUnderline;
    QFont face = font();
    face.setUnderline(underline);
    surface.setFont(face);
    DrawBackground(&surface);
    surface.setBackgroundMode(Qt::TransparentMode);
    surface.setPen(ToQColor(m_bHover ? m_clrHover : m_clrNormal));
    DrawFormattedText(surface, QRect(QPoint(0, 0), rcItem.size()), text(), m_nFormat);
    mem.BitBlt(dc);
}

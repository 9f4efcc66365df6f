/*
 * Paints the skin button off-screen. DrawItem fills a CMemDC, over the captured background only if
 * asked. DrawSkin picks the look's colours, icon and text colour, then hands the face and content
 * to the skin painter. Icons arrive as ready pixmaps or are loaded from one image at two sizes.
 */
#include "controls/SkinButton.h"

#include "controls/MemDC.h"
#include "controls/SkinPainter.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace {

QPixmap LoadIconPixmap(const QString& path, int size) {
    // A zero or negative size gives no pixmap, so the looks that use it show no icon.
    if (size <= 0) {
        return QPixmap();
    }
    const QIcon icon(path);
    if (icon.isNull()) {
        return QPixmap();
    }
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull()) {
        return pixmap;
    }
    // An icon holding only smaller images gives a smaller pixmap; the button wants the size
    // it asked for.
    const qreal ratio = pixmap.devicePixelRatio();
    // Example: size 16 on a ratio-2 pixmap wants 32 x 32 device pixels, and the ratio is set again
    // on the scaled pixmap so it still covers 16 units.
    const QSize wanted(qRound(size * ratio), qRound(size * ratio));
    if (pixmap.size() != wanted) {
        pixmap = pixmap.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    return pixmap;
}

} // namespace

CSkinButton::CSkinButton(QWidget* parent) : CButtonEx(parent), m_style(DefaultSkinStyle()) {
    m_bHandCursor = true;
}

CSkinButton::~CSkinButton() = default;

bool CSkinButton::SetSkinStyle(int preset) {
    return ApplySkinPreset(m_style, preset);
}

void CSkinButton::SetIcons(const QPixmap& icon, int size, const QPixmap& iconHover, int sizeHover) {
    m_hIcon = icon;
    m_hIconHover = iconHover;
    m_nIconSize = size;
    m_nIconSizeHover = sizeHover;
    update();
}

void CSkinButton::SetIconResource(const QString& path, int size, int sizeHover) {
    SetIcons(LoadIconPixmap(path, size), size, LoadIconPixmap(path, sizeHover), sizeHover);
}

void CSkinButton::DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) {
    CMemDC mem(dc, rcItem);
    if (mem.IsNull()) {
        return;
    }
    QPainter& surface = mem.GetDC();
    surface.setFont(font());
    // The captured background goes under the face only when m_bTransparent is set.
    if (m_bTransparent) {
        DrawBackground(&surface);
    }
    DrawSkin(surface, QRect(QPoint(0, 0), rcItem.size()), bPressed, text(), true);
    mem.BitBlt(dc);
}

void CSkinButton::DrawSkin(QPainter& dc, const QRect& rcItem, bool bPressed, const QString& text,
                           bool useTextColor) {
    const BTNCOLORS* colors = &m_style.normal;
    COLORREF textColor = m_style.hover.clrText;
    const QPixmap* icon = &m_hIcon;
    int iconSize = m_nIconSize;
    // The pressed look keeps the normal icon and size; only hover swaps in the hover icon.
    if (bPressed) {
        colors = &m_style.pressed;
        textColor = m_style.pressed.clrText;
    } else if (m_bHover) {
        colors = &m_style.hover;
        textColor = m_style.pressed.clrText;
        icon = &m_hIconHover;
        iconSize = m_nIconSizeHover;
    } else if (useTextColor && m_clrText != 0) {
        textColor = m_clrText;
    }
    // A button that cannot act looks it: its face stays, its icon and text are greyed.
    QPixmap greyed;
    // Being disabled overrides every look: the normal face, fixed grey text, and a greyed copy of
    // the normal icon at its normal size.
    if (!isEnabled()) {
        colors = &m_style.normal;
        textColor = RGB(160, 160, 160);
        QStyleOption option;
        option.initFrom(this);
        greyed = style()->generatedIconPixmap(QIcon::Disabled, m_hIcon, &option);
        icon = &greyed;
        iconSize = m_nIconSize;
    }
    DrawSkinFace(dc, rcItem, *colors);
    // The box always takes the larger size, so with sizes 32 and 36 the content is laid out for 36
    // in every look.
    const int boxSize = std::max(m_nIconSize, m_nIconSizeHover);
    DrawSkinContent(dc, rcItem, m_style.layout, text, *icon, iconSize, boxSize, bPressed,
                    textColor);
}

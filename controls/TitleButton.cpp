/*
 * Draws the main window's minimise or close glyph on a caption button. DrawItem paints into an
 * off-screen buffer sized to the item: first the button background, then the glyph, then a copy
 * back to the real painter. Each glyph is drawn twice, once as a light shadow one pixel down and
 * right, then in the glyph colour on top. The two helpers draw lines that stop one pixel short of
 * their end point.
 */
#include "controls/TitleButton.h"

#include "controls/ColorRef.h"
#include "controls/MemDC.h"
#include "settings/DisplayScale.h"

#include <QPainter>

namespace {

// A one-pixel horizontal line from x1 up to but not including x2.
void HorizontalLine(QPainter& dc, int x1, int x2, int y, COLORREF color) {
    // An empty or reversed range draws nothing; for x1 5 and x2 12 the fill is 7 pixels wide,
    // covering x 5 to 11.
    if (x2 > x1) {
        dc.fillRect(QRect(x1, y, x2 - x1, 1), ToQColor(color));
    }
}

// A two-pixel line from one point up to but not including the other.
void ThickLine(QPainter& dc, QPoint from, QPoint to, COLORREF color) {
    // Each component is the sign of the direction. From (5,5) to (15,15) the step is (1,1) and the
    // line ends at (14,14). The flat cap keeps the pen from reaching past either end.
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                      (to.y() > from.y()) - (to.y() < from.y()));
    dc.setPen(QPen(ToQColor(color), 2, Qt::SolidLine, Qt::FlatCap));
    dc.drawLine(from, to - step);
}

} // namespace

CTitleButton::CTitleButton(QWidget* parent) : CButtonEx(parent) {
    m_bHandCursor = true;
}

CTitleButton::~CTitleButton() = default;

void CTitleButton::DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) {
    CMemDC mem(dc, rcItem);
    // The buffer could not be made, so nothing is painted.
    if (mem.IsNull()) {
        return;
    }
    QPainter& surface = mem.GetDC();
    surface.setFont(font());
    // Antialiasing is off so the flat fills and two-pixel lines stay on whole pixels.
    surface.setRenderHint(QPainter::Antialiasing, false);
    DrawBackground(&surface);

    const COLORREF glyph = m_bHover && !bPressed ? RGB(89, 89, 89) : RGB(255, 255, 255);
    const COLORREF shadow = RGB(229, 229, 229);
    // The buffer's painter starts at the item's own origin, so the glyph is placed from 0 and the
    // item's size.
    const int l = 0;
    const int t = 0;
    const int r = rcItem.width();
    const int b = rcItem.height();
    if (m_nType == kMinimize) {
        const int w = ScaleX(7);
        // The glyph bar is two rows high (b-6 and b-5). With w of 7 it spans x 5 to 11, and its
        // shadow row below spans x 6 to 10.
        HorizontalLine(surface, l + 6, l + 4 + w, b - 4, shadow);
        HorizontalLine(surface, l + 5, l + 5 + w, b - 5, glyph);
        HorizontalLine(surface, l + 5, l + 5 + w, b - 6, glyph);
    } else if (m_nType == kClose) {
        ThickLine(surface, QPoint(l + 6, t + 6), QPoint(r - 4, b - 4), shadow);
        ThickLine(surface, QPoint(r - 4, t + 6), QPoint(l + 6, b - 4), shadow);
        ThickLine(surface, QPoint(l + 5, t + 5), QPoint(r - 5, b - 5), glyph);
        ThickLine(surface, QPoint(r - 5, t + 5), QPoint(l + 5, b - 5), glyph);
    }
    mem.BitBlt(dc);
}

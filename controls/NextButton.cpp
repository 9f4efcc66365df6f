/*
 * Draws the forward/back skin button: the skin face with no text, then a double triangle of
 * one-pixel columns on top.
 */
#include "controls/NextButton.h"

#include "controls/MemDC.h"

#include <QPainter>

void DrawDoubleTriangle(QPainter& dc, const QRect& rcItem, bool bForward, COLORREF color) {
    static constexpr int kHeights[4] = {7, 5, 3, 1};
    const int left = rcItem.left() + (rcItem.width() - 8) / 2;
    for (int column = 0; column < 8; ++column) {
        const int step = column % 4;
        // Going forward, columns 0 to 3 are 7, 5, 3 and 1 pixels tall, so each triangle narrows to
        // the right; going back reverses each group of four.
        const int height = bForward ? kHeights[step] : kHeights[3 - step];
        // Each column is centred on its own: in a 20-pixel-tall rectangle a 7-pixel column starts
        // 6 pixels down.
        const int top = rcItem.top() + (rcItem.height() - height) / 2;
        dc.fillRect(QRect(left + column, top, 1, height), ToQColor(color));
    }
}

CNextButton::CNextButton(QWidget* parent) : CSkinButton(parent) {}

CNextButton::~CNextButton() = default;

void CNextButton::DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) {
    CMemDC mem(dc, rcItem);
    if (mem.IsNull()) {
        return;
    }
    QPainter& surface = mem.GetDC();
    surface.setFont(font());
    DrawBackground(&surface);
    const QRect item(QPoint(0, 0), rcItem.size());
    DrawSkin(surface, item, bPressed, QString(), false);
    DrawDoubleTriangle(surface, item, m_bForward,
                       bPressed || m_bHover ? RGB(255, 255, 255) : RGB(0, 0, 0));
    mem.BitBlt(dc);
}

/*
 * Paints the shared option-panel background in one pass: a white fill, a one-pixel border inset to
 * stay inside the client rectangle, and the header band from PanelHeaderRect, whose height scales
 * with the display.
 */
#include "panels/PanelFrame.h"

#include "controls/ColorRef.h"
#include "controls/GradientFill.h"
#include "settings/DisplayScale.h"

#include <QPainter>

QRect PanelHeaderRect(const QRect& client) {
    // Inset two pixels from the border; when ScaleY(18) gives 18, the band spans rows top+2 to
    // top+19.
    return QRect(QPoint(client.left() + 2, client.top() + 2),
                 QPoint(client.right() - 2, client.top() + 2 + ScaleY(18) - 1));
}

void DrawPanelFrame(QPainter& painter, const QRect& client) {
    // Saved and restored so the caller's pen and brush survive.
    painter.save();
    painter.fillRect(client, Qt::white);
    painter.setPen(QPen(ToQColor(RGB(127, 157, 185)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    const QRect header = PanelHeaderRect(client);
    FillGradientV(painter, header, RGB(225, 225, 225), RGB(246, 247, 249));
    // The 3-pixel line along the band's bottom edge, centred on it as a wide pen would be.
    painter.fillRect(QRect(header.left(), header.bottom(), header.width(), 3),
                     ToQColor(RGB(229, 229, 231)));
    painter.restore();
}

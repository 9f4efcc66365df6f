#include "mainwnd/MainBackground.h"

#include "controls/ColorRef.h"
#include "controls/GradientFill.h"

#include <QPainter>

namespace {
// Right and bottom edges as the platform counts them: one past the last pixel.
int RightEnd(const QRect& r) {
    return r.x() + r.width();
}
int BottomEnd(const QRect& r) {
    return r.y() + r.height();
}
} // namespace

int DividerX(const QRect& frame, const QRect& convertAll) {
    return convertAll.left() - (RightEnd(frame) - RightEnd(convertAll)) - 2;
}

void DrawMainBackground(QPainter& painter, const QRect& client, const QColor& background,
                        const QRect& frame, const QRect& convertAll) {
    painter.save();
    painter.fillRect(client, background);

    painter.setPen(QPen(ToQColor(RGB(127, 157, 185)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const int left = frame.left() + 2;
    const int right = RightEnd(frame) - 2;
    const int top = frame.top() + 2;
    const int stripEnd = frame.top() + 21;
    FillGradientV(painter, QRect(left, top, right - left, stripEnd - top), RGB(225, 225, 225),
                  RGB(246, 247, 249));
    // A 3-pixel pen centred on the strip's lower edge.
    painter.fillRect(QRect(left, stripEnd - 1, right - left, 3), ToQColor(RGB(229, 229, 231)));

    const int x = DividerX(frame, convertAll);
    painter.fillRect(QRect(x, top, 2, stripEnd - top), ToQColor(RGB(145, 165, 236)));
    painter.fillRect(QRect(x + 1, top, 1, stripEnd - top), ToQColor(RGB(209, 209, 209)));
    // Dotted: one pixel on, one off, from the strip down to the frame's inner bottom.
    const QColor dot = ToQColor(RGB(145, 165, 236));
    for (int y = stripEnd; y < BottomEnd(frame) - 2; y += 2) {
        painter.fillRect(QRect(x, y, 1, 1), dot);
    }
    painter.restore();
}

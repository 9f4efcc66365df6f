/*
 * Builds vertical gradients row by row: GradientLineColor interpolates each RGB channel for one
 * row, and FillGradientV paints the rectangle as one-pixel-high strips in those colours.
 */
#include "controls/GradientFill.h"

#include <QPainter>
#include <QRect>

namespace {

// Example: going from 200 to 100 over 4 rows, row 3 gives 200 + (-300 / 4) = 125.
int Interpolate(int from, int to, int line, int height) {
    // C++ integer division truncates toward zero, as the gradient needs for falling channels.
    return from + (to - from) * line / height;
}

} // namespace

COLORREF GradientLineColor(COLORREF clrTop, COLORREF clrBottom, int line, int height) {
    // A zero or negative height would divide by zero, so the top colour stands in.
    if (height <= 0) {
        return clrTop;
    }
    return RGB(Interpolate(GetRValue(clrTop), GetRValue(clrBottom), line, height),
               Interpolate(GetGValue(clrTop), GetGValue(clrBottom), line, height),
               Interpolate(GetBValue(clrTop), GetBValue(clrBottom), line, height));
}

void FillGradientV(QPainter& painter, const QRect& rect, COLORREF clrTop, COLORREF clrBottom) {
    const int height = rect.height();
    if (height <= 0 || rect.width() <= 0) {
        return;
    }
    for (int i = 0; i < height; ++i) {
        painter.fillRect(QRect(rect.left(), rect.top() + i, rect.width(), 1),
                         ToQColor(GradientLineColor(clrTop, clrBottom, i, height)));
    }
}

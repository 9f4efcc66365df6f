#pragma once

#include "controls/ColorRef.h"

class QPainter;
class QRect;

// Fills the rectangle one pixel row at a time from clrTop at the top towards clrBottom.
// Each channel of row i is top + (bottom - top) * i / height, truncated toward zero, so the
// last row is one step short of clrBottom; an empty rectangle draws nothing.
void FillGradientV(QPainter& painter, const QRect& rect, COLORREF clrTop, COLORREF clrBottom);

// The colour FillGradientV gives row `line` of a gradient `height` rows tall.
COLORREF GradientLineColor(COLORREF clrTop, COLORREF clrBottom, int line, int height);

#pragma once

#include "controls/SkinButtonStyle.h"

#include <QRect>
#include <QString>

class QPainter;
class QPixmap;

// Where the parts of a skin button's content land.
struct SkinContentPlacement {
    QRect iconRect;      // empty when there is no icon
    QRect textRect;      // the measured text, placed and (pressed, without icon) shifted
    unsigned textFormat; // the format to draw the text with
};

// Lays out the icon and text in the button rectangle. `iconSize` 0 means no icon; `boxSize`
// is the icon box, the larger of the button's two icon sizes, so that the layout does not
// move when the icon grows. Measures with the painter's font.
SkinContentPlacement PlaceSkinContent(const QPainter& dc, const QRect& rcItem,
                                      const BTNLAYOUT& layout, const QString& text, int iconSize,
                                      int boxSize, bool bPressed);

// The rounded face: gradients clipped to the rounded shape, then the inner and outer
// borders. A negative split draws nothing.
void DrawSkinFace(QPainter& dc, const QRect& rcItem, const BTNCOLORS& colors);

// The icon (a null pixmap draws none and lays the text out alone) and the text in the
// given colour, transparently over whatever the painter holds.
void DrawSkinContent(QPainter& dc, const QRect& rcItem, const BTNLAYOUT& layout,
                     const QString& text, const QPixmap& icon, int iconSize, int boxSize,
                     bool bPressed, COLORREF textColor);

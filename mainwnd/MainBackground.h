#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The main window's background as one picture: the window colour, the outline of the bottom
// area `frame`, its gradient header strip with a line under it, and the divider left of the
// "Convert All" button `convertAll`. Rectangles are in the painter's coordinates.
void DrawMainBackground(QPainter& painter, const QRect& client, const QColor& background,
                        const QRect& frame, const QRect& convertAll);

// The x of the divider: as far left of the button as the button's right edge is from the
// frame's, and two pixels more.
int DividerX(const QRect& frame, const QRect& convertAll);

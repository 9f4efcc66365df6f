#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

// The classic sunken check box glyph, drawn when no themed style is available: a two-line
// 3D frame around a field in the palette's base colour, with a tick when checked.
void DrawClassicCheckBox(QPainter& dc, const QRect& rect, bool bChecked, const QPalette& palette);

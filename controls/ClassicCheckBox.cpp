/*
 * Draws the classic check box glyph with plain rectangle fills. Frame paints a two-colour,
 * one-pixel outline. DrawClassicCheckBox nests two such outlines around a base-coloured field,
 * then adds a tick of seven three-pixel columns when the box is checked and large enough.
 */
#include "controls/ClassicCheckBox.h"

#include <QPainter>
#include <algorithm>

namespace {

void Frame(QPainter& dc, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    dc.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    dc.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

} // namespace

void DrawClassicCheckBox(QPainter& dc, const QRect& rect, bool bChecked, const QPalette& palette) {
    // The classic glyph is square; a non-square rectangle gets it centred.
    const int side = std::min(rect.width(), rect.height());
    if (side < 6) {
        return;
    }
    // Example: a 20 x 13 rectangle gives side 13, with the box starting 3 pixels right of the
    // rectangle's left edge.
    const QRect box(rect.left() + (rect.width() - side) / 2,
                    rect.top() + (rect.height() - side) / 2, side, side);
    Frame(dc, box, palette.color(QPalette::Dark), palette.color(QPalette::Light));
    const QRect inner = box.adjusted(1, 1, -1, -1);
    Frame(dc, inner, palette.color(QPalette::Shadow), palette.color(QPalette::Midlight));
    const QRect field = inner.adjusted(1, 1, -1, -1);
    dc.fillRect(field, palette.color(QPalette::Base));
    // The two frames take two pixels off each edge, so the 7 x 7 tick needs a side of at least 11.
    if (!bChecked || field.width() < 7 || field.height() < 7) {
        return;
    }
    // A 7 x 7 tick of 3-pixel columns: down to the third column, then up to the corner.
    static constexpr int kTops[7] = {2, 3, 4, 3, 2, 1, 0};
    const int left = field.left() + (field.width() - 7) / 2;
    const int top = field.top() + (field.height() - 7) / 2;
    for (int column = 0; column < 7; ++column) {
        dc.fillRect(QRect(left + column, top + kTops[column], 1, 3), palette.color(QPalette::Text));
    }
}

/*
 * Lays out and paints skin buttons through three separate calls. PlaceSkinContent works out where
 * the icon and text go from the button rectangle and a BTNLAYOUT. DrawSkinFace paints one
 * BTNCOLORS look as clipped gradients with two rounded borders. DrawSkinContent runs the layout
 * and draws the icon and text. The layout works in edges whose right and bottom lie one past the
 * last pixel, and FromEdges turns them back into a QRect. The face is painted before the content,
 * because the content is drawn transparently over whatever the painter already holds.
 */
#include "controls/SkinPainter.h"

#include "controls/GradientFill.h"
#include "controls/TextFormat.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace {

// Rectangle edges in the "right and bottom are one past the last pixel" sense the layout
// rules are written in.
int RightOf(const QRect& r) {
    // One past the last pixel, unlike QRect::right(), which is x + width - 1.
    return r.x() + r.width();
}
int BottomOf(const QRect& r) {
    return r.y() + r.height();
}
QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Insets the button by the four margins; e.g. a 0,0,100x30 button with margins 4,3,4,3 gives a
// 92x24 area at 4,3.
QRect ContentArea(const QRect& r, const BTNLAYOUT& layout) {
    return FromEdges(r.left() + layout.nMarginLeft, r.top() + layout.nMarginTop,
                     RightOf(r) - layout.nMarginRight, BottomOf(r) - layout.nMarginBottom);
}

// A rounded rectangle outline whose pixels run from the left/top edge to one short of the
// right/bottom edge, with corners of the given ellipse size.
void RoundRectOutline(QPainter& dc, int left, int top, int right, int bottom, int corner,
                      COLORREF color) {
    dc.setPen(QPen(ToQColor(color), 1));
    dc.setBrush(Qt::NoBrush);
    // The right and bottom edges move in by one so the 1-pixel pen lands inside them; a box that
    // would come out negative in either direction draws nothing.
    const QRect outline = FromEdges(left, top, right - 1, bottom - 1);
    if (outline.width() < 0 || outline.height() < 0) {
        return;
    }
    // The corner value is an ellipse size, so half of it is the radius Qt takes.
    dc.drawRoundedRect(outline, corner / 2.0, corner / 2.0);
}

} // namespace

SkinContentPlacement PlaceSkinContent(const QPainter& dc, const QRect& rcItem,
                                      const BTNLAYOUT& layout, const QString& text, int iconSize,
                                      int boxSize, bool bPressed) {
    const QRect area = ContentArea(rcItem, layout);
    SkinContentPlacement placement{};
    // Without an icon, the measured text is aligned in the whole content area by nTextFormat, and
    // only this case gets the pressed shift.
    if (iconSize <= 0) {
        const QRect measured = MeasureText(dc, area, text, layout.nMeasureFormat);
        placement.textRect = AlignRect(measured.size(), area, layout.nTextFormat);
        if (bPressed) {
            placement.textRect.translate(layout.nPressedDX, layout.nPressedDY);
        }
        placement.textFormat = layout.nTextFormat;
        return placement;
    }

    const int box = boxSize;
    const int gap = layout.nIconGap;
    const bool sideways =
        layout.nIconPos == SkinIconPos::kLeft || layout.nIconPos == SkinIconPos::kRight;
    QRect measureArea = area;
    // Beside the icon, the text is measured in the width left after the box and gap, so a wrapping
    // format breaks earlier; e.g. a 92-wide area with a 16 box and a 4 gap measures in 72.
    if (sideways) {
        measureArea.setWidth(area.width() - (gap + box));
    }
    const QSize textSize = MeasureText(dc, measureArea, text, layout.nMeasureFormat).size();
    // Side by side, the block is text width + gap + box wide and as tall as the taller part;
    // stacked, the same sums apply to the height; e.g. 60x14 text, box 16, gap 4 gives 80x16.
    const QSize blockSize =
        sideways ? QSize(textSize.width() + gap + box, std::max(box, textSize.height()))
                 : QSize(std::max(box, textSize.width()), textSize.height() + gap + box);
    const QRect block = AlignRect(blockSize, area, layout.nContentAlign);

    QRect iconBox;
    QRect textArea = area;
    // The icon box sits at the block's edge on the icon's side, but the text gets the rest of the
    // whole content area past the gap, not just the rest of the block. Any unknown nIconPos is
    // treated as above.
    switch (layout.nIconPos) {
    case SkinIconPos::kLeft:
        iconBox = FromEdges(block.left(), block.top(), block.left() + box, BottomOf(block));
        textArea = FromEdges(block.left() + box + gap, area.top(), RightOf(area), BottomOf(area));
        break;
    case SkinIconPos::kRight:
        iconBox = FromEdges(RightOf(block) - box, block.top(), RightOf(block), BottomOf(block));
        textArea = FromEdges(area.left(), area.top(), iconBox.left() - gap, BottomOf(area));
        break;
    case SkinIconPos::kBelow:
        iconBox = FromEdges(block.left(), BottomOf(block) - box, RightOf(block), BottomOf(block));
        textArea = FromEdges(area.left(), area.top(), RightOf(area), iconBox.top() - gap);
        break;
    case SkinIconPos::kAbove:
    default:
        iconBox = FromEdges(block.left(), block.top(), RightOf(block), block.top() + box);
        textArea = FromEdges(area.left(), block.top() + box + gap, RightOf(area), BottomOf(area));
        break;
    }
    // The icon is centred in its box; e.g. a 24 box at x 10 with a 16 icon starts at 10 + 4 = 14.
    placement.iconRect =
        QRect(iconBox.left() + (iconBox.width() - iconSize) / 2,
              iconBox.top() + (iconBox.height() - iconSize) / 2, iconSize, iconSize);
    placement.textRect = AlignRect(textSize, textArea, layout.nTextFormatIcon);
    placement.textFormat = layout.nTextFormatIcon;
    return placement;
}

void DrawSkinFace(QPainter& dc, const QRect& rcItem, const BTNCOLORS& colors) {
    if (colors.nSplit < 0) {
        return;
    }
    dc.save();
    // Antialiasing is off in both passes, so the clip edge and the 1-pixel borders stay on whole
    // pixels.
    dc.setRenderHint(QPainter::Antialiasing, false);
    const int left = rcItem.left();
    const int top = rcItem.top();
    const int right = RightOf(rcItem);
    const int bottom = BottomOf(rcItem);

    QPainterPath face;
    face.addRoundedRect(QRectF(left, top, right + 1 - left, bottom + 1 - top), colors.nCorner / 2.0,
                        colors.nCorner / 2.0);
    dc.setClipPath(face, Qt::IntersectClip);
    if (colors.nSplit == 1) {
        FillGradientV(dc, rcItem, colors.clrTop1, colors.clrTop2);
    } else if (colors.nSplit >= 2) {
        // The top gradient gets the integer share of the height; e.g. a 30-pixel face with nSplit
        // 2 gives 15 and 15, and with nSplit 3 gives 10 on top and 20 below.
        const int split = (bottom - top) / colors.nSplit;
        FillGradientV(dc, FromEdges(left, top, right, top + split), colors.clrTop1, colors.clrTop2);
        FillGradientV(dc, FromEdges(left, top + split, right, bottom), colors.clrBottom1,
                      colors.clrBottom2);
    }
    dc.restore();

    // The borders are clipped to the button rectangle, not the rounded shape; the inner one is
    // inset by one pixel on every side and uses the look's own corner.
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setClipRect(rcItem, Qt::IntersectClip);
    RoundRectOutline(dc, left + 1, top + 1, right - 1, bottom - 1, colors.nCorner,
                     colors.clrInnerBorder);
    // The outer corner stays 5 whatever the look's own corner is.
    RoundRectOutline(dc, left, top, right, bottom, 5, colors.clrOuterBorder);
    dc.restore();
}

void DrawSkinContent(QPainter& dc, const QRect& rcItem, const BTNLAYOUT& layout,
                     const QString& text, const QPixmap& icon, int iconSize, int boxSize,
                     bool bPressed, COLORREF textColor) {
    // A null pixmap counts as no icon, so the text is laid out alone and takes the pressed shift.
    const int shownSize = icon.isNull() ? 0 : iconSize;
    const SkinContentPlacement placement =
        PlaceSkinContent(dc, rcItem, layout, text, shownSize, boxSize, bPressed);
    if (shownSize > 0) {
        dc.drawPixmap(placement.iconRect, icon);
    }
    // Saving and restoring keep the pen and background mode from reaching the caller's later
    // drawing.
    dc.save();
    dc.setPen(ToQColor(textColor));
    dc.setBackgroundMode(Qt::TransparentMode);
    DrawFormattedText(dc, placement.textRect, text, placement.textFormat);
    dc.restore();
}

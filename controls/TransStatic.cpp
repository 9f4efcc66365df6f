/*
 * Draws a label's text over its parent's captured background. StaticTextFormat turns the label's
 * static style bits into a text format: alignment, vertical centring, prefix handling, ellipses
 * and word breaks. Draw paints the background, then the text in m_clrText with that format, in
 * bold when the text style asks for it. GetClientRect and GetRectInParent supply the label's
 * rectangles to the background-capture base.
 */
#include "controls/TransStatic.h"

#include "controls/TextFormat.h"

#include <QPainter>

unsigned StaticTextFormat(unsigned styleBits) {
    using namespace TextFormat;
    unsigned format = 0;
    if (styleBits & CTransStatic::SS_RIGHT) {
        format |= kRight;
    }
    if (styleBits & CTransStatic::SS_CENTER) {
        format |= kCenter;
    }
    if (styleBits & CTransStatic::SS_CENTERIMAGE) {
        format |= kVCenter | kSingleLine;
    }
    if (styleBits & CTransStatic::SS_NOPREFIX) {
        format |= kNoPrefix;
    }
    if (styleBits & CTransStatic::SS_WORDELLIPSIS) {
        format |= kWordEllipsis;
    }
    if (styleBits & CTransStatic::SS_ENDELLIPSIS) {
        format |= kEndEllipsis;
    }
    if (styleBits & CTransStatic::SS_PATHELLIPSIS) {
        format |= kPathEllipsis;
    }
    // Image, rectangle and no-wrap static types (bits 4 and 8) and ellipses keep one line.
    constexpr unsigned kNoWrap = CTransStatic::SS_PATHELLIPSIS | CTransStatic::SS_ENDELLIPSIS |
                                 CTransStatic::SS_CENTERIMAGE | 0x8 | 0x4;
    // Word breaks apply only when no single-line bit is set. Style 0x1 gives kCenter | kWordBreak,
    // and style 0x200 gives kVCenter | kSingleLine without breaks.
    if (!(styleBits & kNoWrap)) {
        format |= kWordBreak;
    }
    return format;
}

CTransStatic::CTransStatic(QWidget* parent) : QLabel(parent) {}

CTransStatic::~CTransStatic() = default;

void CTransStatic::SetTextStyle(int style) {
    m_nTextStyle = style;
}

void CTransStatic::SetStaticStyle(unsigned styleBits) {
    m_dwStaticStyle = styleBits;
    // A repaint is requested so the new layout shows at once.
    update();
}

void CTransStatic::paintEvent(QPaintEvent* /*event*/) {
    QPainter dc(this);
    Draw(dc);
}

void CTransStatic::Draw(QPainter& dc) {
    DrawBackground(&dc);
    QFont face = font();
    // Only the value 4 makes the text bold; any other value draws the font as set.
    if (m_nTextStyle == kTextBold) {
        face.setWeight(QFont::Bold);
    }
    // Draw can be given any painter, so the font, background mode and pen set here are restored
    // for the caller afterwards.
    dc.save();
    dc.setFont(face);
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.setPen(ToQColor(m_clrText));
    DrawFormattedText(dc, rect(), text(), StaticTextFormat(m_dwStaticStyle));
    dc.restore();
}

QRect CTransStatic::GetClientRect() const {
    return rect();
}

QRect CTransStatic::GetRectInParent() const {
    return geometry();
}

/*
 * A check box that tracks its own state and paints itself over the captured parent background. A
 * theme handle is opened when the control is built and again whenever the widget style changes.
 * The connected click slot flips the state. DrawItem then maps the check, press and hover flags to
 * a check box state for the style. When no handle is open it draws the classic glyph instead, then
 * writes the text to the right of the glyph.
 */
#include "controls/TransCheck.h"

#include "controls/ClassicCheckBox.h"
#include "controls/TextFormat.h"
#include "settings/DisplayScale.h"

#include <QEvent>
#include <QPainter>

CTransCheck::CTransCheck(QWidget* parent) : CButtonEx(parent) {
    OpenTheme();
    // Connected first, so the state has flipped before any slot of the parent runs.
    connect(this, &QAbstractButton::clicked, this, &CTransCheck::OnClicked);
}

CTransCheck::~CTransCheck() {
    CThemeApi::CloseThemeData(m_hTheme);
}

void CTransCheck::OpenTheme() {
    CThemeApi::CloseThemeData(m_hTheme);
    m_hTheme.reset();
    // The handle stays null when the style cannot theme, so DrawItem falls back to the classic
    // glyph.
    if (CThemeApi::IsAvailable()) {
        m_hTheme = CThemeApi::OpenThemeData(this, QStringLiteral("Button"));
    }
}

void CTransCheck::changeEvent(QEvent* event) {
    // A new style may theme differently, so the handle is reopened and the control repainted.
    if (event->type() == QEvent::StyleChange) {
        OpenTheme();
        update();
    }
    CButtonEx::changeEvent(event);
}

void CTransCheck::OnClicked() {
    // Any value other than 1, including 0, becomes 1.
    m_nCheck = m_nCheck == 1 ? 0 : 1;
    update();
}

void CTransCheck::DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) {
    // The text is written without filling behind it, so the captured background shows through.
    dc.setBackgroundMode(Qt::TransparentMode);
    DrawBackground(&dc);

    const int side = ScaleX(15);
    const int glyphLeft = rcItem.left() + ScaleX(0);
    // The square is centred vertically. For an item 20 high and a side of 15, the glyph's top is 2
    // below the item's top, since 5 / 2 rounds down.
    const int glyphTop = rcItem.top() + (rcItem.height() - side) / 2;
    const QRect glyph(glyphLeft, glyphTop, rcItem.left() + side - glyphLeft, side);
    if (CThemeApi::IsAvailable() && m_hTheme) {
        int state;
        if (m_nCheck == 1) {
            // Pressed takes precedence over hover.
            state = bPressed
                        ? CThemeApi::CBS_CHECKEDPRESSED
                        : (m_bHover ? CThemeApi::CBS_CHECKEDHOT : CThemeApi::CBS_CHECKEDNORMAL);
        } else {
            state = bPressed
                        ? CThemeApi::CBS_UNCHECKEDPRESSED
                        : (m_bHover ? CThemeApi::CBS_UNCHECKEDHOT : CThemeApi::CBS_UNCHECKEDNORMAL);
        }
        CThemeApi::DrawThemeBackground(m_hTheme.get(), &dc, CThemeApi::BP_CHECKBOX, state, glyph,
                                       nullptr);
    } else {
        // The classic glyph counts any positive m_nCheck as checked.
        DrawClassicCheckBox(dc, glyph, m_nCheck > 0, palette());
    }

    // The text starts 2 pixels right of the glyph and takes the rest of the item's width and its
    // full height.
    const QRect textRect(glyph.left() + glyph.width() + 2, rcItem.top(),
                         rcItem.left() + rcItem.width() - (glyph.left() + glyph.width() + 2),
                         rcItem.height());
    dc.setFont(font());
    dc.setPen(palette().color(QPalette::WindowText));
    DrawFormattedText(dc, textRect, text(), TextFormat::kVCenter | TextFormat::kSingleLine);
}

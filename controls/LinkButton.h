#pragma once

#include "controls/ButtonEx.h"
#include "controls/ColorRef.h"

#include <QString>

// A hyperlink: its text coloured and underlined, and a click opens the address in the web
// browser before the parent hears of the click.
class CLinkButton : public CButtonEx {
    Q_OBJECT

public:
    explicit CLinkButton(QWidget* parent = nullptr);
    ~CLinkButton() override;

    void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) override;

    // The address to open; when empty the button's text is the address.
    QString m_strURL;
    COLORREF m_clrNormal = RGB(0, 0, 255);
    COLORREF m_clrHover = RGB(255, 0, 0);
    bool m_bUnderline = true;
    bool m_bUnderlineHover = true;
    unsigned m_nFormat = 36; // vertically centred, single line, left-aligned

private:
    void OnClicked();
};

#pragma once

#include "controls/SkinButton.h"

// The skin button that flips between the two option panels: its face carries a double
// triangle pointing forward (right) or back (left) instead of text.
class CNextButton : public CSkinButton {
    Q_OBJECT

public:
    explicit CNextButton(QWidget* parent = nullptr);
    ~CNextButton() override;

    void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) override;

    // True: the triangles point right; false: left.
    bool m_bForward = true;
};

// Two 4-pixel triangles side by side, 8 pixels wide in all, centred in the rectangle.
void DrawDoubleTriangle(QPainter& dc, const QRect& rcItem, bool bForward, COLORREF color);

#pragma once

#include "controls/BackgroundCapture.h"
#include "controls/ColorRef.h"

#include <QLabel>

// A text label painted over its parent's captured background, optionally bold. How the
// text is laid out comes from its static style bits, as in the dialog forms.
class CTransStatic : public QLabel, public CBackgroundCapture {
    Q_OBJECT

public:
    // Static style bits that change the text layout.
    enum : unsigned {
        SS_CENTER = 0x1,
        SS_RIGHT = 0x2,
        SS_NOPREFIX = 0x80,
        SS_CENTERIMAGE = 0x200,
        SS_ENDELLIPSIS = 0x4000,
        SS_PATHELLIPSIS = 0x8000,
        SS_WORDELLIPSIS = 0xC000,
    };
    enum { kTextNormal = 0, kTextBold = 4 };

    explicit CTransStatic(QWidget* parent = nullptr);
    ~CTransStatic() override;

    // Stores the text style (0 normal, 4 bold) without repainting.
    void SetTextStyle(int style);
    int GetTextStyle() const { return m_nTextStyle; }

    void SetStaticStyle(unsigned styleBits);
    unsigned GetStaticStyle() const { return m_dwStaticStyle; }

    // Paints the whole label into any painter, its client area at (0, 0).
    void Draw(QPainter& dc);

    COLORREF m_clrText = RGB(0, 0, 0);

protected:
    void paintEvent(QPaintEvent* event) override;

    QRect GetClientRect() const override;
    QRect GetRectInParent() const override;

private:
    int m_nTextStyle = kTextNormal;
    unsigned m_dwStaticStyle = 0;
};

// The text format a static's style bits ask for: alignment, single line for a vertically
// centred label, prefix handling, ellipses, and word breaks unless the style excludes them.
unsigned StaticTextFormat(unsigned styleBits);

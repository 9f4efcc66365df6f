#pragma once

#include "controls/BackgroundCapture.h"

#include <QPushButton>

class QPainter;

// The owner-drawn push button every custom button rests on: it knows whether the mouse is
// over it, can show the hand cursor, turns a double click into a second click, and paints
// only through DrawItem over its parent's captured background.
class CButtonEx : public QPushButton, public CBackgroundCapture {
    Q_OBJECT

public:
    explicit CButtonEx(QWidget* parent = nullptr);
    ~CButtonEx() override;

    // Paints the whole button into any painter, `rcItem` being the button's rectangle in that
    // painter's coordinates; `bPressed` is the pushed-down look.
    virtual void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) = 0;

    bool IsHover() const { return m_bHover; }

    // True makes the button show the hand cursor while the pointer is over it.
    bool m_bHandCursor = false;

protected:
    bool m_bHover = false;

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    QRect GetClientRect() const override;
    QRect GetRectInParent() const override;

private:
    void OnMouseOver();
};

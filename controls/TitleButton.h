#pragma once

#include "controls/ButtonEx.h"

// A caption-style button of the main window: a minimise bar or a close cross with a light
// shadow, dark grey under the mouse and white otherwise.
class CTitleButton : public CButtonEx {
    Q_OBJECT

public:
    enum { kMinimize = 0, kClose = 2 };

    explicit CTitleButton(QWidget* parent = nullptr);
    ~CTitleButton() override;

    void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) override;

    int m_nType = kMinimize;
};

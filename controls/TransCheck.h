#pragma once

#include "controls/ButtonEx.h"
#include "controls/ThemeApi.h"

// A check box that keeps its own check state and draws the style's check box glyph (or the
// classic one without a themed style) and its text over the parent's captured background.
class CTransCheck : public CButtonEx {
    Q_OBJECT

public:
    explicit CTransCheck(QWidget* parent = nullptr);
    ~CTransCheck() override;

    void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) override;

    // Whether themed drawing is in use for this control.
    bool IsThemed() const { return m_hTheme != nullptr; }

    // 1 checked, 0 unchecked. A click flips it before the parent's click handler runs, so
    // the parent reads the new state; the owner may set it directly.
    int m_nCheck = 0;

protected:
    void changeEvent(QEvent* event) override;

private:
    void OnClicked();
    void OpenTheme();

    CThemeApi m_themeApi;
    HTHEME m_hTheme;
};

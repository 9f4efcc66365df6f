#pragma once

#include "controls/ButtonEx.h"
#include "controls/SkinButtonStyle.h"

#include <QPixmap>

// The push button of the tool row and of "Convert All": a rounded gradient face in a
// normal, hover or pressed look, an icon that grows a little under the mouse, and the
// button's text, all over the parent's captured background.
class CSkinButton : public CButtonEx {
    Q_OBJECT

public:
    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Fills the style from preset 0 to 4 without repainting; any other number changes
    // nothing and gives false.
    bool SetSkinStyle(int preset);

    // Takes the icons for the normal and pressed looks and for the hover look, with their
    // pixel sizes, and repaints. A null pixmap means no icon in the looks that use it.
    void SetIcons(const QPixmap& icon, int size, const QPixmap& iconHover, int sizeHover);

    // Loads an image (a resource path such as ":/icons/add.svg") once at each size and
    // hands both to SetIcons; an image that cannot be loaded gives no icon.
    void SetIconResource(const QString& path, int size, int sizeHover);

    void DrawItem(QPainter& dc, const QRect& rcItem, bool bPressed) override;

    // Text colour of the normal look; 0 means the style's own colour (so pure black cannot
    // be chosen here).
    COLORREF m_clrText = 0;
    BTNSTYLE m_style;

protected:
    // The face, icon and text of one look. `useTextColor` false ignores m_clrText.
    void DrawSkin(QPainter& dc, const QRect& rcItem, bool bPressed, const QString& text,
                  bool useTextColor);

private:
    QPixmap m_hIcon;
    QPixmap m_hIconHover;
    int m_nIconSize = 0;
    int m_nIconSizeHover = 0;
};

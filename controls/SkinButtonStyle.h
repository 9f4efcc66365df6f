#pragma once

#include "controls/ColorRef.h"

// Where the icon and text of a skin button go. Sizes are pixels; formats and alignments are
// TextFormat words.
struct BTNLAYOUT {
    int nContentAlign;   // alignment of the icon-and-text block in the content area
    int nTextFormatIcon; // format and alignment of the text next to an icon
    int nIconPos;        // icon relative to the text: 0 left, 1 right, 2 above, 3 below
    int nMarginLeft;     // content area insets from the button's edges
    int nMarginTop;
    int nMarginRight;
    int nMarginBottom;
    int nIconGap;       // between the icon box and the text
    int nMeasureFormat; // format used to measure the text
    int nTextFormat;    // format and alignment of the text when there is no icon
    int nPressedDX;     // shift of a text without icon while pressed
    int nPressedDY;
};

// The face of one look: rounded corners, one or two vertical gradients, two borders, text.
struct BTNCOLORS {
    int nCorner; // corner ellipse size of the face and of the inner border
    // Face fill: negative draws no face at all; 0 borders only; 1 one gradient over the whole
    // height; n >= 2 the first gradient over the top 1/n of the height, the second below.
    int nSplit;
    COLORREF clrTop1;
    COLORREF clrTop2;
    COLORREF clrBottom1;
    COLORREF clrBottom2;
    COLORREF clrInnerBorder;
    COLORREF clrOuterBorder;
    COLORREF clrText;
};

struct BTNSTYLE {
    BTNLAYOUT layout;
    BTNCOLORS normal;
    BTNCOLORS hover;
    BTNCOLORS pressed;
};

namespace SkinIconPos {
constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kAbove = 2;
constexpr int kBelow = 3;
} // namespace SkinIconPos

// The layout a skin button starts with, its sizes scaled for the screen as they are now.
BTNLAYOUT DefaultSkinLayout();

// The light blue-white glass face every look starts from, with the style's button-text
// colour.
BTNCOLORS BaseSkinColors();

// A new button's style: the default layout and the base colours in all three looks.
BTNSTYLE DefaultSkinStyle();

// Fills the style from preset 0 to 4: the layout goes back to its defaults first, and each
// look is set as the preset defines it (preset 0 leaves the hover and pressed looks as they
// are). Any other number changes nothing and gives false.
bool ApplySkinPreset(BTNSTYLE& style, int preset);

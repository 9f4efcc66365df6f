/*
 * Builds the skin buttons' default layout and colour set, and applies the numbered presets. Every
 * look starts from the same base colours, whose text colour is read from the application palette
 * when called. Sizes go through ScaleX and ScaleY. A preset rebuilds the layout from defaults but
 * overwrites only the looks it names; any other look keeps what the style held.
 */
#include "controls/SkinButtonStyle.h"

#include "controls/TextFormat.h"
#include "settings/DisplayScale.h"

#include <QGuiApplication>
#include <QPalette>

BTNLAYOUT DefaultSkinLayout() {
    using namespace TextFormat;
    BTNLAYOUT layout{};
    layout.nContentAlign = kCenter;
    layout.nTextFormatIcon = kCenter | kBottom | kWordBreak;
    layout.nIconPos = SkinIconPos::kAbove;
    layout.nMarginLeft = 0;
    layout.nMarginTop = ScaleY(2);
    layout.nMarginRight = 0;
    layout.nMarginBottom = ScaleY(2);
    layout.nIconGap = ScaleY(2);
    layout.nMeasureFormat = kCalcRect | kWordBreak;
    layout.nTextFormat = kCenter | kVCenter | kWordBreak;
    layout.nPressedDX = ScaleX(2);
    layout.nPressedDY = ScaleY(3);
    return layout;
}

BTNCOLORS BaseSkinColors() {
    BTNCOLORS colors{};
    colors.nCorner = 5;
    colors.nSplit = 2;
    colors.clrTop1 = RGB(229, 239, 254);
    colors.clrTop2 = RGB(235, 239, 254);
    colors.clrBottom1 = RGB(229, 239, 254);
    colors.clrBottom2 = RGB(235, 239, 254);
    colors.clrInnerBorder = RGB(255, 255, 255);
    colors.clrOuterBorder = RGB(171, 166, 151);
    // Read at call time, so a style built earlier keeps the colour the palette had then.
    colors.clrText = FromQColor(QGuiApplication::palette().color(QPalette::ButtonText));
    return colors;
}

BTNSTYLE DefaultSkinStyle() {
    const BTNCOLORS base = BaseSkinColors();
    // The same base colours serve the normal, hover and pressed looks.
    return BTNSTYLE{DefaultSkinLayout(), base, base, base};
}

bool ApplySkinPreset(BTNSTYLE& style, int preset) {
    // Out-of-range numbers return before the style is touched.
    if (preset < 0 || preset > 4) {
        return false;
    }
    BTNLAYOUT layout = DefaultSkinLayout();
    const BTNCOLORS base = BaseSkinColors();
    switch (preset) {
    case 0: {
        // Preset 0 sets only the normal look; hover and pressed stay as the style had them.
        layout.nMarginTop = ScaleY(5);
        layout.nMarginBottom = ScaleY(2);
        style.normal = base;
        style.normal.nSplit = -1;
        break;
    }
    case 1: {
        // Both press offsets are 0, and hover and pressed share the same red text.
        layout.nPressedDX = 0;
        layout.nPressedDY = 0;
        style.normal = base;
        style.normal.nSplit = -1;
        style.hover = base;
        style.hover.nSplit = -1;
        style.hover.clrText = RGB(255, 0, 0);
        style.pressed = style.hover;
        break;
    }
    case 2: {
        layout.nMarginTop = ScaleY(8);
        layout.nMarginBottom = ScaleY(4);
        layout.nPressedDX = 0;
        layout.nPressedDY = 0;
        style.normal = base;
        style.normal.clrTop1 = RGB(133, 169, 205);
        style.normal.clrTop2 = RGB(50, 129, 189);
        style.normal.clrBottom1 = RGB(6, 98, 181);
        style.normal.clrBottom2 = RGB(10, 102, 175);
        // Hover takes normal's top pair for its bottom pair as well, and pressed is identical to
        // normal.
        style.hover = style.normal;
        style.hover.clrBottom1 = RGB(133, 169, 205);
        style.hover.clrBottom2 = RGB(50, 129, 189);
        style.pressed = style.normal;
        break;
    }
    case 3: {
        layout.nMarginTop = ScaleY(5);
        layout.nMarginBottom = ScaleY(2);
        layout.nPressedDX = 0;
        layout.nPressedDY = 0;
        style.normal = base;
        style.normal.clrTop1 = RGB(207, 209, 208);
        style.normal.clrTop2 = RGB(209, 209, 209);
        style.normal.clrBottom1 = RGB(218, 218, 218);
        style.normal.clrBottom2 = RGB(233, 233, 233);
        style.hover = base;
        style.hover.nSplit = 3;
        style.hover.clrTop1 = RGB(228, 229, 228);
        style.hover.clrTop2 = RGB(238, 238, 238);
        style.hover.clrBottom1 = RGB(219, 219, 219);
        style.hover.clrBottom2 = RGB(195, 195, 194);
        style.pressed = style.hover;
        // Pressed is hover with the bottom pair swapped: 195 then 219 instead of 219 then 195.
        style.pressed.clrBottom1 = RGB(195, 195, 194);
        style.pressed.clrBottom2 = RGB(219, 219, 219);
        break;
    }
    case 4: {
        layout.nMarginTop = ScaleY(5);
        layout.nMarginBottom = ScaleY(2);
        // A one-unit press offset; hover swaps the base's 229 and 235 red values in both pairs.
        layout.nPressedDX = ScaleX(1);
        layout.nPressedDY = ScaleY(1);
        style.normal = base;
        style.hover = base;
        style.hover.clrTop1 = RGB(235, 239, 254);
        style.hover.clrTop2 = RGB(229, 239, 254);
        style.hover.clrBottom1 = RGB(235, 239, 254);
        style.hover.clrBottom2 = RGB(229, 239, 254);
        style.pressed = style.hover;
        break;
    }
    }
    // The layout is written last, and only for an accepted preset, so each such preset replaces
    // every margin and offset.
    style.layout = layout;
    return true;
}

#pragma once

class QWidget;

// How the program adapts to the screen's resolution, measured once at start-up.
enum DisplayScaleModeValue {
    kScaleNone = 0,       // below 120 dpi, or not measured yet: sizes as designed
    kScaleInCode = 1,     // exactly 120 dpi on one axis: ScaleX/ScaleY scale pixel sizes
    kScaleFromLayout = 2, // above 120 dpi: positions, sizes and fonts come from layout.ini
};

// Measures the logical resolution of the screen the window is on and sets the mode and
// the scale factors. A null window leaves everything as it is.
void InitDisplayScale(const QWidget* window);

// The same decision from a resolution already known.
void InitDisplayScaleFromDpi(int dpiX, int dpiY);

// Back to the unmeasured state (mode 0, factors 1). Start-up never needs it.
void ResetDisplayScale();

int DisplayScaleMode();

// Pixel sizes scaled by resolution / 96 and truncated toward zero, in mode 1 only; every
// other mode gives n unchanged.
int ScaleX(int n);
int ScaleY(int n);

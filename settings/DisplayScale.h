#pragma once

class QWidget;

// How the program adapts to the screen's resolution, measured once at start-up.
enum DisplayScaleModeValue {
    kScaleNone = 0,       // below 120 dpi, or not measured yet: sizes as designed
    kScaleInCode = 1,     // exactly 120 dpi on one axis: ScaleX/ScaleY scale pixel sizes
    kScaleFromLayout = 2, // above 120 dpi: positions, sizes and fonts come from layout.ini
};

// Measures the resolution of the screen the window is on, in that screen's own pixels (its
// logical dots per inch times the device pixel ratio that Qt's high-DPI scaling applies), and
// sets the mode and the scale factors. A null window leaves everything as it is.
void InitDisplayScale(const QWidget* window);

// The same decision from a resolution already known, in the screen's own pixels, and the
// device pixel ratio by which Qt already scales every logical pixel.
void InitDisplayScaleFromDpi(int dpiX, int dpiY, double pixelRatio = 1.0);

// Back to the unmeasured state (mode 0, factors 1). Start-up never needs it.
void ResetDisplayScale();

int DisplayScaleMode();

// Device pixels per logical pixel as measured; 1 until measured.
double DisplayPixelRatio();

// Pixel sizes scaled by resolution / 96, truncated toward zero, in mode 1 only; every other
// mode gives n unchanged. Sizes are logical pixels: where Qt's high-DPI scaling already
// multiplies them by its device pixel ratio, only the rest of the resolution is applied.
int ScaleX(int n);
int ScaleY(int n);

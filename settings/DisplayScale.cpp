#include "settings/DisplayScale.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

struct ScaleState {
    int mode = kScaleNone;
    double factorX = 1.0;
    double factorY = 1.0;
    double pixelRatio = 1.0;
};

ScaleState& State() {
    static ScaleState state;
    return state;
}

constexpr int kDesignDpi = 96;
constexpr int kScaledDpi = 120;

int Scale(int n, double factor) {
    if (State().mode != kScaleInCode) {
        return n;
    }
    return static_cast<int>(n * factor);
}

} // namespace

void InitDisplayScaleFromDpi(int dpiX, int dpiY, double pixelRatio) {
    auto& state = State();
    if (!(pixelRatio > 0.0)) {
        pixelRatio = 1.0;
    }
    state.pixelRatio = pixelRatio;
    // At 120 dpi under Qt's scaling by 1.25 every logical pixel is already 1.25 device
    // pixels; scaling the sizes again would make them 1.5625 times their design.
    state.factorX = dpiX / (kDesignDpi * pixelRatio);
    state.factorY = dpiY / (kDesignDpi * pixelRatio);
    if (dpiX == kScaledDpi || dpiY == kScaledDpi) {
        state.mode = kScaleInCode;
    } else if (dpiX > kScaledDpi || dpiY > kScaledDpi) {
        state.mode = kScaleFromLayout;
    }
}

void InitDisplayScale(const QWidget* window) {
    if (!window) {
        return;
    }
    // Qt's high-DPI scaling reports 96 logical dpi on a 144 dpi desktop and draws each
    // logical pixel as 1.5 device pixels; without it the logical resolution is the screen's.
    // Their product is the resolution the user's desktop runs at, either way.
    const QScreen* screen = window->screen();
    const double pixelRatio = screen ? screen->devicePixelRatio() : window->devicePixelRatioF();
    const double logicalX = screen ? screen->logicalDotsPerInchX() : window->logicalDpiX();
    const double logicalY = screen ? screen->logicalDotsPerInchY() : window->logicalDpiY();
    InitDisplayScaleFromDpi(static_cast<int>(std::lround(logicalX * pixelRatio)),
                            static_cast<int>(std::lround(logicalY * pixelRatio)), pixelRatio);
}

void ResetDisplayScale() {
    State() = ScaleState{};
}

int DisplayScaleMode() {
    return State().mode;
}

double DisplayPixelRatio() {
    return State().pixelRatio;
}

int ScaleX(int n) {
    return Scale(n, State().factorX);
}

int ScaleY(int n) {
    return Scale(n, State().factorY);
}

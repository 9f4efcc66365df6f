#include "DisplayScale.h"

#include <QWidget>

namespace {

struct ScaleState {
    int mode = kScaleNone;
    double factorX = 1.0;
    double factorY = 1.0;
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

void InitDisplayScaleFromDpi(int dpiX, int dpiY) {
    auto& state = State();
    state.factorX = dpiX * (1.0 / kDesignDpi);
    state.factorY = dpiY * (1.0 / kDesignDpi);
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
    InitDisplayScaleFromDpi(window->logicalDpiX(), window->logicalDpiY());
}

void ResetDisplayScale() {
    State() = ScaleState{};
}

int DisplayScaleMode() {
    return State().mode;
}

int ScaleX(int n) {
    return Scale(n, State().factorX);
}

int ScaleY(int n) {
    return Scale(n, State().factorY);
}

#pragma once

#include "controls/MemDC.h"

#include <QRect>

class QImage;
class QPainter;

// The part of a transparent control that keeps a copy of its parent's painted background.
// The parent, after painting its background into an off-screen surface, hands that surface
// to each transparent child through CaptureBackground; the child paints the copy first
// whenever it draws itself, until the parent paints again.
class CBackgroundCapture {
public:
    CBackgroundCapture();
    virtual ~CBackgroundCapture();

    CBackgroundCapture(const CBackgroundCapture&) = delete;
    CBackgroundCapture& operator=(const CBackgroundCapture&) = delete;

    // Copies the parent's pixels under the control. `parentSurface` holds the parent's
    // client area from its (0, 0); null, or m_bTransparent false, does nothing.
    void CaptureBackground(const QImage* parentSurface);
    void CaptureBackground(const CMemDC* parentDC);

    // Paints the last capture at (0, 0) at the size of the client rectangle; nothing when
    // there is no capture yet, no painter, or m_bTransparent is false.
    void DrawBackground(QPainter* dc) const;

    bool HasCapturedBackground() const { return !m_background.IsNull(); }

    bool m_bTransparent = true;

protected:
    virtual QRect GetClientRect() const = 0;
    // The control's rectangle in its parent's client coordinates.
    virtual QRect GetRectInParent() const = 0;

private:
    CMemDC m_background;
};

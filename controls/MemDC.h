#pragma once

#include <QImage>
#include <QRect>
#include <memory>

class QPainter;

// An off-screen surface for flicker-free drawing: a control draws into it and then copies it
// out with one BitBlt. Its own coordinates start at (0, 0) whatever the position of the
// rectangle it covers. It starts fully transparent and never copies itself anywhere on its
// own.
class CMemDC {
public:
    CMemDC();
    // A surface of the rectangle's size at the target's device pixel ratio.
    CMemDC(const QPainter& target, const QRect& rect);
    CMemDC(qreal devicePixelRatio, const QRect& rect);
    ~CMemDC();

    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Releases the surface, then creates a fresh one for the new target and rectangle.
    void Recreate(const QPainter& target, const QRect& rect);
    void Recreate(qreal devicePixelRatio, const QRect& rect);
    void Release();

    bool IsNull() const { return m_surface.isNull(); }
    QRect GetRect() const { return m_rect; }

    // The surface's own painter, begun on first use and ended by Release.
    QPainter& GetDC();
    const QImage& Surface() const { return m_surface; }

    // Copies the whole surface to (0, 0) of the target, at the rectangle's width and height.
    void BitBlt(QPainter& target) const;

private:
    QRect m_rect;
    QImage m_surface;
    std::unique_ptr<QPainter> m_painter;
};

#include "controls/MemDC.h"

#include <QPaintDevice>
#include <QPainter>

namespace {

qreal RatioOf(const QPainter& target) {
    const QPaintDevice* device = target.device();
    return device ? device->devicePixelRatio() : 1.0;
}

} // namespace

CMemDC::CMemDC() = default;

CMemDC::CMemDC(const QPainter& target, const QRect& rect) : CMemDC(RatioOf(target), rect) {}

CMemDC::CMemDC(qreal devicePixelRatio, const QRect& rect) {
    Recreate(devicePixelRatio, rect);
}

CMemDC::~CMemDC() {
    Release();
}

void CMemDC::Recreate(const QPainter& target, const QRect& rect) {
    Recreate(RatioOf(target), rect);
}

void CMemDC::Recreate(qreal devicePixelRatio, const QRect& rect) {
    Release();
    m_rect = rect;
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    m_surface = QImage(qRound(rect.width() * ratio), qRound(rect.height() * ratio),
                       QImage::Format_ARGB32_Premultiplied);
    m_surface.setDevicePixelRatio(ratio);
    m_surface.fill(Qt::transparent);
}

void CMemDC::Release() {
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
    m_surface = QImage();
    m_rect = QRect();
}

QPainter& CMemDC::GetDC() {
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_surface.isNull()) {
            m_painter->begin(&m_surface);
        }
    }
    return *m_painter;
}

void CMemDC::BitBlt(QPainter& target) const {
    if (m_surface.isNull()) {
        return;
    }
    // Drawn over, not in place of, what the target holds: pixels the surface leaves
    // transparent (no captured background yet) then show the window beneath instead of
    // black holes in an opaque backing store. Wherever the surface is opaque the result
    // equals a plain copy.
    target.drawImage(QRect(0, 0, m_rect.width(), m_rect.height()), m_surface);
}

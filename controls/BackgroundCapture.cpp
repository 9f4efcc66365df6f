/*
 * Copies the part of a parent's painted surface that lies under a transparent control into the
 * control's own surface, at the parent's device pixel ratio. DrawBackground later paints that copy
 * back over the client rectangle.
 */
#include "controls/BackgroundCapture.h"

#include <QImage>
#include <QPainter>

CBackgroundCapture::CBackgroundCapture() = default;

CBackgroundCapture::~CBackgroundCapture() = default;

void CBackgroundCapture::CaptureBackground(const CMemDC* parentDC) {
    CaptureBackground(parentDC ? &parentDC->Surface() : nullptr);
}

void CBackgroundCapture::CaptureBackground(const QImage* parentSurface) {
    if (!m_bTransparent || !parentSurface || parentSurface->isNull()) {
        return;
    }
    const QRect client = GetClientRect();
    const QRect inParent = GetRectInParent();
    const qreal ratio = parentSurface->devicePixelRatio();
    // The capture surface is sized to the client rectangle at the parent's ratio. An empty result
    // leaves nothing to capture.
    m_background.Recreate(ratio, client);
    if (m_background.IsNull()) {
        return;
    }
    // In device pixels; the part of the control outside the parent's surface stays
    // transparent.
    const QRect wanted(qRound(inParent.left() * ratio), qRound(inParent.top() * ratio),
                       m_background.Surface().width(), m_background.Surface().height());
    // Clips to the parent's surface. A control lying wholly outside it gets no pixels.
    const QRect source = wanted & parentSurface->rect();
    if (source.isEmpty()) {
        return;
    }
    QImage piece = parentSurface->copy(source);
    piece.setDevicePixelRatio(ratio);
    QPainter& dc = m_background.GetDC();
    // Source mode copies the parent's pixels as they are, alpha included, instead of blending
    // them.
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    // The offset converts back to logical units. For example, at ratio 2 with the control at x =
    // -3 in the parent, wanted.left is -6 and source.left is 0, so the piece is drawn at x = 3.
    dc.drawImage(
        QPointF((source.left() - wanted.left()) / ratio, (source.top() - wanted.top()) / ratio),
        piece);
}

void CBackgroundCapture::DrawBackground(QPainter* dc) const {
    if (!m_bTransparent || !dc || m_background.IsNull()) {
        return;
    }
    const QRect client = GetClientRect();
    dc->drawImage(QRect(0, 0, client.width(), client.height()), m_background.Surface());
}

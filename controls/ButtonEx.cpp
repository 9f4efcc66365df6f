#include "controls/ButtonEx.h"

#include <QMouseEvent>
#include <QPainter>

CButtonEx::CButtonEx(QWidget* parent) : QPushButton(parent) {
    // The hover look follows the pointer, so moves must arrive without a button held.
    setMouseTracking(true);
    // An owner-drawn button is never the dialog's default button: Enter does not press it.
    setAutoDefault(false);
    setDefault(false);
}

CButtonEx::~CButtonEx() = default;

void CButtonEx::paintEvent(QPaintEvent* /*event*/) {
    QPainter dc(this);
    DrawItem(dc, rect(), isDown());
}

void CButtonEx::OnMouseOver() {
    if (m_bHandCursor) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    if (!m_bHover) {
        m_bHover = true;
        update();
    }
}

void CButtonEx::enterEvent(QEnterEvent* event) {
    OnMouseOver();
    QPushButton::enterEvent(event);
}

void CButtonEx::mouseMoveEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        OnMouseOver();
    }
    QPushButton::mouseMoveEvent(event);
}

void CButtonEx::leaveEvent(QEvent* event) {
    if (m_bHover) {
        m_bHover = false;
        update();
    }
    QPushButton::leaveEvent(event);
}

void CButtonEx::hideEvent(QHideEvent* event) {
    // A hidden button gets no leave notice; it must not come back in its hover look.
    m_bHover = false;
    QPushButton::hideEvent(event);
}

void CButtonEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // Quick repeated clicks each count: the second press of a double click is a press.
    mousePressEvent(event);
}

QRect CButtonEx::GetClientRect() const {
    return rect();
}

QRect CButtonEx::GetRectInParent() const {
    return geometry();
}

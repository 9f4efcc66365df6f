#pragma once

#include "controls/ColorRef.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>
#include <QWidget>
#include <string>

// Renders a widget the way its own paint handler draws it, on a transparent canvas.
inline QImage RenderWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

inline COLORREF ColorAt(const QImage& image, int x, int y) {
    return FromQColor(image.pixelColor(x, y));
}

inline bool IsBlank(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) == 0;
}

// Colours compared as text, so that a failure names both colours.
inline std::string Hex(COLORREF c) {
    return QStringLiteral("RGB(%1,%2,%3)")
        .arg(GetRValue(c))
        .arg(GetGValue(c))
        .arg(GetBValue(c))
        .toStdString();
}

// The bounding box of the pixels of one colour inside `area`.
inline QRect BoxOf(const QImage& image, COLORREF color, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255 && ColorAt(image, x, y) == color) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Waits, handling events, until the condition holds; false when it never does.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 2000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

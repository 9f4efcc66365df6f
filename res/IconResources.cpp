/*
 * Renders the program's SVG icons from the Qt resource file into pixmaps and multi-size icons; a
 * number without a file counts as unknown.
 */
#include "res/IconResources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace IconResources {

namespace {

QString ResourcePath(int id) {
    return QStringLiteral(":/icons/icon%1.svg").arg(id);
}

} // namespace

bool Has(int id) {
    return QFile::exists(ResourcePath(id));
}

QPixmap Pixmap(int id, int size, qreal devicePixelRatio) {
    // A non-positive size or a missing resource returns a null pixmap before any rendering.
    if (size <= 0 || !Has(id)) {
        return QPixmap();
    }
    QSvgRenderer renderer(ResourcePath(id));
    if (!renderer.isValid()) {
        return QPixmap();
    }
    // The image is sized in device pixels: size 16 at ratio 1.5 gives 24 × 24, and the ratio set
    // below makes it draw as 16 logical pixels.
    const int device = qRound(size * devicePixelRatio);
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon Icon(int id) {
    if (!Has(id)) {
        return QIcon();
    }
    QIcon icon;
    // The sizes the window draws, plus the usual window-manager sizes.
    for (int size : {16, 24, 32, 33, 37, 40, 48, 64, 128, 256}) {
        // Every size is rendered at ratio 1.0, one pixmap per entry.
        icon.addPixmap(Pixmap(id, size));
    }
    return icon;
}

} // namespace IconResources

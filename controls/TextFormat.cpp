/*
 * Maps the format words onto Qt alignment and text flags and uses them to align, measure and draw
 * text in the painter's font. DrawFormattedText shortens the text first when an ellipsis flag asks
 * for it, then reports it to the newest live ClippedTextWatch before drawing. The watches form a
 * stack through one file-level pointer: each constructor pushes itself and each destructor puts
 * back the one it replaced, so they must end in the reverse order of their creation.
 */
#include "controls/TextFormat.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace {

int QtFlags(unsigned format) {
    int flags = 0;
    if (format & TextFormat::kRight) {
        flags |= Qt::AlignRight;
    } else if (format & TextFormat::kCenter) {
        flags |= Qt::AlignHCenter;
    } else {
        flags |= Qt::AlignLeft;
    }
    // Qt gets a vertical alignment only for single-line text; multi-line text always goes to the
    // top and wraps only with kWordBreak.
    if (format & TextFormat::kSingleLine) {
        flags |= Qt::TextSingleLine;
        if (format & TextFormat::kBottom) {
            flags |= Qt::AlignBottom;
        } else if (format & TextFormat::kVCenter) {
            flags |= Qt::AlignVCenter;
        } else {
            flags |= Qt::AlignTop;
        }
    } else {
        flags |= Qt::AlignTop;
        if (format & TextFormat::kWordBreak) {
            flags |= Qt::TextWordWrap;
        }
    }
    if (!(format & TextFormat::kNoPrefix)) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

QString Elided(const QFontMetrics& metrics, const QString& text, unsigned format, int width) {
    Qt::TextElideMode mode;
    // End ellipsis is tested first, then path, then word; word ellipsis shortens from the end,
    // just as end ellipsis does.
    if (format & TextFormat::kEndEllipsis) {
        mode = Qt::ElideRight;
    } else if (format & TextFormat::kPathEllipsis) {
        // Keeps both ends, so a path still shows its file name.
        mode = Qt::ElideMiddle;
    } else if (format & TextFormat::kWordEllipsis) {
        mode = Qt::ElideRight;
    } else {
        return text;
    }
    if (format & TextFormat::kSingleLine) {
        return metrics.elidedText(text, mode, width);
    }
    // Multi-line text is shortened line by line at the rectangle's width; lines are not wrapped
    // first.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = metrics.elidedText(line, mode, width);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QRect AlignRect(const QSize& size, const QRect& container, unsigned flags) {
    int left = container.left();
    int top = container.top();
    if (flags & TextFormat::kRight) {
        // A size larger than the container starts before it; e.g. width 120 centred in 100 starts
        // 10 pixels left of the container.
        left = container.left() + container.width() - size.width();
    } else if (flags & TextFormat::kCenter) {
        left = container.left() + (container.width() - size.width()) / 2;
    }
    if (flags & TextFormat::kBottom) {
        top = container.top() + container.height() - size.height();
    } else if (flags & TextFormat::kVCenter) {
        top = container.top() + (container.height() - size.height()) / 2;
    }
    return QRect(QPoint(left, top), size);
}

QRect MeasureText(const QPainter& painter, const QRect& rect, const QString& text,
                  unsigned format) {
    if (text.isEmpty()) {
        return QRect(rect.topLeft(), QSize(0, 0));
    }
    const QFontMetrics metrics(painter.font());
    // Alignment bits are masked out, so only line, wrap and prefix handling affect the measured
    // size.
    const int flags = QtFlags(format & ~(TextFormat::kRight | TextFormat::kCenter |
                                         TextFormat::kBottom | TextFormat::kVCenter));
    // Unwrapped text is measured in a very wide box so it never breaks; wrapped text breaks at the
    // rectangle's width, taken as at least 1 pixel.
    const int width = (format & TextFormat::kWordBreak) && !(format & TextFormat::kSingleLine)
                          ? qMax(rect.width(), 1)
                          : 0x3FFFFF;
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 0x3FFFFF), flags, text);
    return QRect(rect.topLeft(), bounds.size());
}

void DrawFormattedText(QPainter& painter, const QRect& rect, const QString& text, unsigned format) {
    // An empty text or rectangle is neither drawn nor reported to a watch.
    if (text.isEmpty() || rect.isEmpty()) {
        return;
    }
    const QString shown = Elided(QFontMetrics(painter.font()), text, format, rect.width());
    // The watch gets both the original and the shortened text, so it can tell an elided text from
    // one that only overflows.
    ClippedTextWatch::Check(painter, rect, text, shown, QtFlags(format));
    painter.drawText(rect, QtFlags(format), shown);
}

namespace {

ClippedTextWatch* g_pClippedTextWatch = nullptr;

} // namespace

// Pushes this watch; Check always reports to the newest one.
ClippedTextWatch::ClippedTextWatch() : m_previous(g_pClippedTextWatch) {
    g_pClippedTextWatch = this;
}

ClippedTextWatch::~ClippedTextWatch() {
    g_pClippedTextWatch = m_previous;
}

void ClippedTextWatch::Check(const QPainter& painter, const QRect& rect, const QString& text,
                             const QString& shown, int qtFlags) {
    ClippedTextWatch* watch = g_pClippedTextWatch;
    if (!watch) {
        return;
    }
    QRect room = rect;
    // The room shrinks to the part of the device the painter reaches, mapped back into the
    // painter's coordinates, and to the clip's bounding box when clipping is on.
    if (const QPaintDevice* device = painter.device()) {
        room &= painter.combinedTransform().inverted().mapRect(
            QRect(0, 0, device->width(), device->height()));
    }
    if (painter.hasClipping()) {
        room &= painter.clipBoundingRect().toAlignedRect();
    }
    // White space at the end shows nothing, though a wrapping layout may give it a line.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    // The need is measured from the same rectangle with the drawing flags, so it lies in the same
    // coordinates as the room.
    const QRect needed = painter.fontMetrics().boundingRect(rect, qtFlags, text.left(end));
    // E.g. a text needing 120 pixels in a 100-wide rectangle is recorded even though it was not
    // elided.
    if (shown != text || !room.contains(needed)) {
        watch->m_clips.push_back({text, room, needed});
    }
}

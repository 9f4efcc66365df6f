#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QPainter;

// Text-drawing format words as the skin and layout tables store them. Alignment flags share
// the low bits: right wins over centre, bottom over vertical centre; neither means left or
// top. Vertical alignment and ellipses act on single-line text only, as the format word
// defines them; multi-line text is placed by the caller.
namespace TextFormat {
constexpr unsigned kCenter = 0x1;
constexpr unsigned kRight = 0x2;
constexpr unsigned kVCenter = 0x4;
constexpr unsigned kBottom = 0x8;
constexpr unsigned kWordBreak = 0x10;
constexpr unsigned kSingleLine = 0x20;
constexpr unsigned kCalcRect = 0x400;
constexpr unsigned kNoPrefix = 0x800;
constexpr unsigned kPathEllipsis = 0x4000;
constexpr unsigned kEndEllipsis = 0x8000;
constexpr unsigned kWordEllipsis = 0x40000;
} // namespace TextFormat

// Places a rectangle of the given size in the container by the alignment flags of `flags`
// (divisions truncating toward zero).
QRect AlignRect(const QSize& size, const QRect& container, unsigned flags);

// The rectangle the text needs in the painter's font: it starts at the top-left of `rect`;
// with word breaks the text wraps at the width of `rect` and the result is as wide as its
// widest line. An empty text needs no space.
QRect MeasureText(const QPainter& painter, const QRect& rect, const QString& text, unsigned format);

// Draws the text into the rectangle, clipped to it, in the painter's font and pen. Unless
// the format asks for no prefix, "&x" underlines x and "&&" shows one ampersand.
void DrawFormattedText(QPainter& painter, const QRect& rect, const QString& text, unsigned format);

// Collects every text that DrawFormattedText cannot show whole while it lives: wider or taller
// than the room the control gives it or than the surface it is drawn on, or shortened with an
// ellipsis. A check of the translations sees each cut text this way without knowing how each
// control lays its text out. The user-interface thread only; watches nest.
class ClippedTextWatch {
public:
    struct Clip {
        QString text;
        // The room the text had, in the painter's coordinates, and what the whole text needs.
        QRect room;
        QRect needed;
    };

    ClippedTextWatch();
    ~ClippedTextWatch();
    ClippedTextWatch(const ClippedTextWatch&) = delete;
    ClippedTextWatch& operator=(const ClippedTextWatch&) = delete;

    const std::vector<Clip>& Clips() const { return m_clips; }
    void Clear() { m_clips.clear(); }

    // Called for each text drawn.
    static void Check(const QPainter& painter, const QRect& rect, const QString& text,
                      const QString& shown, int qtFlags);

private:
    ClippedTextWatch* m_previous;
    std::vector<Clip> m_clips;
};

#include "LayoutFile.h"

#include "ControlIdProperty.h"
#include "DisplayScale.h"
#include "IniFile.h"
#include "LayoutRecords.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

QList<QFont>& Fonts() {
    static QList<QFont> fonts;
    return fonts;
}

// The rectangle that LayoutWindow starts from: the frame relative to the client area for a
// window, the geometry in the parent for a control.
QRect CurrentRect(const QWidget* widget) {
    if (widget->isWindow()) {
        const QRect frame = widget->frameGeometry();
        return frame.translated(-widget->geometry().topLeft());
    }
    return widget->geometry();
}

void ApplyLayout(const IniDocument& doc, QWidget* window, const QRect& rect, const QString& section,
                 const QString& key) {
    const QString text = doc.Value(section, key);
    if (text.isEmpty()) {
        return;
    }
    const RectRecord current{rect.left(), rect.top(), rect.left() + rect.width(),
                             rect.top() + rect.height()};
    const RectRecord r = ParseRectRecord(text, current);
    const int width = std::max(0, r.right - r.left);
    const int height = std::max(0, r.bottom - r.top);
    if (window->isWindow()) {
        // The record gives the outer size; the client area is what remains inside the frame.
        const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
        window->move(r.left, r.top);
        window->resize(std::max(0, width - frameExtra.width()),
                       std::max(0, height - frameExtra.height()));
    } else {
        window->setGeometry(r.left, r.top, width, height);
    }
    window->update();

    const QString fontSection = section + QStringLiteral("_FONT");
    const QString fontText = doc.Value(fontSection, key);
    if (fontText.isEmpty()) {
        return;
    }
    FontRecord record = ParseFontRecord(fontText);
    record.faceName =
        doc.Value(fontSection, key + QStringLiteral("_FaceName")).left(kMaxFaceNameLength);
    const QFont font = FontFromRecord(record);
    Fonts().append(font);
    window->setFont(font);
}

} // namespace

QFont FontFromRecord(const FontRecord& record) {
    QFont font;
    if (!record.faceName.isEmpty()) {
        font.setFamily(record.faceName);
    }
    // A negative height is the character height, a positive one the cell height; both are
    // taken as the pixel size, the closest that a font description offers.
    if (record.height != 0 && record.height != std::numeric_limits<std::int32_t>::min()) {
        font.setPixelSize(std::abs(record.height));
    }
    if (record.weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(record.weight, 1, 1000)));
    }
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    constexpr std::uint8_t kNonAntialiased = 3;
    constexpr std::uint8_t kAntialiased = 4;
    constexpr std::uint8_t kClearType = 5;
    if (record.quality == kNonAntialiased) {
        font.setStyleStrategy(QFont::NoAntialias);
    } else if (record.quality == kAntialiased || record.quality == kClearType) {
        font.setStyleStrategy(QFont::PreferAntialias);
    }
    constexpr std::uint8_t kFixedPitch = 1;
    if ((record.pitchAndFamily & 0x03) == kFixedPitch) {
        font.setFixedPitch(true);
    }
    switch (record.pitchAndFamily & 0xF0) {
    case 0x10:
        font.setStyleHint(QFont::Serif, font.styleStrategy());
        break;
    case 0x20:
        font.setStyleHint(QFont::SansSerif, font.styleStrategy());
        break;
    case 0x30:
        font.setStyleHint(QFont::TypeWriter, font.styleStrategy());
        break;
    case 0x40:
        font.setStyleHint(QFont::Cursive, font.styleStrategy());
        break;
    case 0x50:
        font.setStyleHint(QFont::Decorative, font.styleStrategy());
        break;
    default:
        break;
    }
    return font;
}

namespace {

QString& LayoutFilePathState() {
    static QString path = QString::fromLatin1(kLayoutFile);
    return path;
}

} // namespace

void SetLayoutFilePath(const QString& path) {
    LayoutFilePathState() = path;
}

const QString& LayoutFilePath() {
    return LayoutFilePathState();
}

void LayoutWindow(QWidget* window, const QRect& rect, const QString& section, const QString& key) {
    if (!window) {
        return;
    }
    ApplyLayout(LoadIniFile(LayoutFilePath()), window, rect, section, key);
}

void RestoreLayout(QWidget* window, const QString& section) {
    if (DisplayScaleMode() != kScaleFromLayout || !window) {
        return;
    }
    const IniDocument doc = LoadIniFile(LayoutFilePath());
    ApplyLayout(doc, window, CurrentRect(window), section, section);
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        const std::optional<int> id = ControlIdOf(control);
        if (control && id) {
            ApplyLayout(doc, control, CurrentRect(control), section, QString::number(*id));
        }
    }
}

const QList<QFont>& LayoutFonts() {
    return Fonts();
}

void FreeLayoutFonts() {
    Fonts().clear();
}
